// SPDX-License-Identifier: MIT
// Files with a byte order mark: every command gives, in the file's own encoding, what it gives
// on the same text in plain UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/TempDir.h"
#include "common/Utf16.h"
#include "engine/EditRun.h"
#include "engine/Encoding.h"

namespace brevanto {
namespace {

using namespace std::string_literals;
using testsupport::Convert;
using testsupport::ReadFile;
using testsupport::TempDir;
using enum EditKind;

// Records the access errors a run reports.
struct ErrorLog : EditRunSink {
    // Pairs of path and message, in the order reported; the tests read them back as first and
    // second.
    std::vector<std::pair<std::string, std::string>> errors;
    void AccessError(const std::string& path, const std::string& message) override {
        errors.emplace_back(path, message);
    }
};

// A file's encoding: its mark, and how its text is written.
struct Encoding {
    const char* name;
    // Bytes already in the file's own order. Encode puts them in front unconverted, and they are
    // empty for plain UTF-8.
    std::string mark;
    // The UTF-16 names fix the byte order, so the converter adds no mark of its own and the file
    // gets just the one above.
    const char* iconvName;  // nullptr: the UTF-8 bytes as they are

    // Used for both the starting content and the expected result, so a case is written once in
    // UTF-8 and compared in each encoding. For example, C3 A9 becomes FE FF 00 E9 in the UTF-16 BE
    // row.
    std::string Encode(const std::string& utf8) const {
        return mark + (iconvName == nullptr ? utf8 : Convert(utf8, iconvName));
    }
};

const Encoding kEncodings[] = {
    {"UTF-8", "", nullptr},
    {"UTF-8 with a mark", "\xEF\xBB\xBF", nullptr},
    {"UTF-16 LE", "\xFF\xFE", "UTF-16LE"},
    {"UTF-16 BE", "\xFE\xFF", "UTF-16BE"},
};

// Runs each case in each encoding and compares whole files byte for byte, so a mark that is lost,
// doubled or pushed behind added text fails. With "file start, empty" in UTF-16 LE, FF FE must
// become FF FE 54 00 0A 00.
TEST(EncodingTest, EveryCommandEditsTheTextWhateverItsEncoding) {
    struct Case {
        const char* name;
        std::vector<EditCommand> commands;
        std::string content;  // UTF-8
        // UTF-8 without a mark, like content; Encode adds the mark to both.
        std::string expected;
        FileStatus status;  // of the first command
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80"
    // followed directly by "b" would be read as one escape. In the whole words case the second
    // word stays, since an "s" follows the match.
    const Case cases[] = {
        {"replace",
         {{Replace, "\xC3\xA9", "e"}},
         "d\xC3\xA9j\xC3\xA0 vu\r\n",
         "dej\xC3\xA0 vu\r\n",
         FileStatus::Updated},
        {"replace by a character beyond 16 bits",
         {{Replace, "x", "\xF0\x9F\x98\x80"}},
         "axb\n",
         "a\xF0\x9F\x98\x80"
         "b\n",
         FileStatus::Updated},
        {"replace a character beyond 16 bits",
         {{Replace, "\xF0\x9F\x98\x80", "-"}},
         "a\xF0\x9F\x98\x80",
         "a-",
         FileStatus::Updated},
        {"nothing found", {{Replace, "zz", "y"}}, "abc\n", "abc\n", FileStatus::Unchanged},
        {"the mark is not searched",
         {{Replace, "\xEF\xBB\xBF", "M"}},
         "abc",
         "abc",
         FileStatus::Unchanged},
        {"replaced by the same", {{Replace, "b", "b"}}, "abc", "abc", FileStatus::Unchanged},
        {"line start", {{AddLineStart, "", "# "}}, "a\r\nb\n", "# a\r\n# b\n", FileStatus::Updated},
        {"line end", {{AddLineEnd, "", ";"}}, "a\r\nb", "a;\r\nb;", FileStatus::Updated},
        {"file start, CR LF",
         {{AddFileStart, "", "T"}},
         "a\r\nb",
         "T\r\na\r\nb",
         FileStatus::Updated},
        {"file start, empty", {{AddFileStart, "", "T"}}, "", "T\n", FileStatus::Updated},
        {"file end", {{AddFileEnd, "", "T"}}, "a\nb\n", "a\nb\nT\n", FileStatus::Updated},
        {"file end, empty", {{AddFileEnd, "", "T"}}, "", "T\n", FileStatus::Updated},
        {"commands in a row",
         {{Replace, "\xC3\xA9", "\xC3\xA8"}, {AddLineStart, "", "> "}, {AddFileEnd, "", "fin"}},
         "\xC3\xA9t\xC3\xA9\n",
         "> \xC3\xA8t\xC3\xA8\nfin\n",
         FileStatus::Updated},
        // Matching options see the text: anchors, characters and case folding beyond ASCII.
        {"a regex",
         {{Replace, "^(\\w)(.)$", "$2$1", {true, false, true}}},
         "\xC3\xA9t\r\nab\n",
         "t\xC3\xA9\r\nba\n",
         FileStatus::Updated},
        {"ignoring case, whole words",
         {{Replace, "\xC3\xA9t\xC3\xA9", "summer", {false, true, false}}},
         "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9s",
         "summer \xC3\xA9t\xC3\xA9s",
         FileStatus::Updated},
        // The rewrite starts inside the character changed (C3 A9 to C3 A8).
        {"a change inside a character",
         {{Replace, "\xC3\xA9", "\xC3\xA8"}, {AddFileEnd, "", "x"}},
         "a\xC3\xA9",
         "a\xC3\xA8\nx",
         FileStatus::Updated},
    };
    TempDir dir;
    for (const Encoding& encoding : kEncodings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(encoding.name) + ": " + c.name);
            // RunEdit changes the file on disk, so each round writes its starting content again.
            const std::string file = dir.Write("f", encoding.Encode(c.content));
            ErrorLog log;
            const EditRunResult result = RunEdit(c.commands, {file}, log);
            // In cases with several commands, the later ones are checked only through the file's
            // final content.
            EXPECT_EQ(result.statuses.at(0), c.status);
            EXPECT_EQ(ReadFile(file), encoding.Encode(c.expected));
            EXPECT_TRUE(log.errors.empty());
        }
    }
}

// Covers text that is broken in the file and text that is broken in the command. Either way the
// file must keep its exact bytes and the run must report a single error.
TEST(EncodingTest, UTF16ThatCannotBeEditedIsLeftWithAnError) {
    struct Case {
        const char* name;
        // The file's raw bytes, mark included. The literals need the s suffix, as a plain literal
        // would end at its first zero byte when made into a string.
        std::string content;
        EditCommand command;
        std::string message;
    };
    // After the mark, 61 00 62 is three bytes, which leaves half a code unit.
    const std::string oddLength = "UTF-16 text with an odd number of bytes";
    // A high surrogate (D800 to DBFF) must be followed by a low one (DC00 to DFFF). Here D83D
    // comes last or before 0061, and DC00 comes with nothing before it.
    const std::string unpaired = "UTF-16 text with an unpaired surrogate";
    // In UTF-8 a lone E9 opens a three-byte sequence that never completes. The files in these
    // cases are well formed, and a bad search text is refused just as a bad replacement is.
    const std::string notUtf8 =
        "A command's text is not valid UTF-8 and cannot be written as UTF-16";
    const Case cases[] = {
        {"odd length",
         "\xFF\xFE"
         "a\0b"s,
         {Replace, "a", "c"},
         oddLength},
        {"high surrogate at the end",
         "\xFF\xFE"
         "a\0\x3D\xD8"s,
         {Replace, "a", "c"},
         unpaired},
        {"high surrogate before a letter", "\xFE\xFF\xD8\x3D\0a"s, {AddLineEnd, "", ";"}, unpaired},
        {"lone low surrogate",
         "\xFF\xFE\x00\xDC"
         "a\0"s,
         {AddFileStart, "", "T"},
         unpaired},
        {"Latin-1 replacement",
         "\xFF\xFE"
         "a\0"s,
         {Replace, "a", "\xE9"},
         notUtf8},
        {"Latin-1 search", "\xFE\xFF\0a"s, {Replace, "\xE9", "e"}, notUtf8},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.Write("f", c.content);
        ErrorLog log;
        const EditRunResult result = RunEdit({c.command}, {file}, log);
        EXPECT_EQ(result.statuses.at(0), FileStatus::Unchanged);
        EXPECT_EQ(ReadFile(file), c.content);
        // An assertion that stops the test, because the lines below index the first error.
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0].first, file);
        EXPECT_EQ(log.errors[0].second, c.message);
    }
}

