// SPDX-License-Identifier: MIT
// Runs in the main window: Preview and Apply, Stop, Undo Last Run, the recovery of an
// interrupted run at start, and File > Quit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/dataview.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/stc/stc.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MainWindowFixture.h"
#include "app/CommandText.h"
#include "app/PreviewDialog.h"
#include "common/Beneath.h"
#include "common/Commands.h"
#include "engine/EditRun.h"
#include "engine/FileIo.h"
#include "engine/Journal.h"
#include "engine/UnifiedDiff.h"

namespace brevanto::test {
namespace {

// Answers the preview: keeps its files and the text of each file's differences, unticks the
// rows `untick`, does `meanwhile` (if given) and ends with `answer`.
class ExpectPreview : public wxExpectModalBase<PreviewDialog, ExpectPreview> {
public:
    ExpectPreview(std::vector<std::string>& diffs, std::vector<unsigned> untick, int answer,
                  std::function<void()> meanwhile = {})
        : m_diffs(diffs),
          m_untick(std::move(untick)),
          m_answer(answer),
          m_meanwhile(std::move(meanwhile)) {}

protected:
    int OnInvoked(PreviewDialog* dlg) const override {
        PreviewList& list = dlg->List();
        for (long row = 0; row < list.RowCount(); ++row) {
            dlg->ShowDiff(static_cast<std::size_t>(row));
            m_diffs.push_back(dlg->DiffView().GetText().utf8_string());
        }
        for (const unsigned row : m_untick) {
            list.GetModel()->ChangeValue(wxVariant(false), list.RowItem(row), PreviewList::kApply);
        }
        if (m_meanwhile) {
            m_meanwhile();
        }
        return m_answer;
    }

private:
    std::vector<std::string>& m_diffs;
    std::vector<unsigned> m_untick;
    int m_answer;
    std::function<void()> m_meanwhile;
};

class MainWindowRunTest : public MainWindowFixture {
protected:
    // A window listing `files` with the one command Replace "old" with "new".
    MainWindow& OpenWith(const std::vector<std::string>& files) {
        // The files go straight into the list, without a collection of folders, so their order in
        // the window is the order of `files`. Kind 0 is Replace in the criteria combo.
        MainWindow& window = Open();
        Access::AppendFiles(window, files);
        AddCriterion(window, 0, "old", "new");
        return window;
    }

    // Presses Preview and cancels the preview it opens: the diff of each file it shows.
    static std::vector<std::string> PreviewAndCancel(MainWindow& window) {
        std::vector<std::string> diffs;
        wxTEST_DIALOG(
            {
                Click(window, ids::Preview);
                EXPECT_TRUE(StatusText(window, 2).StartsWith("Previewing file 1 of "));
                EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !diffs.empty(); }));
                PumpEvents();
            },
            ExpectPreview(diffs, {}, wxID_CANCEL));
        return diffs;
    }

    // Part 1 holds the outcome of the last run and part 2 the current activity, "Ready" when idle.
    static wxString StatusText(MainWindow& window, int part) {
        return window.GetStatusBar()->GetStatusText(part);
    }

    // `count` files f0.txt, f1.txt, ..., each holding "old\n".
    std::vector<std::string> OldFiles(std::size_t count) {
        std::vector<std::string> files;
        for (std::size_t i = 0; i < count; ++i) {
            files.push_back(m_dir.Write("f" + std::to_string(i) + ".txt", "old\n").string());
        }
        return files;
    }
};

