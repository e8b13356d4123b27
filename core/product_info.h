#pragma once

// The product's name, icon and version as windows and message boxes show them.

#include <cstdint>
#include <string>

namespace vexlo {

inline constexpr const char* kContactCentreProductName = "ZENTRAVO Rizerod Ruzaru";
inline constexpr const char* kCommunicatorProductName = "Vexlo Pro";
// Icon groups of the two products.
inline constexpr int kContactCentreIconId = 2016;
inline constexpr int kCommunicatorIconId = 2134;

// Communicator mode: the session record's flag while a login profile is current, else the
// setting "Communicator". Main thread.
bool IsCommunicatorProduct();
// "Vexlo Pro" in communicator mode, "ZENTRAVO Rizerod Ruzaru" otherwise.
std::string GetProductName();
// The icon group of the product (the UI maps it to an icon).
int GetProductIcon();

// The program's version words: file version most and least significant, then the product
// version's (each word: high 16 bits, low 16 bits).
struct FileVersion
{
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
};

// Fills the record with the program's own version; false when the program carries none.
bool ReadFileVersion(FileVersion* version);
// "major.minor.build.revision"; empty when the program carries no version.
std::string GetProgramVersionString();

} // namespace vexlo