TEST(EncodingTest, UTF16IsDecodedForReadingAndOtherContentIsNot) {
    const struct {
        const char* name;
        std::string content;
        // No value means the content is not taken as UTF-16, while an empty string means UTF-16
        // without text, as with a mark alone. UTF-32 LE also begins with FF FE, so the two zero
        // bytes after it must tell it apart. The pair D83D DE00 gives 10000 + (3D << 10) + 200 =
        // 1F600, in hex.
        std::optional<std::string> text;
    } cases[] = {
        {"LE",
         "\xFF\xFE"
         "a\0\xE9\0\n\0"s,
         "a\u00e9\n"},
        {"BE with a pair", "\xFE\xFF\xD8\x3D\xDE\x00\0x"s, "\U0001F600x"},
        {"mark only", "\xFF\xFE"s, ""},
        {"UTF-8", "plain \xC3\xA9"s, std::nullopt},
        {"UTF-32 LE", "\xFF\xFE\0\0a\0\0\0"s, std::nullopt},
        {"odd length",
         "\xFF\xFE"
         "a"s,
         std::nullopt},
        {"unpaired surrogate", "\xFE\xFF\xD8\x3D"s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16TextAsUtf8(c.content), c.text);
    }
}

}  // namespace
}  // namespace brevanto
