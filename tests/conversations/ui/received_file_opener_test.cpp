/*
 * Writes small sample files into one temporary directory and checks which path
 * ReceivedFileOpenTarget returns: the file's own or that of the directory. Each table row gives a
 * name, its bytes, the execute mark and the expected choice, and a single loop creates the file
 * and checks it. Files stay until the test ends, so a repeated name would overwrite an earlier
 * row's file.
 */
#include "conversations/ui/received_file_opener.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace vexlo;

namespace {

// The length is given because the bytes contain zeros: without it the string would end after the
// 8-byte signature.
const std::string
    kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
const std::string kPdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
// Split after the escape because E is a hex digit and would be read as part of it.
const std::string kElf("\x7f"
                       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0",
                       20);

// A received file opens itself only when its name and its content agree on a document or
// picture; anything else, however it is named, opens its folder.
TEST(ReceivedFileOpenTargetTest, OnlyDocumentsAndPicturesOpenThemselves)
{
    test::TempDir dir;
    const struct
    {
        const char* name;
        std::string content;
        bool executable;
        bool opensItself;
    } cases[] = {
        {"notes.txt", "meeting at ten\n", false, true},
        {"photo.png", kPng, false, true},
        {"Photo.PNG", kPng, false, true},
        {"offer.pdf", kPdf, false, true},
        {"run.py", "#!/usr/bin/python3\nimport os\n", false, false},
        {"setup.deb", "!<arch>\ndebian-binary   \n", false, false},
        {"run.desktop", "[Desktop Entry]\nExec=sh -c x\n", false, false},
        {"run.desktop ", "[Desktop Entry]\nExec=sh -c x\n", false, false},
        {"invoice.pdf", kElf, false, false},
        {"picture.png", "[Desktop Entry]\nExec=x\n", false, false},
        {"page.html", "<html><script>x</script></html>", false, false},
        {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", false, false},
        {"tool", kElf, true, false},
        {"notes2.txt", "plain but marked executable\n", true, false},
        {"noextension", "text\n", false, false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = dir.path() / c.name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the check reads it.
        std::ofstream(file, std::ios::binary) << c.content;
        if (c.executable)
            ::chmod(file.c_str(), 0755);
        EXPECT_EQ(ReceivedFileOpenTarget(file.string()),
                  c.opensItself ? file.string() : dir.path().string())
            << c.name;
    }
}

} // namespace
