// SPDX-License-Identifier: MIT
#include "app/ResultsDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <span>

#include "app/DisplayText.h"
#include "app/Ids.h"
#include "app/Images.h"
#include "app/OpenFile.h"
#include "app/RowList.h"
#include "app/StatusImages.h"
#include "app/WindowLink.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace {

constexpr auto kFirstUndoStatus = static_cast<unsigned>(ReportStatus::Restored);
// The undo's statuses; an edit run's are the engine's own texts.
constexpr std::array<std::string_view, kReportStatusCount - kFirstUndoStatus> kUndoTexts = {
    "Restored", "Changed since", "Not restored"};

// The order of the summary's counts and of the filter's entries.
constexpr std::array<ReportStatus, kReportStatusCount> kSummaryOrder = {
    ReportStatus::Updated,      ReportStatus::Unchanged,  ReportStatus::NotFound,
    ReportStatus::ReadOnly,     ReportStatus::Binary,     ReportStatus::Restored,
    ReportStatus::ChangedSince, ReportStatus::NotRestored};

using StatusCounts = std::array<std::size_t, kReportStatusCount>;

StatusCounts CountStatuses(const std::vector<ReportLine>& lines) {
    StatusCounts counts{};
    for (const ReportLine& line : lines) {
        const auto code = static_cast<unsigned>(line.status);
        if (code < kReportStatusCount) {
            ++counts[code];
        }
    }
    return counts;
}

