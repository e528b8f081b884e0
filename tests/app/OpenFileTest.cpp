// Opening a file: the path reaches the opener as exactly one argument, whatever it contains.
#include "app/OpenFile.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "GuiTestSupport.h"

namespace brevanto::test {
namespace {

class OpenFileTest : public GuiTest {
protected:
    FakeOpener m_opener{m_dir};
};

TEST_F(OpenFileTest, PathReachesTheOpenerAsOneLiteralArgument) {
    for (const char* name : {"plain.txt", "with blanks and 'single' \"double\" quotes.txt",
                             "$HOME `id` $(id) ; & | > x.txt", "caf\xC3\xA9 *.txt"}) {
        SCOPED_TRACE(name);
        const auto file = m_dir.Write(name, "x");
        OpenInDefaultApplication(file);
        EXPECT_EQ(m_opener.RecordedArguments(), std::vector<std::string>{file.string()});
    }
}

TEST_F(OpenFileTest, MissingOpenerIsSilent) {
    setenv("PATH", (m_dir.path() / "nowhere").c_str(), 1);
    // A hook without expectations fails on any dialog, so no message box may appear.
    GTestModalHook noDialog(__FILE__, __LINE__, "MissingOpenerIsSilent");
    OpenInDefaultApplication(m_dir.path() / "a.txt");
    WaitFor([] { return false; }, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace brevanto::test
