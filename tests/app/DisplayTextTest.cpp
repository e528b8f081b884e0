// Byte strings shown on screen: UTF-8 as it is, anything else without losing the rest.
#include "app/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace brevanto {
namespace {

TEST(DisplayTextTest, ShowsUtf8AndReplacesStrayBytes) {
    const struct {
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {"", L""},
        {"/home/me/a file.txt", L"/home/me/a file.txt"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", L"caf\u00E9 \u20AC \U0001F600"},
        {"caf\xE9.txt", L"caf\uFFFD.txt"},  // Latin-1 byte
        {"\xC3", L"\uFFFD"},                // cut-off sequence at the end
        {"a\xC0\xAF"
         "b",
         L"a\uFFFD\uFFFDb"},                        // overlong form
        {"\xED\xA0\x80x", L"\uFFFD\uFFFD\uFFFDx"},  // surrogate
        {"\xFF\xE2\x82\xAC", L"\uFFFD\u20AC"},      // bad byte, then a good sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DisplayText(c.bytes).ToStdWstring(), c.shown);
    }
    EXPECT_EQ(DisplayPath(std::filesystem::path("/tmp/x\xE9")).ToStdWstring(), L"/tmp/x\uFFFD");
}

}  // namespace
}  // namespace brevanto