// UTF-16 LE text with its byte order mark.
std::string Utf16Le(std::string_view ascii) {
    // Each character becomes its own byte followed by a zero byte, which is right only for ASCII:
    // "ol" gives FF FE 6F 00 6C 00. The zero is appended as a char, because a string literal would
    // end at it.
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Three of the four files hold "old", so the preview has the rows a.txt, b.txt and wide.txt.
// Unticking row 1 therefore leaves out b.txt.
TEST_F(MainWindowRunTest, PreviewShowsDecodedTextAndApplyEditsTheTickedFilesOnly) {
    const auto a = m_dir.Write("a.txt", "an old line\n");
    const auto b = m_dir.Write("b.txt", "old b\n");
    const auto wide = m_dir.Write("wide.txt", Utf16Le("old wide\n"));
    const auto same = m_dir.Write("same.txt", "nothing\n");
    MainWindow& window = OpenWith({a, b, wide, same});

    std::vector<std::string> diffs;
    Lines lines;
    // The expectations are met in the order given: first the preview, then the report of the run
    // that OK starts. The wait needs both conditions, as leaving the block before the report was
    // answered would count as a dialog that never came.
    wxTEST_DIALOG(
        {
            Click(window, ids::Preview);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        ExpectPreview(diffs, {1}, wxID_OK), ExpectReport(lines));

    // An ASSERT, because the lines below index `diffs` up to 2 and must not run on a shorter
    // vector.
    ASSERT_EQ(diffs.size(), 3u) << "the unchanged file is not listed";
    EXPECT_NE(diffs[0].find("-an old line\n+an new line\n"), std::string::npos) << diffs[0];
    EXPECT_NE(diffs[2].find("-old wide\n+new wide\n"), std::string::npos)
        << "UTF-16 shows as its text: " << diffs[2];
    // Only the ticked files were edited, and the report lists them alone.
    EXPECT_EQ(ReadFile(a), "an new line\n");
    EXPECT_EQ(ReadFile(b), "old b\n");
    // The raw bytes are compared, so the byte order mark and the two-byte characters have to
    // survive the edit.
    EXPECT_EQ(ReadFile(wide), Utf16Le("new wide\n"));
    EXPECT_EQ(lines, (Lines{{a.string(), "Updated"}, {wide.string(), "Updated"}}));
    // One replacement each in a.txt and wide.txt; the unticked b.txt adds neither a change nor a
    // file.
    EXPECT_EQ(StatusText(window, 1), "2 changes made in 2 files");
}

// Apply runs the commands the preview ran, in their order, though the list has changed since.
TEST_F(MainWindowRunTest, ApplyRunsTheCommandsThePreviewRan) {
    const struct {
        const char* what;
        std::function<void(MainWindow&)> change;
    } changes[] = {
        {"a command added", [](MainWindow& w) { AddCriterion(w, 0, "line", "LINE"); }},
        {"a command deleted",
         [](MainWindow& w) {
             SelectOnly(CriteriaList(w), 1);
             SendKey(CriteriaList(w), WXK_DELETE);
         }},
        {"the commands swapped",
         [](MainWindow& w) {
             SelectOnly(CriteriaList(w), 1);
             Click(w, ids::Up);
         }},
        {"every command deleted",
         [](MainWindow& w) { SendMenuCommand(w, ids::DeleteAllCriteria); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const auto file = m_dir.Write("a.txt", "an old line\n");
        MainWindow& window = OpenWith({file.string()});
        AddCriterion(window, 0, "new", "newer");
        const std::vector<EditCommand> previewed = Access::Commands(window);
        std::vector<std::string> diffs;
        Lines lines;
        wxTEST_DIALOG(
            {
                Click(window, ids::Preview);
                EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
            },
            ExpectPreview(diffs, {}, wxID_OK, [&] { c.change(window); }), ExpectReport(lines));
        ASSERT_EQ(diffs.size(), 1u);
        EXPECT_NE(diffs[0].find("+an newer line\n"), std::string::npos) << diffs[0];
        EXPECT_EQ(ReadFile(file), "an newer line\n");
        EXPECT_NE(Access::Commands(window), previewed) << "the list keeps its change";
        window.Destroy();
    }
}

// Apply edits the files only where the preview could: a file Add files found, whose folder has
// become a link that leads out, is refused, though the list was emptied (and with it the record
// of where its files were found) while the preview was shown.
TEST_F(MainWindowRunTest, ApplyConfinesTheFilesAsThePreviewDid) {
    if (!testsupport::CanResolveBeneath()) {
        GTEST_SKIP() << "no openat2 here: files are opened as listed";
    }
    const std::filesystem::path tree = m_dir.path() / "tree";
    const std::filesystem::path listed = m_dir.Write("tree/sub/f.txt", "old\n");
    const std::filesystem::path outside = m_dir.Write("outside/f.txt", "old\n");
    MainWindow& window = Open();
    SetBox(window, ids::ShowReport, false);
    AddCriterion(window, 0, "old", "new");
    ASSERT_EQ(AddFiles(window, "*.txt", tree), (std::vector<std::filesystem::path>{listed}));
    std::vector<std::string> diffs;
    wxTEST_DIALOG(
        {
            Click(window, ids::Preview);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !diffs.empty(); }));
            PumpEvents();
        },
        ExpectPreview(diffs, {}, wxID_OK,
                      [&] {
                          std::filesystem::rename(tree / "sub", tree / "sub.real");
                          std::filesystem::create_directory_symlink(outside.parent_path(),
                                                                    tree / "sub");
                          SendMenuCommand(window, ids::DeleteAllFiles);
                      }),
        ExpectMessageBox(wxString::FromUTF8(AccessErrorText(listed.string()) + "\n" +
                                            fileio::kLeadsOutMessage)));
    EXPECT_EQ(ReadFile(outside), "old\n");
    EXPECT_EQ(ReadFile(tree / "sub.real" / "f.txt"), "old\n");
}

// Files above the size from which a file is edited in pieces (made tiny here) are previewed like
// any other: their diffs as the whole-file preview shows them, UTF-16 decoded, a long one cut
// with the window's note; the change counts are kept and Apply edits them.
TEST_F(MainWindowRunTest, PreviewShowsTheDiffOfAFileEditedInPieces) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "line " + std::to_string(i) + (i % 10 == 3 ? " old" : "") + "\n";
    }
    std::string longText;  // its diff passes the preview's limit for one file
    // Every line changes, and the text alone has 588,890 bytes, so its diff, with an old and a new
    // line for each, is about twice that.
    for (int i = 0; i < 40000; ++i) {
        longText += "old line " + std::to_string(i) + "\n";
    }
    const auto big = m_dir.Write("big.txt", text);
    const auto wide = m_dir.Write("wide.txt", Utf16Le(text));
    const auto longFile = m_dir.Write("long.txt", longText);
    MainWindow& window = OpenWith({big, wide, longFile});
    // These belong to the window's run settings, so they are set after it opens and before Preview
    // starts the work.
    Access::RunDefaults(window).chunkedFrom = 64;
    Access::RunDefaults(window).chunkSize = 4096;
    std::string newText = text;
    // "old" and "new" have the same length and "new" holds no "old", so searching again from the
    // replaced place finds the next match and the loop ends with npos.
    for (std::size_t at = 0; (at = newText.find("old", at)) != std::string::npos;) {
        newText.replace(at, 3, "new");
    }

    std::vector<std::string> diffs;
    Lines lines;
    wxTEST_DIALOG(
        {
            Click(window, ids::Preview);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        ExpectPreview(diffs, {}, wxID_OK), ExpectReport(lines));

    ASSERT_EQ(diffs.size(), 3u);
    // The expected text comes from the whole-file diff function, run on the complete old and new
    // texts. For wide.txt it gets the same ASCII texts, so only the path in its header may differ
    // from the diff of big.txt. AppendUnifiedDiff appends, hence the clear in between.
    std::string expected;
    diff::AppendUnifiedDiff(expected, big.string(), text, newText);
    EXPECT_EQ(diffs[0], expected);
    expected.clear();
    diff::AppendUnifiedDiff(expected, wide.string(), text, newText);
    EXPECT_EQ(diffs[1], expected) << "UTF-16 shows as its text";
    EXPECT_TRUE(diffs[2].starts_with("--- " + longFile.string() + "\n"));
    EXPECT_TRUE(diffs[2].find("\n-old line 1\n") < diffs[2].find("\n-old line 2\n"));
    EXPECT_TRUE(diffs[2].ends_with("\n(The rest of this file's differences is not shown.)\n"));
    // The closing note is added beyond the limit; the 100 bytes leave room for it.
    EXPECT_LE(diffs[2].size(), PreviewBuilder::kPerFileLimit + 100);
    // Apply edits them, in pieces, as the preview said.
    EXPECT_EQ(ReadFile(big), newText);
    EXPECT_EQ(ReadFile(wide), Utf16Le(newText));
    EXPECT_EQ(lines, (Lines{{big.string(), "Updated"},
                            {wide.string(), "Updated"},
                            {longFile.string(), "Updated"}}));
}

