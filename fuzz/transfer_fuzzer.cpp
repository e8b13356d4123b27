// Any bytes as what the file proxy sends on a transfer between two operators: lines until
// the proxy's answer, then (receiving end) the file's bytes. Nothing may fail; the receiving
// end never writes more than the offered size, the sending end never reports more than it,
// and no temporary file is left once the transfer is gone.
//
// Input: one byte of flags (1: the receiving end), two bytes of offered size (at least 1),
// then the proxy's bytes; on the sending end every fourth byte also counts as bytes the
// socket took.

#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_support.h"
#include "server/transfer_handler.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace vexlo;
using fuzz::Check;

bool HasPartialFile(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".part-") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool receiving = data[0] & 1;
    const std::int64_t offered = 1 + (data[1] << 8 | data[2]);
    const std::string folder = fuzz::PrivateFolder() + "/transfer";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/report.pdf";
    if (!receiving)
        fuzz::WriteInputFile("transfer/report.pdf",
                             std::string(static_cast<std::size_t>(offered), 'r'));

    auto transfer = std::make_shared<TransferHandler>();
    Check(transfer->Open(receiving, path, "t-1", offered));
    Check(transfer->OnConnected());
    fuzz::Chunks chunks(data + 3, size - 3);
    const char* bytes = nullptr;
    std::size_t length = 0;
    while (chunks.Next(bytes, length)) {
        bool more = transfer->OnData(bytes, length);
        if (!receiving && transfer->IsEstablished() && more)
            more = transfer->OnSent(nullptr, static_cast<std::size_t>(bytes[0] & 0x7F) * 64);
        Check(transfer->GetBytesDone() <= transfer->GetSize());
        if (!more)
            break;
    }
    transfer.reset();
    Check(!HasPartialFile(folder));
    return 0;
}