std::string SummaryOfCounts(const StatusCounts& counts) {
    std::string summary;
    for (const ReportStatus status : kSummaryOrder) {
        const std::size_t count = counts[static_cast<unsigned>(status)];
        if (count == 0) {
            continue;
        }
        if (!summary.empty()) {
            summary += ", ";
        }
        summary += GroupedCount(count);
        summary += ' ';
        for (const char c : ReportStatusText(status)) {
            summary += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return summary;
}

// How long the filter looks for its lines at a time, and how many between two looks at the clock.
constexpr std::chrono::milliseconds kFindTime{10};
constexpr std::size_t kFindCheck = 4096;

#ifdef __WXGTK__
// Text for the clipboard kept as the UTF-8 bytes it was made as: a wxTextDataObject holds a
// wxString, whose making from a million lines alone would hold up the window, and converts it
// again each time it is pasted. GTK's Unicode text format is UTF-8; other ports' is UTF-16, where
// this class has no place.
class Utf8TextData : public wxDataObjectSimple {
public:
    explicit Utf8TextData(std::string text)
        : wxDataObjectSimple(wxDF_UNICODETEXT), m_text(std::move(text)) {}

    size_t GetDataSize() const override { return m_text.size(); }
    bool GetDataHere(void* buffer) const override {
        std::memcpy(buffer, m_text.data(), m_text.size());
        return true;
    }
    bool SetData(size_t length, const void* buffer) override {
        m_text.assign(static_cast<const char*>(buffer), length);
        return true;
    }

private:
    std::string m_text;
};
#endif

// The clipboard's object for `text`, UTF-8.
wxDataObject* ClipboardText(std::string text) {
#ifdef __WXGTK__
    return new Utf8TextData(std::move(text));
#else
    return new wxTextDataObject(wxString::FromUTF8(text));
#endif
}

}  // namespace

std::string_view ReportStatusText(ReportStatus status) {
    const auto code = static_cast<unsigned>(status);
    if (code < kFirstUndoStatus) {
        return FileStatusText(static_cast<FileStatus>(code));
    }
    return code < kReportStatusCount ? kUndoTexts[code - kFirstUndoStatus] : std::string_view();
}

Report EditRunReport(std::vector<std::string> files, const std::vector<FileStatus>& statuses,
                     std::size_t commandCount) {
    Report report;
    if (commandCount == 0) {
        return report;
    }
    const std::size_t done = std::min(files.size(), statuses.size() / commandCount);
    report.lines.reserve(done);
    for (std::size_t i = 0; i < done; ++i) {
        const auto own =
            std::span<const FileStatus>(statuses).subspan(i * commandCount, commandCount);
        const FileStatus status = commandCount == 1 ? own.front() : CombineStatuses(own);
        // Codes past Binary are no outcome the report knows: no text, no image.
        static_assert(kLastFileStatus == static_cast<FileStatus>(ReportStatus::Binary));
        const auto code = static_cast<unsigned>(status);
        report.lines.push_back(
            {static_cast<ReportStatus>(
                 code <= static_cast<unsigned>(ReportStatus::Binary) ? code : kReportStatusCount),
             std::move(files[i])});
    }
    return report;
}

Report UndoRunReport(std::vector<journal::UndoFile> files) {
    Report report;
    report.lines.reserve(files.size());
    for (journal::UndoFile& file : files) {
        ReportStatus status = ReportStatus::Restored;
        if (file.outcome == journal::UndoFile::Outcome::ChangedSince) {
            status = ReportStatus::ChangedSince;
        } else if (file.outcome == journal::UndoFile::Outcome::Failed) {
            status = ReportStatus::NotRestored;
            report.notes.push_back("cannot restore " + file.path + ": " + file.message);
        }
        report.lines.push_back({status, std::move(file.path)});
    }
    return report;
}

std::string ReportSummary(const std::vector<ReportLine>& lines) {
    return SummaryOfCounts(CountStatuses(lines));
}

std::string ReportText(const std::vector<ReportLine>& lines, const LinePick& pick,
                       const std::stop_token& stop) {
    std::string text;
    std::size_t done = 0;
    const auto add = [&](const ReportLine& line) {
        text += ReportStatusText(line.status);
        text += '\t';
        AppendDisplayUtf8(text, line.path);
        text += '\n';
        return ++done % kFindCheck != 0 || !stop.stop_requested();
    };
    if (pick.rows) {
        for (const std::size_t row : *pick.rows) {
            if (row < lines.size() && !add(lines[row])) {
                return {};
            }
        }
        return text;
    }
    // The size of the whole, so that the text grows only once: with a million lines, each
    // reallocation would copy tens of megabytes.
    std::size_t size = 0;
    for (const ReportLine& line : lines) {
        if (!pick.only || line.status == *pick.only) {
            size += ReportStatusText(line.status).size() + line.path.size() + 2;
        }
    }
    text.reserve(size);
    for (const ReportLine& line : lines) {
        if ((!pick.only || line.status == *pick.only) && !add(line)) {
            return {};
        }
    }
    return text;
}

// A virtual list: lines are produced when they are drawn, so a report over many thousands of
// files opens at once.
class ResultsList : public RowList {
public:
    ResultsList(wxWindow* parent, const ResultsDialog& report)
        : RowList(parent, ids::ResultsList, wxDefaultSize, wxDV_MULTIPLE | wxBORDER_SUNKEN),
          m_report(report),
          m_images(StatusImages()) {}

    // The file name and status columns, `statusWidth` wide each until the list is sized; every
    // line one line high.
    void AppendColumns(int statusWidth) {
        AppendIconTextColumn("File Name", 0, wxDATAVIEW_CELL_INERT, statusWidth, wxALIGN_LEFT,
                             wxDATAVIEW_COL_RESIZABLE);
        AppendTextColumn("Status", 1, wxDATAVIEW_CELL_INERT, statusWidth, wxALIGN_LEFT,
                         wxDATAVIEW_COL_RESIZABLE);
        FixRowHeight();
    }

    // The image of list line `row`: its status, or -1 for none.
    int RowImage(long row) const {
        const auto code = static_cast<unsigned>(m_report.Line(row).status);
        return code < kReportStatusCount && code < m_images.size() ? static_cast<int>(code) : -1;
    }

protected:
    wxVariant CellValue(long row, unsigned column) const override {
        const ReportLine& line = m_report.Line(row);
        if (column == 1) {
            return DisplayText(ReportStatusText(line.status));
        }
        const int image = RowImage(row);
        wxVariant value;
        value << wxDataViewIconText(
            DisplayText(line.path),
            image >= 0 ? m_images[static_cast<std::size_t>(image)] : wxBitmapBundle());
        return value;
    }

private:
    const ResultsDialog& m_report;
    wxVector<wxBitmapBundle> m_images;  // indexed by ReportStatus
};

int ResultsDialog::LineImage(long item) const {
    return m_listCtrl->RowImage(item);
}

ResultsDialog::ResultsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Results", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      m_open([this](const std::filesystem::path& path) { OpenOrSayWhy(this, path); }) {
    SetIcons(AppIcons());
    const int gap = ConvertDialogToPixels(wxSize(4, 4)).x;
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxBoxSizer(wxHORIZONTAL);
    heading->Add(new wxStaticBitmap(this, wxID_ANY, SvgImage("brevanto", wxSize(32, 32))),
                 wxSizerFlags().CenterVertical());
    auto* title = new wxStaticText(this, wxID_ANY, "Results");
    title->SetFont(title->GetFont().Bold().Larger());
    heading->Add(title, wxSizerFlags().CenterVertical().Border(wxLEFT, gap));
    top->Add(heading, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, gap));

    m_summary = new wxStaticText(this, ids::ResultsSummary, wxString());
    top->Add(m_summary, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));

    auto* filterRow = new wxBoxSizer(wxHORIZONTAL);
    filterRow->Add(new wxStaticText(this, wxID_ANY, "&Show:"), wxSizerFlags().CenterVertical());
    m_filter = new wxChoice(this, ids::ResultsFilter);
    filterRow->Add(m_filter, wxSizerFlags().CenterVertical().Border(wxLEFT, gap));
    top->Add(filterRow, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, gap));

    m_listCtrl = new ResultsList(this, *this);
    m_listCtrl->SetMinSize(ConvertDialogToPixels(wxSize(253, 162)));
    top->Add(m_listCtrl, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxTOP, gap));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ids::ResultsOpen, "&Open"));
    buttons->Add(new wxButton(this, ids::ResultsOpenFolder, "Open Containing &Folder"),
                 wxSizerFlags().Border(wxLEFT, gap));
    buttons->Add(new wxButton(this, ids::ResultsCopy, "&Copy"), wxSizerFlags().Border(wxLEFT, gap));
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, wxSizerFlags().Border(wxLEFT, gap));
    top->Add(buttons, wxSizerFlags().Expand().Border(wxALL, gap));

    // Wide enough for the longest status text, so the column is never cut; the file name takes
    // the rest.
    int statusWidth = 0;
    for (unsigned code = 0; code < kReportStatusCount; ++code) {
        const wxString text = DisplayText(ReportStatusText(static_cast<ReportStatus>(code)));
        statusWidth = std::max(statusWidth, m_listCtrl->GetTextExtent(text).x);
    }
    statusWidth += FromDIP(24);
    m_listCtrl->AppendColumns(statusWidth);
    m_listCtrl->Bind(wxEVT_SIZE, [this, statusWidth](wxSizeEvent& event) {
        const int clientWidth = m_listCtrl->GetClientSize().x;
        m_listCtrl->GetColumn(1)->SetWidth(statusWidth);
        m_listCtrl->GetColumn(0)->SetWidth(std::max(clientWidth - statusWidth, statusWidth));
        event.Skip();
    });

    SetSizerAndFit(top);
    // Today's size is the least; larger and maximised are the user's choice.
    SetMinSize(GetSize());
    CentreOnScreen();
    m_listCtrl->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &ResultsDialog::OnCharHook, this);
    m_listCtrl->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
                     [this](wxDataViewEvent&) { OpenSelected(false); });
    m_listCtrl->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent&) {
        wxContextMenuEvent event(wxEVT_CONTEXT_MENU, m_listCtrl->GetId());
        OnContextMenu(event);
    });
    m_listCtrl->Bind(wxEVT_CONTEXT_MENU, &ResultsDialog::OnContextMenu, this);
    m_filter->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyFilter(); });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        if (m_only && m_looked < m_report.lines.size()) {
            FindShownLines(-1);
            if (m_looked < m_report.lines.size()) {
                event.RequestMore();
            }
        }
    });
    // The buttons and the context menu's items share their ids.
    const auto bindCommand = [this](int id, const std::function<void()>& action) {
        Bind(
            wxEVT_BUTTON, [action](wxCommandEvent&) { action(); }, id);
        Bind(
            wxEVT_MENU, [action](wxCommandEvent&) { action(); }, id);
    };
    bindCommand(ids::ResultsOpen, [this] { OpenSelected(false); });
    bindCommand(ids::ResultsOpenFolder, [this] { OpenSelected(true); });
    bindCommand(ids::ResultsCopy, [this] { CopyToClipboard(); });
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(m_listCtrl->HasSelectedRows()); },
        ids::ResultsOpen, ids::ResultsOpenFolder);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(ShownCount() != 0); },
        ids::ResultsCopy);
    SetReport({});
}