// The names run from f1499.txt down to f0.txt, so a report sorted by name would not match. Of the
// 1500 files, the 500 whose number divides by 3 are "Updated" and the other 1000 "Unchanged".
TEST_F(MainWindowRunTest, TheReportOfALargeRunListsEveryFileInListOrder) {
    // Every third file holds the search text; the list is in reverse order of the names.
    constexpr int kCount = 1500;
    std::vector<std::string> files;
    Lines expected;
    for (int i = kCount - 1; i >= 0; --i) {
        const bool match = i % 3 == 0;
        files.push_back(
            m_dir.Write("f" + std::to_string(i) + ".txt", match ? "old\n" : "other\n").string());
        // The expected path is the very string handed to the window, so the report must give it
        // back unaltered.
        expected.emplace_back(files.back(), match ? "Updated" : "Unchanged");
    }
    MainWindow& window = OpenWith(files);
    Lines lines;
    wxTEST_DIALOG(
        {
            Click(window, ids::Go);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        ExpectReport(lines));
    EXPECT_EQ(lines, expected);
}

TEST_F(MainWindowRunTest, PreviewCancelledChangesAndRecordsNothing) {
    const auto a = m_dir.Write("a.txt", "old\n");
    MainWindow& window = OpenWith({a});
    const std::vector<std::string> diffs = PreviewAndCancel(window);
    EXPECT_EQ(ReadFile(a), "old\n");
    EXPECT_FALSE(std::filesystem::exists(JournalDirectory()) &&
                 !std::filesystem::is_empty(JournalDirectory()));
    EXPECT_FALSE(window.GetMenuBar()->IsEnabled(ids::UndoLastRun));
    EXPECT_EQ(Get<wxButton>(window, ids::Go).GetLabel(), "&Go");
    EXPECT_EQ(StatusText(window, 2), "Ready");
}

// Preview edits on as many workers as the Jobs setting asks for, as Go does. Seen from outside:
// on workers a file is locked only once it is known to change, so a file locked by another
// program that would not change is not reported, where one job, locking each file it opens,
// shows its access error.
TEST_F(MainWindowRunTest, PreviewRunsOnTheWorkersOfTheJobsSetting) {
    const auto a = m_dir.Write("a.txt", "old\n");
    const auto locked = m_dir.Write("locked.txt", "nothing to change\n");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    MainWindow& window = OpenWith({a, locked});
    Access::Model(window).jobs = 2;
    const std::vector<std::string> diffs = PreviewAndCancel(window);
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_NE(diffs[0].find("+new"), std::string::npos);
    ::close(fd);
}

TEST_F(MainWindowRunTest, StopAndEscapeEndTheRunAfterTheCurrentFileAndTheReportSaysHowFar) {
    const std::vector<std::string> files = OldFiles(3000);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Stop");
        MainWindow& window = OpenWith(files);
        Lines lines;
        bool reported = false;
        wxTEST_DIALOG(
            {
                Click(window, ids::Go);
                EXPECT_EQ(Get<wxButton>(window, ids::Go).GetLabel(), "Sto&p");
                EXPECT_TRUE(Get<wxButton>(window, ids::Go).IsEnabled());
                EXPECT_TRUE(Get<wxGauge>(window, ids::Progress).IsShown());
                EXPECT_EQ(StatusText(window, 2), "Editing file 1 of 3,000");
                if (escape) {
                    EXPECT_TRUE(SendKey(FileTypes(window), WXK_ESCAPE));
                } else {
                    Click(window, ids::Go);
                }
                EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && reported; }));
            },
            ExpectReport(lines, &reported));

        EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(&window));
        ASSERT_LT(lines.size(), files.size()) << "the run ended early";
        // The report lists exactly the files done, each of them edited; none after them is.
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            const bool done = i < lines.size();
            if (done) {
                EXPECT_EQ(lines[i], (std::pair<std::string, std::string>{files[i], "Updated"}));
            }
            EXPECT_EQ(ReadFile(files[i]), done ? "new\n" : "old\n");
        }
        const std::string done = std::to_string(lines.size());
        EXPECT_EQ(StatusText(window, 1).utf8_string(), SummaryText(lines.size(), lines.size()) +
                                                           ", stopped after " + done +
                                                           " of 3,000 files");
        EXPECT_EQ(Get<wxButton>(window, ids::Go).GetLabel(), "&Go");
        EXPECT_FALSE(Get<wxGauge>(window, ids::Progress).IsShown());
        window.Destroy();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            testsupport::WriteFile(files[i], "old\n");
        }
    }
}

