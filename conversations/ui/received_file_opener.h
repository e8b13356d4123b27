#pragma once

#include <string>

namespace vexlo {

// What "Open" hands to the desktop for a received file: the file itself only when its name
// and its content both say it is a document or picture of a short list (PDF, office
// documents, plain text, common pictures), else its folder. The desktop chooses the program
// by the name, so a name that looks harmless over content that is not, or the other way
// round, must never reach it.
std::string ReceivedFileOpenTarget(const std::string& path);

} // namespace vexlo
