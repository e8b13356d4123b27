#pragma once

// The files that transfers write before they are whole (".part-" files beside their target,
// a plug-in download's ".download" files).
// Each is listed in a small file of the data root while it exists, so that the next start
// can remove what a killed program left behind; a transfer that ends removes or renames its
// file and takes it off the list itself.

#include <string>

namespace vexlo {

// The list: "partial-files" in the data root's "Temp/" folder, one path a line.
std::string GetPartialFilesListPath();
// Lists a partial file that was just created. Any thread.
void RegisterPartialFile(const std::string& path);
// Takes a partial file off the list once it was renamed or removed. Any thread.
void ForgetPartialFile(const std::string& path);
// At start, before any transfer runs: removes every listed file that still exists and is
// named as a partial file ("<name>.part-" and six characters) or is a plug-in download's
// temporary (IsPluginDownloadTemporary), then empties the list. A line that names anything
// else is left alone. The number of files removed.
int RemoveLeftoverPartialFiles();

} // namespace vexlo