ResultsDialog::~ResultsDialog() {
    StopCopy();
}

void ResultsDialog::SetReport(Report report) {
    StopCopy();
    m_report = std::move(report);
    m_counts = CountStatuses(m_report.lines);
    wxString summary = DisplayText(SummaryOfCounts(m_counts));
    if (m_report.lines.empty()) {
        summary = "No files";
    }
    for (const std::string& note : m_report.notes) {
        summary += '\n';
        summary += DisplayText(note);
    }
    m_summary->SetLabel(summary);

    // All, then each status the report holds.
    m_filterChoices.clear();
    m_filter->Clear();
    m_filter->Append("All");
    for (const ReportStatus status : kSummaryOrder) {
        if (m_counts[static_cast<unsigned>(status)] != 0) {
            m_filterChoices.push_back(status);
            m_filter->Append(DisplayText(ReportStatusText(status)));
        }
    }
    m_filter->SetSelection(0);
    ApplyFilter();
    Layout();
}

Report ResultsDialog::TakeReport() {
    StopCopy();
    Report report = std::move(m_report);
    m_report = {};
    m_counts = {};
    m_shown = {};
    m_looked = 0;
    return report;
}

void ResultsDialog::SetResults(const std::vector<std::string>& files,
                               const std::vector<FileStatus>& statuses) {
    SetReport(EditRunReport(
        files, statuses,
        files.empty() ? 1 : std::max<std::size_t>(1, statuses.size() / files.size())));
}

