#include "app/ResultsDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <span>

#include "app/DisplayText.h"
#include "app/Ids.h"
#include "app/Images.h"
#include "app/OpenFile.h"
#include "app/StatusImages.h"
#include "engine/EditRun.h"

namespace brevanto {

namespace {

constexpr int kStatusColumnWidth = 75;
constexpr auto kLastStatusCode = static_cast<unsigned>(kLastFileStatus);

}  // namespace

// A virtual list: lines are produced when they are drawn, so a report over many thousands of
// files opens at once.
class ResultsList : public wxListCtrl {
public:
    ResultsList(wxWindow* parent, const ResultsDialog& report)
        : wxListCtrl(parent, ids::ResultsList, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
          m_report(report) {}

    // Takes the statuses to show, one a line.
    void SetLines(std::vector<FileStatus> lineStatus) {
        m_lineStatus = std::move(lineStatus);
        SetItemCount(static_cast<long>(m_lineStatus.size()));
        Refresh();
    }

protected:
    wxString OnGetItemText(long item, long column) const override {
        const auto line = static_cast<std::size_t>(item);
        if (line >= m_lineStatus.size()) {
            return {};
        }
        if (column == 0) {
            return DisplayText(m_report.File(line));
        }
        return DisplayText(FileStatusText(m_lineStatus[line]));
    }

    int OnGetItemImage(long item) const override {
        const auto line = static_cast<std::size_t>(item);
        if (line >= m_lineStatus.size()) {
            return -1;
        }
        const auto code = static_cast<unsigned>(m_lineStatus[line]);
        return code <= kLastStatusCode ? static_cast<int>(code) : -1;
    }

    int OnGetItemColumnImage(long item, long column) const override {
        return column == 0 ? OnGetItemImage(item) : -1;
    }

private:
    const ResultsDialog& m_report;
    std::vector<FileStatus> m_lineStatus;
};

ResultsDialog::ResultsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Brevanto - Results", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_open(OpenInDefaultApplication) {
    SetIcons(AppIcons());
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxBoxSizer(wxHORIZONTAL);
    const wxSize iconSize = ConvertDialogToPixels(wxSize(20, 20));
    heading->Add(new wxStaticBitmap(this, wxID_ANY, SvgImage("brevanto", wxSize(32, 32))),
                 wxSizerFlags().CenterVertical());
    heading->SetMinSize(wxSize(-1, iconSize.y));
    heading->Add(
        new wxStaticText(this, wxID_ANY, "Brevanto - Reports"),
        wxSizerFlags().CenterVertical().Border(wxLEFT, ConvertDialogToPixels(wxSize(5, 0)).x));
    top->Add(heading, wxSizerFlags().Border(wxLEFT | wxTOP, ConvertDialogToPixels(wxSize(4, 4)).x));

    auto* results = new wxStaticBoxSizer(wxVERTICAL, this, "Results...");
    m_listCtrl = new ResultsList(results->GetStaticBox(), *this);
    m_listCtrl->SetMinSize(ConvertDialogToPixels(wxSize(253, 162)));
    m_listCtrl->SetSmallImages(StatusImages());
    results->Add(m_listCtrl,
                 wxSizerFlags(1).Expand().Border(wxALL, ConvertDialogToPixels(wxSize(3, 3)).x));
    top->Add(results, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxTOP,
                                                      ConvertDialogToPixels(wxSize(6, 3)).x));

    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    top->Add(ok, wxSizerFlags().Right().Border(wxALL, ConvertDialogToPixels(wxSize(5, 4)).x));

    SetSizerAndFit(top);
    // A fixed size, like the rest of the program's windows.
    SetSizeHints(GetSize(), GetSize());

    // The status column is 75 pixels unless the desktop's font needs more for its longest text.
    int statusWidth = kStatusColumnWidth;
    for (unsigned code = 0; code <= kLastStatusCode; ++code) {
        const wxString text = DisplayText(FileStatusText(static_cast<FileStatus>(code)));
        statusWidth = std::max(statusWidth, m_listCtrl->GetTextExtent(text).x + 16);
    }
    const int clientWidth = m_listCtrl->GetClientSize().x;
    m_listCtrl->AppendColumn("File Name", wxLIST_FORMAT_LEFT,
                             std::max(clientWidth - statusWidth, statusWidth));
    m_listCtrl->AppendColumn("Status", wxLIST_FORMAT_LEFT, statusWidth);
    CentreOnScreen();
    m_listCtrl->SetFocus();

    Bind(wxEVT_CHAR_HOOK, &ResultsDialog::OnCharHook, this);
    m_listCtrl->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ResultsDialog::OnItemActivated, this);
}

void ResultsDialog::SetResults(std::vector<std::string> files, std::vector<FileStatus> statuses) {
    m_files = std::move(files);
    // One line per file. With one command a line shows that command's code as it is; with
    // several it shows the combined outcome of the file.
    const std::size_t fileCount = m_files.size();
    std::vector<FileStatus> lineStatus(fileCount, static_cast<FileStatus>(kLastStatusCode + 1));
    for (std::size_t i = 0; i < fileCount; ++i) {
        if (statuses.size() <= fileCount) {
            if (i < statuses.size()) {
                lineStatus[i] = statuses[i];
            }
        } else {
            const std::size_t commandCount = statuses.size() / fileCount;
            lineStatus[i] = CombineStatuses(
                std::span<const FileStatus>(statuses).subspan(i * commandCount, commandCount));
        }
    }
    m_listCtrl->SetLines(std::move(lineStatus));
}

void ResultsDialog::SetOpener(std::function<void(const std::filesystem::path&)> opener) {
    m_open = std::move(opener);
}

wxListCtrl& ResultsDialog::List() {
    return *m_listCtrl;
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
        default:
            event.Skip();
    }
}

void ResultsDialog::OnItemActivated(wxListEvent& /*event*/) {
    const long item = m_listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item < 0 || static_cast<std::size_t>(item) >= m_files.size() || !m_open) {
        return;
    }
    m_open(std::filesystem::path(m_files[static_cast<std::size_t>(item)]));
}

}  // namespace brevanto
