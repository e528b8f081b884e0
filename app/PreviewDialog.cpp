// SPDX-License-Identifier: MIT
#include "app/PreviewDialog.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/CollectTexts.h"
#include "app/DisplayText.h"
#include "app/Ids.h"
#include "app/Images.h"
#include "app/WindowLink.h"
#include "engine/UnifiedDiff.h"

namespace brevanto {

namespace {

// The indicators that mark the changed part of a removed and of an added line, and the mark
// that ends a line the view shows in part.
constexpr int kRemovedPart = 8;
constexpr int kAddedPart = 9;
constexpr int kLineGoesOn = 10;

// What the view shows of a line's body at the most: the view lays out a whole line each time it
// draws it, which for a line of some hundred kilobytes takes a tenth of a second and more.
constexpr std::size_t kShownLineBytes = 4000;

// A cut diff ends at a line's end, so the leading newline sets the note off by a blank line.
constexpr const char* kCutNote = "\n(The rest of this file's differences is not shown.)\n";
constexpr const char* kNotKeptNote =
    "(This file's differences are not shown: the preview holds as much as it keeps.)\n";

// The diff's look: the lexer's own styles for a unified diff, in colours that suit a light or a
// dark theme.
void StyleDiffView(wxStyledTextCtrl& view) {
    const bool dark = wxSystemSettings::GetAppearance().IsDark();
    const wxFont mono(wxFontInfo(view.GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
    view.StyleSetFont(wxSTC_STYLE_DEFAULT, mono);
    view.StyleSetForeground(wxSTC_STYLE_DEFAULT,
                            wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    view.StyleSetBackground(wxSTC_STYLE_DEFAULT, wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    view.StyleClearAll();
    view.SetLexer(wxSTC_LEX_DIFF);
    const wxColour removed = dark ? wxColour(0x5a, 0x1e, 0x1e) : wxColour(0xff, 0xe6, 0xe6);
    const wxColour added = dark ? wxColour(0x1e, 0x4a, 0x1e) : wxColour(0xe6, 0xff, 0xe6);
    view.StyleSetBackground(wxSTC_DIFF_DELETED, removed);
    view.StyleSetEOLFilled(wxSTC_DIFF_DELETED, true);
    view.StyleSetBackground(wxSTC_DIFF_ADDED, added);
    view.StyleSetEOLFilled(wxSTC_DIFF_ADDED, true);
    view.StyleSetForeground(wxSTC_DIFF_POSITION,
                            dark ? wxColour(0x80, 0xb0, 0xff) : wxColour(0x00, 0x40, 0xa0));
    view.StyleSetBold(wxSTC_DIFF_HEADER, true);
    for (const auto& [indicator, colour] :
         {std::pair{kRemovedPart, dark ? wxColour(0xc0, 0x40, 0x40) : wxColour(0xff, 0x80, 0x80)},
          std::pair{kAddedPart, dark ? wxColour(0x40, 0xa0, 0x40) : wxColour(0x60, 0xd0, 0x60)}}) {
        view.IndicatorSetStyle(indicator, wxSTC_INDIC_FULLBOX);
        view.IndicatorSetForeground(indicator, colour);
        view.IndicatorSetAlpha(indicator, 110);
        view.IndicatorSetUnder(indicator, true);
    }
    view.IndicatorSetStyle(kLineGoesOn, wxSTC_INDIC_TEXTFORE);
    view.IndicatorSetForeground(kLineGoesOn, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    view.SetMarginWidth(1, 0);
    view.SetUndoCollection(false);
    view.SetReadOnly(true);
}

// A line of the diff without its leading mark and its terminator.
std::string_view LineBody(std::string_view line) {
    // `line` must hold at least its mark. The newline goes before the carriage return, so
    // "-abc\r\n" gives "abc".
    line.remove_prefix(1);
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// One line of the diff as the view shows it.
struct ShownLine {
    std::string_view line;       // the diff's line, its kind and its terminator included
    std::size_t start = 0;       // where the view shows it
    std::size_t bodyShown = 0;   // the bytes of its body (LineBody) the view shows
    std::size_t markLength = 0;  // the mark after them, if the line is shown in part
};

// Appends to `shown` the diff `text` as the view shows it: a line whose body is longer than
// kShownLineBytes is cut before the character that starts there, and a mark after it says how
// much is left out. Returns its lines.
std::vector<ShownLine> AppendShownDiff(std::string& shown, std::string_view text) {
    std::vector<ShownLine> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        const std::string_view line = text.substr(start, end - start);
        const std::string_view body = LineBody(line);
        std::size_t bodyShown = body.size();
        if (bodyShown > kShownLineBytes) {
            bodyShown = kShownLineBytes;
            while (bodyShown > 0 && (static_cast<unsigned char>(body[bodyShown]) & 0xc0) == 0x80) {
                --bodyShown;
            }
        }
        ShownLine& shownLine = lines.emplace_back(ShownLine{line, shown.size(), bodyShown, 0});
        if (bodyShown == body.size()) {
            shown += line;
        } else {
            shown += line.substr(0, 1 + bodyShown);
            const std::string mark =
                " [... " + GroupedCount(body.size() - bodyShown) + " more bytes]";
            shownLine.markLength = mark.size();
            shown += mark;
            shown += line.substr(1 + body.size());
        }
        start = end;
    }
    return lines;
}

// Marks where each removed line and the added line that replaces it differ, and the end of each
// line shown in part, in `view`, which shows `lines`.
void MarkLines(wxStyledTextCtrl& view, const std::vector<ShownLine>& lines) {
    const auto fill = [&view](int indicator, std::size_t start, std::size_t length) {
        if (length != 0) {
            view.SetIndicatorCurrent(indicator);
            view.IndicatorFillRange(static_cast<int>(start), static_cast<int>(length));
        }
    };
    // A line shown in part shows as much of its changed part as it shows; its mark is coloured as
    // the changed part where that starts in what is not shown.
    const auto mark = [&](int indicator, const ShownLine& shown, std::size_t prefix,
                          std::size_t suffix) {
        const std::size_t changeEnd = LineBody(shown.line).size() - suffix;
        const std::size_t from = std::min(prefix, shown.bodyShown);
        fill(indicator, shown.start + 1 + from, std::min(changeEnd, shown.bodyShown) - from);
        if (prefix >= shown.bodyShown && changeEnd > prefix) {
            fill(indicator, shown.start + 1 + shown.bodyShown, shown.markLength);
        }
    };
    // Within each change the removed lines come first, then the added ones; the n-th removed line
    // is taken as the old version of the n-th added one.
    std::vector<const ShownLine*> removed;
    std::size_t paired = 0;
    bool inHunk = false;
    for (const ShownLine& shown : lines) {
        fill(kLineGoesOn, shown.start + 1 + shown.bodyShown, shown.markLength);
        const char kind = shown.line.front();
        if (kind == '@') {
            inHunk = true;
        }
        if (inHunk && kind == '-') {
            if (paired != 0) {
                removed.clear();
                paired = 0;
            }
            removed.push_back(&shown);
        } else if (inHunk && kind == '+') {
            if (paired < removed.size()) {
                const ShownLine& old = *removed[paired++];
                const diff::LineChange change =
                    diff::ChangedPart(LineBody(old.line), LineBody(shown.line));
                mark(kRemovedPart, old, change.commonPrefix, change.commonSuffix);
                mark(kAddedPart, shown, change.commonPrefix, change.commonSuffix);
            }
        } else if (kind != '\\') {
            removed.clear();
            paired = 0;
        }
    }
}

}  // namespace

PreviewList::PreviewList(wxWindow* parent, const Preview& preview)
    : RowList(parent, ids::PreviewList, wxDefaultSize, wxDV_SINGLE | wxDV_ROW_LINES),
      m_preview(preview),
      m_ticked(preview.files.size(), 1) {
    // The path goes last, taking the rest of the width: a long one loses its start, so that the
    // count and the file's name stay in sight. Every column has a width of its own, so that no
    // row is measured.
    AppendToggleColumn("Apply", kApply, wxDATAVIEW_CELL_ACTIVATABLE, FromDIP(60));
    AppendTextColumn("Changes", kChanges, wxDATAVIEW_CELL_INERT, FromDIP(76), wxALIGN_RIGHT,
                     wxDATAVIEW_COL_RESIZABLE);
    wxDataViewColumn* const path = AppendTextColumn(
        "File", kPath, wxDATAVIEW_CELL_INERT, FromDIP(236), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    path->GetRenderer()->EnableEllipsize(wxELLIPSIZE_START);
    FixRowHeight();
    for (const PreviewFile& file : preview.files) {
        m_allChanges += file.changes;
    }
    TickAll(true);
    AppendRows(preview.files.size());
}

wxVariant PreviewList::CellValue(long row, unsigned column) const {
    const PreviewFile& file = m_preview.files[static_cast<std::size_t>(row)];
    switch (column) {
        case kApply:
            return Ticked(row);
        case kChanges:
            return wxString::Format("%zu", file.changes);
        default:
            return DisplayText(file.path);
    }
}

void PreviewList::TickAll(bool ticked) {
    std::fill(m_ticked.begin(), m_ticked.end(), ticked ? 1 : 0);
    m_tickedCount = ticked ? m_ticked.size() : 0;
    m_tickedChanges = ticked ? m_allChanges : 0;
    // The view reads a row's values as it draws the row: only the rows in sight are told.
    const long first = std::max(ItemRow(GetTopItem()), 0L);
    RefreshRows(first, first + std::max(GetCountPerPage(), 0));
}

bool PreviewList::SetCellValue(long row, unsigned column, const wxVariant& value) {
    if (column != kApply) {
        return false;
    }
    const bool ticked = value.GetBool();
    if (ticked != Ticked(row)) {
        m_ticked[static_cast<std::size_t>(row)] = ticked ? 1 : 0;
        const std::size_t changes = m_preview.files[static_cast<std::size_t>(row)].changes;
        m_tickedCount = ticked ? m_tickedCount + 1 : m_tickedCount - 1;
        m_tickedChanges = ticked ? m_tickedChanges + changes : m_tickedChanges - changes;
    }
    return true;
}

PreviewDialog::PreviewDialog(wxWindow* parent, Preview preview)
    : wxDialog(parent, wxID_ANY, "Preview", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      m_preview(std::move(preview)) {
    SetIcons(AppIcons());
    const int gap = FromDIP(6);
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_summary = new wxStaticText(this, wxID_ANY, DisplayText(m_preview.summary));
    top->Add(m_summary, wxSizerFlags().Expand().Border(wxALL, gap));

    auto* split = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxSP_LIVE_UPDATE | wxSP_3D);
    split->SetMinimumPaneSize(FromDIP(150));
    m_list = new PreviewList(split, m_preview);
    m_diff = new wxStyledTextCtrl(split, ids::PreviewDiff);
    StyleDiffView(*m_diff);
    split->SplitVertically(m_list, m_diff, FromDIP(380));
    top->Add(split, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, gap));

    // Under the list, what ticks or unticks every file at once; Apply and Cancel on the right.
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& [id, label, ticked] :
         {std::tuple{ids::PreviewTickAll, "&Tick All", true},
          std::tuple{ids::PreviewUntickAll, "&Untick All", false}}) {
        auto* button = new wxButton(this, id, label);
        button->Bind(wxEVT_BUTTON, [this, ticked](wxCommandEvent&) {
            m_list->TickAll(ticked);
            UpdateApply();
        });
        bottom->Add(button, wxSizerFlags().Centre().Border(wxRIGHT, gap));
    }
    auto* buttons = new wxStdDialogButtonSizer();
    m_apply = new wxButton(this, wxID_OK, "&Apply");
    m_apply->SetDefault();
    buttons->AddButton(m_apply);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->Realize();
    bottom->AddStretchSpacer();
    bottom->Add(buttons, wxSizerFlags().Centre());
    top->Add(bottom, wxSizerFlags().Expand().Border(wxALL, gap));

    SetSizer(top);
    SetMinSize(FromDIP(wxSize(700, 450)));
    SetSize(FromDIP(wxSize(1000, 650)));
    CentreOnParent();

    m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) {
        const long selected = m_list->ItemRow(m_list->GetSelection());
        if (selected >= 0) {
            ShowDiff(static_cast<std::size_t>(selected));
        }
    });
    m_list->Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent&) { UpdateApply(); });
    // The view takes every key it has a command for, Tab included (its indent): read-only, it
    // passes Tab and Shift+Tab on as any control does, to the next or the previous control.
    m_diff->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_TAB && !event.HasModifiers()) {
            m_diff->Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                               : wxNavigationKeyEvent::IsForward);
            return;
        }
        event.Skip();
    });
    if (!m_preview.files.empty()) {
        m_list->SelectRow(0);
        ShowDiff(0);
    }
    UpdateApply();
}