// Answers the access error of `path` with the preview's Stop pressed meanwhile.
class ExpectErrorAndStop : public wxExpectModalBase<wxMessageDialog, ExpectErrorAndStop> {
public:
    ExpectErrorAndStop(MainWindow& window, std::string path)
        : m_window(window), m_path(std::move(path)) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_TRUE(dlg->GetMessage().utf8_string().starts_with(AccessErrorText(m_path)));
        Click(m_window, ids::Go);
        return wxID_OK;
    }

private:
    MainWindow& m_window;
    std::string m_path;
};

// Presses Preview and, as the access error of `locked` is shown, Stop; returns once the preview
// has ended.
void PreviewStoppedAtTheErrorOf(MainWindow& window, const std::filesystem::path& locked) {
    wxTEST_DIALOG(
        {
            Click(window, ids::Preview);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
            PumpEvents();
        },
        ExpectErrorAndStop(window, locked.string()));
}

// A stop during a preview gives up the file edited in pieces that it is in (from a size made tiny
// here), with no dialog: the preview says how many files it did, that file not among them. On
// workers the file is edited by the thread that shows the errors, after the error of the file
// before it, during which Stop is pressed; the file after it, done meanwhile, is not counted
// either.
TEST_F(MainWindowRunTest, StopGivesUpAFileEditedInPiecesAndThePreviewSaysHowFar) {
    const auto locked = m_dir.Write("locked.txt", "old\n");
    const auto large = m_dir.Write("large.txt", testsupport::Repeat("an old line\n", 4000));
    const auto last = m_dir.Write("last.txt", "old\n");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    MainWindow& window = OpenWith({locked, large, last});
    Access::Model(window).jobs = 2;
    Access::RunDefaults(window).chunkedFrom = 64;
    Access::RunDefaults(window).chunkSize = 4096;
    PreviewStoppedAtTheErrorOf(window, locked);
    EXPECT_EQ(StatusText(window, 2), "Preview stopped after 1 of 3 files");
    ::close(fd);
}

