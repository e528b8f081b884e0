// The results report: every file of an edit run with its outcome.
#pragma once

#include <wx/dialog.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/FileStatus.h"

class wxListCtrl;
class wxListEvent;

namespace brevanto {

class CResultsList;

class CResultsDlg : public wxDialog {
public:
    // With no parent the dialog is owned by the application's top window.
    explicit CResultsDlg(wxWindow* parent = nullptr);

    // Fills the list from m_files and m_status, then runs the dialog.
    int ShowModal() override;

    // Shows m_files and m_status in the list; ShowModal does it, tests may call it directly.
    void FillList();

    // What a double-click does with the file of a line; OpenInDefaultApplication unless
    // replaced.
    void SetOpener(std::function<void(const std::filesystem::path&)> opener);

    wxListCtrl& List();

    // The run's files in file-list order, and its statuses, one per command per file,
    // file-major (every command of the first file first). Filled by the caller.
    std::vector<std::string> m_files;
    std::vector<FileStatus> m_status;

private:
    void OnCharHook(wxKeyEvent& event);
    void OnItemActivated(wxListEvent& event);

    CResultsList* m_listCtrl = nullptr;
    std::function<void(const std::filesystem::path&)> m_open;
};

}  // namespace brevanto
