#pragma once

// The files that transfers write before they are whole (".part-" files beside their target,
// a server document's ".download-" copy, a plug-in download's ".download" files).
// Each is listed in a small file of the data root while it exists, so that the next start
// can remove what a killed program left behind; a transfer that ends removes or renames its
// file and takes it off the list itself.

#include <string>

namespace vexlo {

// This process's list: "partial-files-<pid>" in the data root's "Temp/" folder, one path a
// line. Each process keeps its own, so that a second instance started meanwhile leaves the
// files this one is still writing alone.
std::string GetPartialFilesListPath();
// The mkstemp pattern of a partial file beside the target: "<path>.part-XXXXXX". A target
// whose name the folder takes but not with the suffix (the longest names: a contact id made a
// picture's name, a name the operator typed) gives the partial file as much of its name's
// start as leaves room, cut where a character begins: the file still arrives under its own
// name.
std::string PartialFilePattern(const std::string& path);
// Lists a partial file that was just created. Any thread.
void RegisterPartialFile(const std::string& path);
// Takes a partial file off the list once it was renamed or removed. Any thread.
void ForgetPartialFile(const std::string& path);
// At start, before any transfer runs: first settles what a plug-in update cut off while
// putting its files in place left (SettleInterruptedPluginUpdates), then removes every listed file
// that still exists and is named as a partial file ("<name>.part-" or "<name>.download-" and six
// characters) or is a plug-in download's temporary (IsPluginDownloadTemporary), then removes the
// list. The lists read are this process's own, those of processes that no longer run, and the
// shared "partial-files" of older runs; a running instance's list is left alone, and so are the
// files it names and a plug-in folder where it names a download's temporary (its update is under
// way there). A line that names anything else is left alone. The number of files removed.
int RemoveLeftoverPartialFiles();

} // namespace vexlo
