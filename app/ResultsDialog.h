// SPDX-License-Identifier: MIT
// The results report: one line per file with what happened to it, for an edit run or an undo.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileStatus.h"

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

// "31 updated, 600 unchanged, 2 not found": the number of lines of each status present, in the
// order Updated, Unchanged, Not found, Read only, Binary, Restored, Changed since, Not restored.
std::string ReportSummary(const std::vector<ReportLine>& lines);

class ResultsDialog : public wxDialog {
public:
    // With no parent the dialog is owned by the application's top window.
    explicit ResultsDialog(wxWindow* parent = nullptr);

    // Shows `report`. Its lines are counted now and told to the list in slices at idle time,
    // so that a report of a million files opens at once.
    void SetReport(Report report);
    // The report shown, which the dialog no longer holds: for its owner to free off the
    // window's thread once the dialog has closed.
    Report TakeReport();

    // The report of a run that did every file: SetReport(EditRunReport(...)) with as many
    // commands as there are statuses per file.
    void SetResults(const std::vector<std::string>& files, const std::vector<FileStatus>& statuses);

    // What Open (and a double-click) does with a line's file; OpenInDefaultApplication unless
    // replaced. Open Containing Folder hands it the file's folder.
    void SetOpener(std::function<void(const std::filesystem::path&)> opener);

    RowList& List();

    // The report line shown as list line `item` under the current filter.
    const ReportLine& Line(long item) const;
    // The status image list line `item` shows (its index in StatusImages()), or -1.
    int LineImage(long item) const;

    // The lines shown, as STATUS<TAB>PATH lines: the selected ones, or all when none is.
    wxString CopyText() const;

private:
    void ApplyFilter();
    // The number of report lines the list shows under the current filter.
    std::size_t ShownCount() const;
    // The list lines that are selected.
    std::vector<long> SelectedItems() const;
    void OpenSelected(bool folder);
    void CopyToClipboard();

    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    Report m_report;
    std::vector<ReportStatus> m_filterChoices;  // the statuses of the filter's entries after All
    bool m_showAll = true;                      // the filter is All: list line i is report line i
    std::vector<std::size_t> m_shown;           // else the report lines the list shows, in order
    ResultsList* m_listCtrl = nullptr;
    wxStaticText* m_summary = nullptr;
    wxChoice* m_filter = nullptr;
    std::function<void(const std::filesystem::path&)> m_open;
};

}  // namespace brevanto