void ResultsDialog::SetOpener(std::function<void(const std::filesystem::path&)> opener) {
    m_open = std::move(opener);
}

RowList& ResultsDialog::List() {
    return *m_listCtrl;
}

const ReportLine& ResultsDialog::Line(long item) const {
    static const ReportLine kNone{static_cast<ReportStatus>(kReportStatusCount), {}};
    const std::optional<std::size_t> index = LineIndex(item);
    return index ? m_report.lines[*index] : kNone;
}

std::optional<std::size_t> ResultsDialog::LineIndex(long item) const {
    const auto index = static_cast<std::size_t>(item);
    if (item < 0 || index >= ShownCount()) {
        return std::nullopt;
    }
    if (!m_only) {
        return index;
    }
    FindShownLines(item);
    return m_shown[index];
}

std::size_t ResultsDialog::ShownCount() const {
    return m_only ? m_counts[static_cast<unsigned>(*m_only)] : m_report.lines.size();
}

void ResultsDialog::FindShownLines(long item) const {
    const auto wanted = static_cast<std::size_t>(item);
    const auto deadline = std::chrono::steady_clock::now() + kFindTime;
    const std::vector<ReportLine>& lines = m_report.lines;
    while (m_looked < lines.size() && (item < 0 || m_shown.size() <= wanted)) {
        const std::size_t end = std::min(lines.size(), m_looked + kFindCheck);
        for (; m_looked < end; ++m_looked) {
            if (lines[m_looked].status == *m_only) {
                m_shown.push_back(m_looked);
            }
        }
        if (item < 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
}

void ResultsDialog::ApplyFilter() {
    const int choice = m_filter->GetSelection();
    m_only.reset();
    if (choice > 0 && static_cast<std::size_t>(choice) <= m_filterChoices.size()) {
        m_only = m_filterChoices[choice - 1];
    }
    // Its lines are found from the top as they are needed, and at idle time (the list is told
    // of its rows in slices meanwhile): one pass over a million lines would hold up the window.
    m_shown.clear();
    m_shown.reserve(m_only ? ShownCount() : 0);
    m_looked = 0;
    // The old selection's line numbers mean other lines now: nothing stays selected.
    m_listCtrl->ShowRowsAfresh(ShownCount());
}

std::vector<long> ResultsDialog::SelectedItems() const {
    return m_listCtrl->SelectedRows();
}

void ResultsDialog::OpenSelected(bool folder) {
    const std::vector<long> items = SelectedItems();
    if (items.empty() || !m_open) {
        return;
    }
    // The first selected line: a report of thousands must not start thousands of programs.
    std::filesystem::path path(Line(items.front()).path);
    if (folder) {
        path = ContainingFolder(path);
    }
    m_open(path);
}

void ResultsDialog::CopyToClipboard() {
    if (ShownCount() == 0) {
        return;
    }
    LinePick pick;
    pick.only = m_only;
    // With every line selected, the lines the list shows: collecting a million selected rows
    // from the view alone would hold up the window.
    if (m_listCtrl->HasSelectedRows() && m_listCtrl->SelectedRowCount() != m_listCtrl->RowCount()) {
        std::vector<std::size_t>& rows = pick.rows.emplace();
        for (const long item : SelectedItems()) {
            if (const std::optional<std::size_t> index = LineIndex(item)) {
                rows.push_back(*index);
            }
        }
    }
    // The text is made on a worker; a copy still under way gives way to this one.
    const unsigned copy = ++m_copies;
    m_copyPending = true;
    m_copier = std::jthread([this, copy, pick = std::move(pick)](const std::stop_token& stop) {
        std::string text = ReportText(m_report.lines, pick, stop);
        if (!stop.stop_requested()) {
            CallAfterMoved(*this, [this, copy, text = std::move(text)]() mutable {
                CopyMade(copy, std::move(text));
            });
        }
    });
}

void ResultsDialog::CopyMade(unsigned copy, std::string text) {
    if (copy != m_copies || !m_copyPending) {
        return;  // a later copy, or other lines, have taken its place
    }
    m_copyPending = false;
    wxClipboardLocker locker;
    if (!text.empty() && !!locker) {
        wxTheClipboard->SetData(ClipboardText(std::move(text)));
    }
}

void ResultsDialog::StopCopy() {
    m_copier = {};  // asks the worker to stop and waits for it
    m_copyPending = false;
}

void ResultsDialog::OnContextMenu(wxContextMenuEvent& /*event*/) {
    wxMenu menu;
    menu.Append(ids::ResultsOpen, "&Open");
    menu.Append(ids::ResultsOpenFolder, "Open Containing &Folder");
    menu.AppendSeparator();
    menu.Append(ids::ResultsCopy, "&Copy\tCtrl+C");
    const bool selected = m_listCtrl->HasSelectedRows();
    menu.Enable(ids::ResultsOpen, selected);
    menu.Enable(ids::ResultsOpenFolder, selected);
    PopupMenu(&menu);
}

void ResultsDialog::OnCharHook(wxKeyEvent& event) {
    // Enter and Escape close the report from anywhere in it; in the list Enter would otherwise
    // open the selected file.
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
        case WXK_ESCAPE:
            EndDialog(wxID_OK);
            break;
        case 'C':
            if (event.GetModifiers() == wxMOD_CONTROL) {
                CopyToClipboard();
                break;
            }
            event.Skip();
            break;
        default:
            event.Skip();
    }
}

}  // namespace brevanto