// Stop pressed once every file is in hand, as the last file's error is shown, still ends the
// preview without its dialog.
TEST_F(MainWindowRunTest, StopAtThePreviewsLastFileStillShowsNoDialog) {
    const auto first = m_dir.Write("first.txt", "old\n");
    const auto locked = m_dir.Write("locked.txt", "old\n");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    MainWindow& window = OpenWith({first, locked});
    PreviewStoppedAtTheErrorOf(window, locked);
    EXPECT_EQ(StatusText(window, 2), "Preview stopped after 2 of 2 files");
    ::close(fd);
}

// Closing the window while a preview is made stops the preview: the window closes once the
// preview's worker has ended, with neither a message nor the preview, and saves its settings.
// Likewise when the close comes once the preview has ended, before its dialog opens.
TEST_F(MainWindowRunTest, ClosingDuringAPreviewStopsItAndClosesWithoutADialog) {
    const std::vector<std::string> files = OldFiles(3000);
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "once it has ended" : "while it runs");
        std::filesystem::remove(ConfigFile());
        MainWindow& window = OpenWith(files);
        const wxWeakRef<MainWindow> open(&window);
        // Every dialog shown meanwhile is a failure.
        GTestModalHook noDialog(__FILE__, __LINE__, __func__);
        Click(window, ids::Preview);
        ASSERT_TRUE(Access::Editing(window));
        if (ended) {
            // The preview's end is queued to the window; the close comes right after it.
            while (Access::EditWorkerRunning(window)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            window.CallAfter([&window] { window.Close(); });
        } else {
            EXPECT_FALSE(window.Close()) << "the window waits for the preview to stop";
            EXPECT_EQ(StatusText(window, 2), "Stopping the preview...");
        }
        EXPECT_TRUE(WaitFor([&] { return !open; }));
        EXPECT_TRUE(std::filesystem::exists(ConfigFile()));
        for (const std::string& file : files) {
            ASSERT_EQ(ReadFile(file), "old\n") << file;
        }
    }
}

