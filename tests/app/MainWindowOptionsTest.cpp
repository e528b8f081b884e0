// SPDX-License-Identifier: MIT
// The window's matching options for Replace, the collection options and "Edit binary files":
// where they are shown, what the rows say, refused patterns, the settings, and that collection
// and the edit run get them.
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "common/Beneath.h"
#include "engine/EditRun.h"
#include "engine/FileIo.h"

namespace brevanto::test {
namespace {

namespace fs = std::filesystem;

using MainWindowOptionsTest = MainWindowFixture;

// No settings file exists yet when this window opens, as SetUp removes it, so the values read
// first are the built-in defaults: case matters, the other two options are off.
TEST_F(MainWindowOptionsTest, TheMatchingOptionsAreShownForReplaceOnly) {
    MainWindow& window = Open();
    EXPECT_EQ(Box(window, ids::MatchCase).GetLabel(), "&Match case");
    EXPECT_EQ(Box(window, ids::WholeWord).GetLabel(), "&Whole word");
    EXPECT_EQ(Box(window, ids::RegularExpr).GetLabel(), "Regular e&xpression");
    EXPECT_TRUE(Box(window, ids::MatchCase).GetValue());
    EXPECT_FALSE(Box(window, ids::WholeWord).GetValue());
    EXPECT_FALSE(Box(window, ids::RegularExpr).GetValue());

    // Taken before any kind is picked, so that a layout that closes the gap left by hidden boxes
    // would show as a moved or resized list.
    const wxRect listBefore = CriteriaList(window).GetRect();
    // Kind 0 is Replace and wxNOT_FOUND stands for no selection at all. The closing 0 checks that
    // the boxes come back after they were hidden.
    for (int kind : {0, 1, 2, 3, 4, static_cast<int>(wxNOT_FOUND), 0}) {
        SCOPED_TRACE(kind);
        SelectKind(window, kind);
        for (int id : {ids::MatchCase, ids::WholeWord, ids::RegularExpr}) {
            EXPECT_EQ(Box(window, id).IsShown(), kind == 0) << id;
        }
        EXPECT_EQ(CriteriaList(window).GetRect(), listBefore) << "the list below stays in place";
    }
}

// Matching case is the default and so goes unnamed in a row; its absence is what gets written, as
// "ignore case". With all three flags at their defaults the row has no bracketed part.
TEST_F(MainWindowOptionsTest, EachRowShowsItsMatchingOptions) {
    MainWindow& window = Open();
    const struct {
        bool matchCase;
        bool wholeWord;
        bool regex;
        const char* search;
        const char* row;
    } cases[] = {
        {true, false, false, "abc", R"(Replace "abc" with "xyz")"},
        {false, false, true, "(\\d+) EUR",
         R"(Replace "(\d+) EUR" with "xyz" (regex, ignore case))"},
        {true, true, false, "abc", R"(Replace "abc" with "xyz" (whole word))"},
        {false, true, true, "a.c", R"(Replace "a.c" with "xyz" (regex, ignore case, whole word))"},
    };
    // The rows pile up over the cases, so each case looks at the last one: row 0 in the first
    // pass, row 3 in the fourth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        SelectKind(window, 0);
        SetBox(window, ids::MatchCase, c.matchCase);
        SetBox(window, ids::WholeWord, c.wholeWord);
        SetBox(window, ids::RegularExpr, c.regex);
        AddCriterion(window, 0, c.search, "xyz");
        const long row = CriteriaList(window).RowCount() - 1;
        EXPECT_EQ(CriteriaList(window).CellText(row, 0).utf8_string(), c.row);
        // The flags stand in the order match case, whole word, regex. The stored command is
        // compared as well as the row, since a correct text alone would not show that the run gets
        // the same options.
        const MatchOptions expected{c.matchCase, c.wholeWord, c.regex};
        EXPECT_EQ(Access::Commands(window).back().match, expected);
    }
    // The options belong to Replace: an Add command made with them ticked has none.
    AddCriterion(window, 1, "", "// ");
    // The last case left the boxes at match case off, whole word on and regex on, so options
    // leaking into this command would give {false, true, true} instead of the defaults.
    EXPECT_EQ(Access::Commands(window).back().match, MatchOptions{});
    EXPECT_EQ(CriteriaList(window).CellText(4, 0), R"(Add to start of line "// ")");
}

// Positions count characters, not UTF-8 bytes: the first pattern has 8 characters but 10 bytes, as
// each accented letter takes two, and the error is at its end, 8. In the second case "$2" names a
// group that the pattern, with its single group, does not have; the "$" stands at index 4 of "EUR
// $2".
TEST_F(MainWindowOptionsTest, ARefusedPatternIsNamedAndPointedAtAndNothingIsAdded) {
    MainWindow& window = Open();
    const struct {
        const char* search;
        const char* replacement;
        const char* message;
        int field;
        long position;
    } cases[] = {
        {"\u00e9t\u00e9 (\\d+", "x",
         "The regular expression is not valid: missing closing parenthesis at position 8",
         ids::ThisEdit, 8},
        {"(\\d+) EUR", "EUR $2", "The replacement is not valid: unknown substring at position 4",
         ids::WithEdit, 4},
    };
    SetBox(window, ids::RegularExpr, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        SelectKind(window, 0);
        ThisEdit(window).SetValue(wxString::FromUTF8(c.search));
        WithEdit(window).SetValue(c.replacement);
        // The message box is modal and opens inside the click, so the click has to run within the
        // macro that answers it.
        wxTEST_DIALOG(Click(window, ids::AddCriterion), ExpectMessageBox(c.message));
        EXPECT_EQ(CriteriaList(window).RowCount(), 0);
        // Both texts must survive the refusal, so that the user can correct them instead of typing
        // them again.
        EXPECT_EQ(ThisEdit(window).GetValue(), wxString::FromUTF8(c.search));
        EXPECT_EQ(WithEdit(window).GetValue(), c.replacement);
        auto& field = Get<wxTextCtrl>(window, c.field);
        // Equal ends mean that nothing is selected and give the place of the caret. Starting from
        // -1 keeps an unfilled result from passing as a position.
        long from = -1;
        long to = -1;
        field.GetSelection(&from, &to);
        EXPECT_EQ(from, c.position);
        EXPECT_EQ(to, c.position);
    }
}

// The first window writes the settings and the second reads them back. Each box is set to the
// opposite of its default, so a value that was not saved cannot pass for one that was.
TEST_F(MainWindowOptionsTest, TheOptionsAreKeptInTheSettings) {
    {
        MainWindow& window = Open();
        SetBox(window, ids::MatchCase, false);
        SetBox(window, ids::WholeWord, true);
        SetBox(window, ids::RegularExpr, true);
        for (int id : {ids::IncludeVcs, ids::UseGitignore, ids::FollowLinks, ids::EditBinary}) {
            EXPECT_FALSE(Box(window, id).GetValue()) << id;
            SetBox(window, id, true);
        }
        // Used twice: the list holds each text once, the newest first.
        for (const char* exclude : {"build", "*.min.js; node_modules", "build"}) {
            // Pressing Add files is what puts the text into the list. After the second round it
            // holds "*.min.js; node_modules", "build"; the third moves "build" to the front
            // instead of adding it again.
            EnterText(window, ids::Exclude, exclude);
            Click(window, ids::AddFiles);
            ASSERT_TRUE(WaitFor([&] { return !Access::Running(window); }));
        }
        EnterText(window, ids::Exclude, "*.bak");  // typed, not yet used
        // Closing saves the settings. A top-level window is destroyed later, from the event loop,
        // so events are pumped before the second window opens.
        EXPECT_TRUE(window.Close());
        PumpEvents();
    }
    MainWindow& window = Open();
    EXPECT_FALSE(Box(window, ids::MatchCase).GetValue());
    for (int id : {ids::WholeWord, ids::RegularExpr, ids::IncludeVcs, ids::UseGitignore,
                   ids::FollowLinks, ids::EditBinary}) {
        EXPECT_TRUE(Box(window, id).GetValue()) << id;
    }
    auto& exclude = Get<wxComboBox>(window, ids::Exclude);
    // Text that was only typed comes back as the field's value but not as an entry of the list.
    EXPECT_EQ(exclude.GetValue(), "*.bak");
    EXPECT_EQ(Items(exclude), (std::vector<wxString>{"build", "*.min.js; node_modules"}));
}

// No window is needed here: the sample file is copied to the place of the user's settings and
// loaded directly by the store.
TEST_F(MainWindowOptionsTest, SettingsOfEarlierVersionsGiveTheDefaultOptions) {
    WriteConfig(ReadFile(fs::path(BREVANTO_TEST_DATA) / "settings-1.3.conf"));
    const Settings settings = SettingsStore().Load();
    const Settings defaults;
    EXPECT_EQ((MatchOptions{settings.matchCase, settings.wholeWord, settings.regex}),
              MatchOptions{})
        << "literal and case-sensitive";
    EXPECT_EQ(settings.exclude, defaults.exclude);
    EXPECT_TRUE(settings.recentExcludes.empty());
    EXPECT_FALSE(settings.includeVcs || settings.gitignore || settings.followLinks ||
                 settings.editBinary);
}

// The two patterns are separated by a semicolon: "skip.*" leaves out a file and "out" a whole
// folder. The .git folder matches neither, so its absence from the first result comes from the
// version control option alone.
TEST_F(MainWindowOptionsTest, ExcludeAndVersionControlFoldersReachTheCollection) {
    m_dir.Write("keep.txt", "");
    m_dir.Write("skip.txt", "");
    m_dir.Write(".git/COMMIT_EDITMSG.txt", "");
    m_dir.Write("out/built.txt", "");
    MainWindow& window = Open();
    EnterText(window, ids::Exclude, "skip.*; out");
    EXPECT_EQ(AddFiles(window, "*.txt", m_dir.path()),
              std::vector<fs::path>{m_dir.path() / "keep.txt"});

    // AddFiles returns the whole list, not just what was added, so the list is emptied between the
    // two collections. The Exclude text stays in its field and applies to the second one too.
    SendMenuCommand(window, ids::DeleteAllFiles);
    SetBox(window, ids::IncludeVcs, true);
    EXPECT_EQ(AddFiles(window, "*.txt", m_dir.path()),
              (std::vector<fs::path>{m_dir.path() / "keep.txt",
                                     m_dir.path() / ".git/COMMIT_EDITMSG.txt"}));
    EXPECT_EQ(Access::Model(window).exclude, "skip.*; out");
    EXPECT_TRUE(Access::Model(window).includeVcs);
}

// A file that Add files found is edited only where it still lies in its start folder: a folder
// replaced since by a link that leads out is an access error. A file dropped on the list is
// opened as named, wherever it leads.
TEST_F(MainWindowOptionsTest, FilesAddedFromAFolderAreEditedOnlyWhereTheyStillLieInIt) {
    if (!testsupport::CanResolveBeneath()) {
        GTEST_SKIP() << "no openat2 here: files are opened as listed";
    }
    const fs::path tree = m_dir.path() / "tree";
    m_dir.Write("tree/sub/f.txt", "old\n");
    m_dir.Write("outside/f.txt", "old\n");
    m_dir.Write("outside/g.txt", "old\n");
    MainWindow& window = Open();
    // With the report off, the access error is the only dialog the run should open.
    Box(window, ids::ShowReport).SetValue(false);
    AddCriterion(window, 0, "old", "new");
    ASSERT_EQ(AddFiles(window, "*.txt", tree), (std::vector<fs::path>{tree / "sub" / "f.txt"}));
    // From here the listed path tree/sub/f.txt leads to outside/f.txt. That file also holds "old",
    // so an edit that followed the link would be visible in it, while the original stays readable
    // under sub.real.
    fs::rename(tree / "sub", tree / "sub.real");
    fs::create_directory_symlink(m_dir.path() / "outside", tree / "sub");
    wxArrayString dropped;
    dropped.push_back(wxString::FromUTF8((tree / "sub" / "g.txt").string()));
    wxWindow& list = FindControl(window, ids::FileList);
    // The drop target is called directly, without a real drag. g.txt exists only in the outside
    // folder, so it can enter the list by this drop but not by the earlier collection.
    ASSERT_TRUE(dynamic_cast<wxFileDropTarget&>(*list.GetDropTarget()).OnDropFiles(0, 0, dropped));

    // The run reports its error while events are being pumped, so the wait belongs inside the
    // macro together with the click.
    wxTEST_DIALOG(
        {
            Click(window, ids::Go);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
            PumpEvents();
        },
        ExpectMessageBox(wxString::FromUTF8(AccessErrorText((tree / "sub" / "f.txt").string()) +
                                            "\n" + fileio::kLeadsOutMessage)));
    EXPECT_EQ(ReadFile(m_dir.path() / "outside" / "f.txt"), "old\n");
    EXPECT_EQ(ReadFile(tree / "sub.real" / "f.txt"), "old\n");
    EXPECT_EQ(ReadFile(m_dir.path() / "outside" / "g.txt"), "new\n");
}

TEST_F(MainWindowOptionsTest, EditBinaryFilesReachesTheRun) {
    // The length is given because the text holds a NUL byte, at which a string built from the bare
    // literal would end: 3 + 1 + 3 + 1 = 8 bytes.
    const std::string binary("abc\0abc\n", 8);
    const fs::path file = m_dir.Write("data.bin", binary);
    MainWindow& window = Open();
    Box(window, ids::ShowReport).SetValue(false);
    Access::AppendFiles(window, {file.string()});
    AddCriterion(window, 0, "abc", "xyz");

    // The order matters: the run with the option off must leave the file as it was, so that the
    // second run still finds both occurrences, one on each side of the NUL.
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit);
        SetBox(window, ids::EditBinary, edit);
        Click(window, ids::Go);
        ASSERT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
        PumpEvents();
        EXPECT_EQ(ReadFile(file), edit ? std::string("xyz\0xyz\n", 8) : binary);
        EXPECT_EQ(Access::Model(window).editBinary, edit);
    }
}

}  // namespace
}  // namespace brevanto::test
