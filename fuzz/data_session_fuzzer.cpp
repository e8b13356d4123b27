// Any bytes as what the server sends on a file connection (a download of an account file or
// a contact's picture, or an upload): answer lines, then the file's raw bytes. Nothing may
// fail; a download never keeps more bytes than the server announced, and whatever happens,
// no temporary file is left beside the target once the transfer is gone.
//
// Input: one byte of flags (1: a picture, 2: an upload), then the server's bytes.

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_support.h"
#include "server/remote_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace vexlo;
using fuzz::Check;

std::size_t PartialFileBytes(const std::string& folder)
{
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".part-") != std::string::npos)
            bytes += static_cast<std::size_t>(entry.file_size()) + 1;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool picture = data[0] & 1;
    const bool upload = data[0] & 2;
    const std::string folder = fuzz::PrivateFolder() + "/files";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/logo.png";
    fuzz::WriteInputFile("files/logo.png", "the copy the operator had");

    DataSessionLogin login;
    login.login = "me@example.com";
    login.password = "secret";
    if (upload) {
        auto file =
            std::make_unique<UploadFile>(nullptr, nullptr, target, "logo.png", login, false);
        Check(file->OnConnected());
        fuzz::Chunks chunks(data + 1, size - 1);
        const char* bytes = nullptr;
        std::size_t length = 0;
        while (chunks.Next(bytes, length) && file->OnData(bytes, length)) {
        }
        return 0;
    }

    auto file = std::make_unique<DownloadFile>(nullptr, nullptr, target,
                                               picture ? "c42" : "logo.png", login, picture, "42");
    Check(file->OnConnected());
    fuzz::Chunks chunks(data + 1, size - 1);
    const char* bytes = nullptr;
    std::size_t length = 0;
    while (chunks.Next(bytes, length)) {
        const bool more = file->OnData(bytes, length);
        Check(file->GetReceived() <= file->GetTotal());
        if (!more)
            break;
    }
    // What the temporary file holds is what was counted, and never past the announced size.
    const std::size_t partial = PartialFileBytes(folder);
    Check(partial == 0 || partial - 1 <= file->GetTotal());
    file.reset();
    Check(PartialFileBytes(folder) == 0);
    Check(fuzz::ReadFile(target) == "the copy the operator had");
    return 0;
}