TEST_F(MainWindowRunTest, UndoLastRunRestoresAndReportsAFileChangedSince) {
    const auto a = m_dir.Write("a.txt", "old a\n");
    const auto b = m_dir.Write("b.txt", "old b\n");
    MainWindow& window = OpenWith({a, b});
    wxMenuBar& menu = *window.GetMenuBar();
    EXPECT_FALSE(menu.IsEnabled(ids::UndoLastRun)) << "nothing to undo yet";
    EXPECT_EQ(menu.GetLabel(ids::UndoLastRun), "&Undo Last Run");
    FindControl<wxCheckBox>(window, ids::ShowReport).SetValue(false);
    Click(window, ids::Go);
    ASSERT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
    PumpEvents();
    ASSERT_EQ(ReadFile(a), "new a\n");
    m_dir.Write("b.txt", "changed by hand\n");

    const std::string label =
        "Undo " + CommandDisplayText(Access::Commands(window).front()) + " in 2 files";
    window.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(menu.IsEnabled(ids::UndoLastRun));
    EXPECT_EQ(menu.GetLabel(ids::UndoLastRun).utf8_string(), "&" + label)
        << "the label keeps its mnemonic";

    Lines lines;
    wxTEST_DIALOG(
        {
            SendMenuCommand(window, ids::UndoLastRun);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        ExpectMessageBox(label + "?\n\nEach file goes back to its content from before the run. A "
                                 "file changed since the run is left as it is.",
                         wxICON_QUESTION, wxID_YES),
        ExpectReport(lines));
    EXPECT_EQ(lines, (Lines{{a.string(), "Restored"}, {b.string(), "Changed since"}}));
    EXPECT_EQ(ReadFile(a), "old a\n");
    EXPECT_EQ(ReadFile(b), "changed by hand\n");
    EXPECT_EQ(StatusText(window, 1), "1 file restored");
    window.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(menu.IsEnabled(ids::UndoLastRun)) << "the only run is undone";
}

TEST_F(MainWindowRunTest, UndosReportListsEveryFileInTheRunsOrder) {
    // One worker: the run begins its rewrites, and so records its files, in list order.
    WriteConfig("Jobs=1\n");
    constexpr std::size_t kFiles = 3000;
    const std::vector<std::string> files = OldFiles(kFiles);
    MainWindow& window = OpenWith(files);
    FindControl<wxCheckBox>(window, ids::ShowReport).SetValue(false);
    Click(window, ids::Go);
    ASSERT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
    PumpEvents();
    Lines expected;
    std::size_t restored = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
        const bool byHand = i % 7 == 3;
        if (byHand) {
            testsupport::WriteFile(files[i], "by hand\n");
        }
        restored += byHand ? 0 : 1;
        expected.emplace_back(files[i], byHand ? "Changed since" : "Restored");
    }

    Lines lines;
    wxTEST_DIALOG(
        {
            SendMenuCommand(window, ids::UndoLastRun);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window) && !lines.empty(); }));
        },
        wxExpectModal<wxMessageDialog>(wxID_YES), ExpectReport(lines));
    EXPECT_TRUE(lines == expected) << "the report's lines differ";
    EXPECT_EQ(StatusText(window, 1).utf8_string(), std::to_string(restored) + " files restored");
    EXPECT_EQ(ReadFile(files[0]), "old\n");
    EXPECT_EQ(ReadFile(files[3]), "by hand\n");
}

// Rewrites a file half-way, then dies, as a killed program would.
ssize_t WriteHalfAndDie(int fd, const void* data, std::size_t size, off_t offset) {
    // Half of the data reaches the file. _exit then skips destructors and exit handlers, so the
    // journal gets no chance to finish its record. The status 42 tells the parent that the process
    // died here and not in some other way.
    static_cast<void>(::pwrite(fd, data, size / 2, offset));
    ::_exit(42);
}

