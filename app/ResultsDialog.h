// SPDX-License-Identifier: MIT
// The results report: one line per file with what happened to it, for an edit run or an undo.
#pragma once

#include <wx/dialog.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/FileStatus.h"
#include "engine/Journal.h"

class wxChoice;
class wxContextMenuEvent;
class wxStaticText;

namespace brevanto {

class ResultsList;
class RowList;

// What happened to one file. The first five are an edit run's outcomes, numbered as FileStatus;
// the others an undo's.
enum class ReportStatus : unsigned {
    Unchanged = 0,
    Updated = 1,
    NotFound = 2,
    ReadOnly = 3,
    Binary = 4,
    Restored = 5,      // put back as it was before the run
    ChangedSince = 6,  // changed since the run, so left as it is
    NotRestored = 7,   // could not be put back
};
inline constexpr unsigned kReportStatusCount = 8;

// "Unchanged", "Updated", "Not found", "Read only", "Binary", "Restored", "Changed since",
// "Not restored".
std::string_view ReportStatusText(ReportStatus status);

struct ReportLine {
    ReportStatus status = ReportStatus::Unchanged;
    std::string path;  // as the run listed it
};

struct Report {
    std::vector<ReportLine> lines;
    // Shown under the summary, one a line: how far a stopped run got, say.
    std::vector<std::string> notes;
};

// The report of an edit run: its files in list order and its statuses, `commandCount` per file,
// file-major (every command of the first file first). With one command each line shows its
// status as it is; with several, the file's combined outcome. Files without statuses (a run
// stopped before them) are left out. The paths are moved into the lines: for a million files,
// make it on a worker.
Report EditRunReport(std::vector<std::string> files, const std::vector<FileStatus>& statuses,
                     std::size_t commandCount);

// The report of an undo: its files in the order the undo gives them, Restored, Changed since or
// Not restored, with a note for each file that could not be restored. Like EditRunReport, made
// on a worker for a million files.
Report UndoRunReport(std::vector<journal::UndoFile> files);

// "31 updated, 600 unchanged, 2 not found": the number of lines of each status present, in the
// order Updated, Unchanged, Not found, Read only, Binary, Restored, Changed since, Not restored.
std::string ReportSummary(const std::vector<ReportLine>& lines);

// The lines Copy takes from a report: those numbered in `rows`, in that order; else every line
// of the status `only`; else every line.
struct LinePick {
    std::optional<std::vector<std::size_t>> rows;
    std::optional<ReportStatus> only;
};

// The picked lines as Copy puts them on the clipboard: a STATUS<TAB>PATH line for each, as UTF-8
// in which bytes that are not UTF-8 show as U+FFFD, as on the screen. Empty once `stop` is
// requested.
std::string ReportText(const std::vector<ReportLine>& lines, const LinePick& pick,
                       const std::stop_token& stop = {});

class ResultsDialog : public wxDialog {
public:
    // With no parent the dialog is owned by the application's top window.
    explicit ResultsDialog(wxWindow* parent = nullptr);
    ~ResultsDialog() override;

    // Shows `report`. Its lines are counted now and told to the list in slices at idle time,
    // so that a report of a million files opens at once.
    void SetReport(Report report);
    // The report shown, which the dialog no longer holds: for its owner to free off the
    // window's thread once the dialog has closed.
    Report TakeReport();

    // The report of a run that did every file: SetReport(EditRunReport(...)) with as many
    // commands as there are statuses per file.
    void SetResults(const std::vector<std::string>& files, const std::vector<FileStatus>& statuses);

    // What Open (and a double-click) does with a line's file; OpenOrSayWhy unless replaced. Open
    // Containing Folder hands it the file's folder.
    void SetOpener(std::function<void(const std::filesystem::path&)> opener);

    RowList& List();

    // The report line shown as list line `item` under the current filter.
    const ReportLine& Line(long item) const;
    // The status image list line `item` shows (its index in StatusImages()), or -1.
    int LineImage(long item) const;

    // True while Copy is making its text, on a worker: the clipboard holds it once this is false.
    bool CopyPending() const { return m_copyPending; }

private:
    void ApplyFilter();
    // The number of report lines the list shows under the current filter.
    std::size_t ShownCount() const;
    // The report line that list line `item` shows, or none.
    std::optional<std::size_t> LineIndex(long item) const;
    // Under a filter: finds the report lines it shows (m_shown) through list line `item` at
    // least, or for a slice of time when `item` is -1.
    void FindShownLines(long item) const;
    // The list lines that are selected.
    std::vector<long> SelectedItems() const;
    void OpenSelected(bool folder);
    // Copy: the selected lines, or all the list shows when none is (or all are), made into text
    // on a worker and put on the clipboard once made.
    void CopyToClipboard();
    void CopyMade(unsigned copy, std::string text);
    // A copy under way is dropped: the report's lines are about to change.
    void StopCopy();

    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    Report m_report;
    std::array<std::size_t, kReportStatusCount> m_counts{};  // the report's lines of each status
    std::vector<ReportStatus> m_filterChoices;  // the statuses of the filter's entries after All
    std::optional<ReportStatus> m_only;         // the status the filter shows; none for All
    // Under a filter, the report lines it shows, in order, as far as they have been found: at
    // idle time and as the list asks for lines, so that a filter over a million lines lists its
    // first lines at once. The count shown is known from m_counts all along.
    mutable std::vector<std::size_t> m_shown;
    mutable std::size_t m_looked = 0;  // the report lines looked at for m_shown
    unsigned m_copies = 0;             // the number of the latest copy
    bool m_copyPending = false;
    // Reads m_report's lines: stopped and joined before they change or go.
    std::jthread m_copier;
    ResultsList* m_listCtrl = nullptr;
    wxStaticText* m_summary = nullptr;
    wxChoice* m_filter = nullptr;
    std::function<void(const std::filesystem::path&)> m_open;
};

}  // namespace brevanto
