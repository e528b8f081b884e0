// Opening a file: the path reaches the opener as exactly one argument, whatever it contains.
#include "app/OpenFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GuiTestSupport.h"

namespace brevanto::test {
namespace {

class COpenFileTest : public CGuiTest {
protected:
    void SetUp() override {
        // A stand-in opener, found before any real one, that records its arguments separated
        // by NUL bytes.
        m_record = m_dir.path() / "argv.bin";
        const auto script =
            m_dir.Write("bin/xdg-open",
                        "#!/bin/sh\n"
                        "printf '%s\\0' \"$@\" > '" +
                            m_record.string() + ".part'\n" + "mv '" + m_record.string() +
                            ".part' '" + m_record.string() + "'\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", ((m_dir.path() / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        CGuiTest::TearDown();
    }

    std::vector<std::string> RecordedArguments() {
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(m_record); }));
        std::vector<std::string> args;
        const std::string bytes = ReadFile(m_record);
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        std::filesystem::remove(m_record);
        return args;
    }

    std::filesystem::path m_record;
    std::string m_oldPath;
};

TEST_F(COpenFileTest, PathReachesTheOpenerAsOneLiteralArgument) {
    for (const char* name : {"plain.txt", "with blanks and 'single' \"double\" quotes.txt",
                             "$HOME `id` $(id) ; & | > x.txt", "caf\xC3\xA9 *.txt"}) {
        SCOPED_TRACE(name);
        const auto file = m_dir.Write(name, "x");
        OpenInDefaultApplication(file);
        EXPECT_EQ(RecordedArguments(), std::vector<std::string>{file.string()});
    }
}

TEST_F(COpenFileTest, MissingOpenerIsSilent) {
    setenv("PATH", (m_dir.path() / "nowhere").c_str(), 1);
    // A hook without expectations fails on any dialog, so no message box may appear.
    CGTestModalHook noDialog(__FILE__, __LINE__, "MissingOpenerIsSilent");
    OpenInDefaultApplication(m_dir.path() / "a.txt");
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace brevanto::test
