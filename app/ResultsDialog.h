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

class ResultsList;

class ResultsDialog : public wxDialog {
public:
    // With no parent the dialog is owned by the application's top window.
    explicit ResultsDialog(wxWindow* parent = nullptr);

    // The run's files in file-list order, and its statuses, one per command per file,
    // file-major (every command of the first file first): one line per file.
    void SetResults(std::vector<std::string> files, std::vector<FileStatus> statuses);

    // What a double-click does with the file of a line; OpenInDefaultApplication unless
    // replaced.
    void SetOpener(std::function<void(const std::filesystem::path&)> opener);

    wxListCtrl& List();

    // The file of line `line`.
    const std::string& File(std::size_t line) const { return m_files[line]; }

private:
    void OnCharHook(wxKeyEvent& event);
    void OnItemActivated(wxListEvent& event);

    std::vector<std::string> m_files;
    ResultsList* m_listCtrl = nullptr;
    std::function<void(const std::filesystem::path&)> m_open;
};

}  // namespace brevanto
