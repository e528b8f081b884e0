// SPDX-License-Identifier: MIT
// Drag and drop onto the main window: a folder becomes the start folder, files join the list.
#include <sys/stat.h>
#include <wx/combobox.h>
#include <wx/dnd.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/DisplayText.h"
#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/MainWindow.h"

namespace brevanto {

namespace {

// Hands the names of dropped files and folders, as the system spells them, to a handler that
// says whether it took the drop.
class PathDropTarget : public wxFileDropTarget {
public:
    explicit PathDropTarget(std::function<bool(const std::vector<std::string>&)> handler)
        : m_handler(std::move(handler)) {}

    bool OnDropFiles(wxCoord /*x*/, wxCoord /*y*/, const wxArrayString& names) override {
        std::vector<std::string> paths;
        paths.reserve(names.size());
        for (const wxString& name : names) {
            // Back to the bytes the name was read from (the file name encoding, not UTF-8).
            paths.emplace_back(name.fn_str());
        }
        return m_handler(paths);
    }

private:
    std::function<bool(const std::vector<std::string>&)> m_handler;
};

}  // namespace

void MainWindow::CreateDropTargets() {
    // The panel takes drops on any control without a target of its own (the text fields keep
    // theirs, for text); the file list has its own so that it takes them whatever it is made of.
    const auto handler = [this](const std::vector<std::string>& paths) {
        return OnDropPaths(paths);
    };
    m_panel->SetDropTarget(new PathDropTarget(handler));
    m_fileList->SetDropTarget(new PathDropTarget(handler));
}

bool MainWindow::OnDropPaths(const std::vector<std::string>& paths) {
    if (m_activity != Activity::Idle) {
        return false;
    }
    // A handful of names a person dragged: looking them up here costs no noticeable time.
    std::vector<std::string> files;
    std::string folder;
    for (const std::string& path : paths) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            files.push_back(path);
        } else if (S_ISDIR(info.st_mode) && folder.empty()) {
            folder = path;
        }
    }
    if (!folder.empty()) {
        m_settings.startFolder = DisplayText(folder);
        m_fromWhere->SetValue(m_settings.startFolder);
        if (m_settings.showFolderTree) {
            m_folderTree->SelectPath(folder);
        }
    }
    if (!files.empty()) {
        // Named, not found in a start folder: opened as named wherever they lead.
        m_namedPaths.insert(files.begin(), files.end());
        AppendFiles(PathList(files));
        ShowFileCount();
    }
    return !folder.empty() || !files.empty();
}

}  // namespace brevanto