TEST_F(MainWindowRunTest, AnInterruptedRunIsRecoveredAtStartWithAMessage) {
    // One line of 100,005 bytes. Adding "new " at its start moves all that follows, so the edit
    // has to rewrite the file and a half-done write leaves it damaged.
    const auto file = m_dir.Write("big.txt", std::string(100000, 'o') + " old\n");
    const std::string before = ReadFile(file);
    // A program that records its run in this test's journal and is killed in its rewrite.
    const pid_t child = ::fork();
    // The child has its own copy of the process, so the write function replaced below affects only
    // it. It must leave through _exit on every path: returning would run the rest of the test and
    // the fixture's clean-up a second time.
    if (child == 0) {
        journal::Settings settings;
        // The child inherits the environment, so this names the same directory in which the
        // parent's window later looks for interrupted runs.
        settings.directory = journal::DefaultDirectory();
        journal::Journal journal(settings);
        fileio::SetPwriteFunction(&WriteHalfAndDie);
        struct : EditRunSink {
            void AccessError(const std::string&, const std::string&) override {}
        } sink;
        RunOptions options;
        options.journal = &journal;
        // Normally this does not return, as the first write ends the process. If it does, the
        // status 0 below makes the parent's check fail.
        RunEdit({{EditKind::AddLineStart, "", "new ", {}}}, {file.string()}, sink, options);
        ::_exit(0);
    }
    int status = 0;
    // The child has to be gone before the window opens, since only then is its run an interrupted
    // one.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << "the child was not killed";
    // Makes sure there is damage to repair; otherwise the last check would pass without any
    // recovery.
    ASSERT_NE(ReadFile(file), before) << "the file is torn";

    // Open() is itself the code under test, because the message appears while the window starts.
    wxTEST_DIALOG(Open(), ExpectMessageBox("Brevanto was stopped during a run. 1 file it was "
                                           "rewriting has been recovered: it holds its "
                                           "content from before that run again.",
                                           wxICON_INFORMATION));
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(MainWindowRunTest, MenusShowTheirShortcutsAndQuitSavesTheSettings) {
    MainWindow& window = Open();
    FileTypes(window).SetValue("*.txt");
    wxMenuBar& menu = *window.GetMenuBar();
    // All elements of the list must have one type, so wxID_EXIT, an enumerator, is turned into an
    // int to give the same pair type as the others.
    for (const auto& [id, shortcut] :
         {std::pair{ids::DeleteSelectedFiles, "Delete"}, std::pair{ids::SelectAllFiles, "Ctrl+A"},
          std::pair{ids::HelpIndex, "F1"}, std::pair{int{wxID_EXIT}, "Ctrl+Q"},
          std::pair{ids::GoCommand, "Ctrl+Return"}}) {
        SCOPED_TRACE(shortcut);
        EXPECT_TRUE(menu.GetLabel(id).EndsWith(wxString("\t") + shortcut));
    }
    SendMenuCommand(window, wxID_EXIT);
    // Quitting only schedules the window's deletion, so the reference is still valid here, while
    // the settings are already in the file.
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(&window));
    EXPECT_NE(ReadFile(ConfigFile()).find("CurrentFilter=*.txt"), std::string::npos);
}

TEST_F(MainWindowRunTest, TheJournalsSettingsAreKeptAndSyncIsAMenuCheckItem) {
    // Written before the window opens, as the settings are read at start. The value 5000000000 is
    // above 4294967295 and would be cut if any step kept it in 32 bits.
    WriteConfig("RunsKept=7\nBytesKept=5000000000\nSyncRecords=1\n");
    MainWindow& window = Open();
    // A reference to the window's own settings, so the check after the menu event sees the changed
    // value.
    const Settings& model = Access::Model(window);
    EXPECT_EQ(model.runsKept, 7u);
    EXPECT_EQ(model.bytesKept, 5000000000u);
    window.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(window.GetMenuBar()->IsChecked(ids::SyncRecords));

    // A check item's event carries its new state in the int; 0 stands for unchecked. The event is
    // sent by hand, so the state has to be put in here.
    wxCommandEvent uncheck(wxEVT_MENU, ids::SyncRecords);
    uncheck.SetInt(0);
    window.HandleWindowEvent(uncheck);
    EXPECT_FALSE(model.syncRecords);
    EXPECT_TRUE(window.Close());
    const std::string saved = ReadFile(ConfigFile());
    EXPECT_NE(saved.find("RunsKept=7\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("BytesKept=5000000000\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("SyncRecords"), std::string::npos) << "off is the default: not written";
}

TEST_F(MainWindowRunTest, ARunThatCannotBeRecordedEditsNothingAndSaysWhy) {
    const auto a = m_dir.Write("a.txt", "old\n");
    // The state directory is a file: the journal cannot be made.
    const auto blocked = m_dir.Write("state", "");
    // Set before the window opens. The journal's path then leads through a regular file, for which
    // the system's answer is "Not a directory", the text expected in the message.
    setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    MainWindow& window = OpenWith({a});
    // The message is the only dialog expected, so a report after the refused run would fail the
    // test.
    wxTEST_DIALOG(
        {
            Click(window, ids::Go);
            EXPECT_TRUE(WaitFor([&] { return !Access::Editing(window); }));
            PumpEvents();
        },
        ExpectMessageBox("Cannot record the run in " + blocked.string() +
                         "/brevanto/runs: Not a directory\nNo file was changed."));
    EXPECT_EQ(ReadFile(a), "old\n");
}

}  // namespace
}  // namespace brevanto::test