PreviewDialog::~PreviewDialog() {
    // The list shows the files: it lets go of its rows before they go.
    m_list->ResetRows(0);
    StartWorker([preview = std::move(m_preview)] {});
}

std::vector<std::string> PreviewDialog::TickedFiles() const {
    std::vector<std::string> files;
    for (std::size_t row = 0; row < m_preview.files.size(); ++row) {
        if (m_list->Ticked(static_cast<long>(row))) {
            files.push_back(m_preview.files[row].path);
        }
    }
    return files;
}

void PreviewDialog::ShowDiff(std::size_t row) {
    if (row >= m_preview.files.size()) {
        return;
    }
    const PreviewFile& file = m_preview.files[row];
    m_diff->SetReadOnly(false);
    m_diff->ClearAll();
    // The diff's bytes as they are, long lines cut: text that is not UTF-8 shows its stray bytes
    // as such.
    std::string shown;
    const std::vector<ShownLine> lines = AppendShownDiff(shown, file.diff);
    if (file.diffCut) {
        shown += !file.note.empty()  ? file.note.c_str()
                 : file.diff.empty() ? kNotKeptNote
                                     : kCutNote;
    }
    m_diff->AddTextRaw(shown.data(), static_cast<int>(shown.size()));
    m_diff->Colourise(0, -1);
    MarkLines(*m_diff, lines);
    m_diff->SetReadOnly(true);
    m_diff->GotoPos(0);
}

void PreviewDialog::UpdateApply() {
    const std::size_t ticked = m_list->TickedCount();
    const std::size_t changes = m_list->TickedChanges();
    m_apply->Enable(ticked > 0);
    std::string summary = m_preview.summary;
    if (ticked < m_preview.files.size()) {
        summary += "; Apply makes " + CountText(changes, "change", "changes") + " in the " +
                   CountText(ticked, "file", "files") + " ticked";
    }
    m_summary->SetLabel(DisplayText(summary));
}

wxString PreviewDialog::SummaryText() const {
    return m_summary->GetLabel();
}

}  // namespace brevanto
