// Any bytes as the settings file found at start. Reading may not fail: a file that is no
// settings file is kept aside and the settings start empty. A file that was read keeps every
// key and value through the next write and a second read.

#include "fuzz/fuzz_support.h"
#include "platform/registry/registry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vexlo::fuzz::Check;
using vexlo::platform::Registry;
using vexlo::platform::ValueType;

// Every value below the key as "path|name|type|value" lines; names a path cannot address
// (they hold a separator) are left out.
void Dump(const Registry& registry, const std::string& path, int depth, std::string& out)
{
    if (depth > 200)
        return;
    for (const std::string& name : registry.EnumValueNames(path)) {
        out += path + '|' + name + '|';
        switch (registry.GetValueType(path, name)) {
        case ValueType::Sz:
            out += "s|" + registry.GetString(path, name);
            break;
        case ValueType::Dword:
            out += "d|" + std::to_string(registry.GetDword(path, name));
            break;
        case ValueType::Binary: {
            const std::vector<std::uint8_t> bytes = registry.GetBinary(path, name);
            out += "b|" + std::string(bytes.begin(), bytes.end());
            break;
        }
        case ValueType::None:
            out += "n|";
            break;
        }
        out += '\n';
    }
    for (const std::string& key : registry.EnumSubKeys(path)) {
        if (key.empty() || key.find_first_of("/\\") != std::string::npos)
            continue;
        Dump(registry, path.empty() ? key : path + '/' + key, depth + 1, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const std::string folder = vexlo::fuzz::PrivateFolder() + "/settings";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const std::string path = folder + "/registry.json";
    {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        vexlo::fuzz::WriteInputFile("settings/registry.json", bytes);
    }

    std::string before;
    {
        Registry registry(path);
        if (registry.WrittenByNewerVersion()) {
            // Another version's file is read, never replaced.
            registry.SetString("FuzzCheck", "Written", "yes");
            std::ifstream in(path, std::ios::binary);
            const std::string now((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            Check(now == std::string(reinterpret_cast<const char*>(data), size));
            return 0;
        }
        if (!registry.GetLoadProblem().empty()) {
            // Kept aside, never lost: the bytes are still there under another name.
            Check(!fs::exists(path));
            return 0;
        }
        Dump(registry, "", 0, before);
        Check(registry.SetString("FuzzCheck", "Written", "yes"));
    }
    Registry again(path);
    Check(again.GetLoadProblem().empty());
    Check(again.GetString("FuzzCheck", "Written") == "yes");
    Check(again.DeleteKey("FuzzCheck"));
    std::string after;
    Dump(again, "", 0, after);
    Check(after == before);
    return 0;
}
