// SPDX-License-Identifier: MIT
// A main window over the test's own configuration directory.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GuiTestSupport.h"
#include "app/CommandList.h"
#include "app/FileList.h"
#include "app/Ids.h"
#include "app/MainWindow.h"
#include "app/ResultsDialog.h"
#include "app/Settings.h"

namespace brevanto {

// What the tests read of the window's model, and the run states they put it in without a run.
struct MainWindow::TestAccess {
    static Settings& Model(MainWindow& window) { return window.m_settings; }
    static bool Running(const MainWindow& window) { return window.m_activity != Activity::Idle; }
    static bool Editing(const MainWindow& window) { return window.m_activity == Activity::Editing; }
    static void SetRunning(MainWindow& window, bool running) {
        window.SetActivity(running ? Activity::Collecting : Activity::Idle);
    }
    static void SetEditing(MainWindow& window, bool editing) {
        window.SetActivity(editing ? Activity::Editing : Activity::Idle);
    }
    // True while the worker of the latest collection has not ended (it may be stopping).
    static bool CollectWorkerRunning(const MainWindow& window) {
        return window.m_collect.WorkerRunning();
    }
    static const FileList& Files(const MainWindow& window) { return *window.m_fileList; }
    static void AppendFiles(MainWindow& window, std::vector<std::string> paths) {
        window.AppendFiles(PathList(paths));
    }
    static const std::vector<EditCommand>& Commands(const MainWindow& window) {
        return window.m_commands;
    }
    static bool Recovering(const MainWindow& window) { return window.m_recovering; }
    static void ShowReport(MainWindow& window, Report report) {
        window.ShowReport(std::move(report));
    }
    static RunOptions& RunDefaults(MainWindow& window) { return window.m_runDefaults; }
    static bool EditWorkerRunning(const MainWindow& window) {
        return window.m_editRunner.WorkerRunning();
    }
};

}  // namespace brevanto

namespace brevanto::test {

using Access = MainWindow::TestAccess;

// A report's lines: (file, status text).
using Lines = std::vector<std::pair<std::string, std::string>>;

// Answers the results report, keeping its lines; `shown`, if given, is set once it was shown
// (a report may have no lines).
class ExpectReport : public wxExpectModalBase<ResultsDialog, ExpectReport> {
public:
    explicit ExpectReport(Lines& lines, bool* shown = nullptr) : m_lines(lines), m_shown(shown) {}

protected:
    int OnInvoked(ResultsDialog* dlg) const override {
        if (m_shown != nullptr) {
            *m_shown = true;
        }
        RowList& list = dlg->List();
        for (long i = 0; i < list.RowCount(); ++i) {
            m_lines.emplace_back(list.CellText(i, 0).utf8_string(),
                                 list.CellText(i, 1).utf8_string());
        }
        return wxID_OK;
    }

private:
    Lines& m_lines;
    bool* m_shown;
};

class MainWindowFixture : public GuiTest {
protected:
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::remove(ConfigFile(), ignored);
        // Each test's runs are recorded in a journal of its own, so that an undo or a recovery
        // meets only the runs of its test.
        const char* state = std::getenv("XDG_STATE_HOME");
        m_oldStateHome = state != nullptr ? state : "";
        setenv("XDG_STATE_HOME", m_state.path().c_str(), 1);
    }

    void TearDown() override {
        GuiTest::TearDown();
        setenv("XDG_STATE_HOME", m_oldStateHome.c_str(), 1);
    }

    // Where the window's journal keeps its records in this test.
    std::filesystem::path JournalDirectory() const { return m_state.path() / "brevanto" / "runs"; }

    // The per-user settings file (below the test process's XDG_CONFIG_HOME).
    static std::filesystem::path ConfigFile() {
        return std::filesystem::path(SettingsStore::FilePath().utf8_string());
    }

    static void WriteConfig(const std::string& content) {
        std::filesystem::create_directories(ConfigFile().parent_path());
        std::ofstream(ConfigFile(), std::ios::binary | std::ios::trunc) << content;
    }

    // Opens a window of type T (MainWindow or a test subclass); `beforeOpen` runs between
    // construction (settings loaded) and the window's creation, as the command line does.
    template <class T = MainWindow>
    T& Open(const std::function<void(T&)>& beforeOpen = {}) {
        auto* window = Adopt(new T());
        if (beforeOpen) {
            beforeOpen(*window);
        }
        EXPECT_TRUE(window->OpenWindow());
        window->Show();
        // The window starts with the recovery of an interrupted run, on its worker.
        EXPECT_TRUE(WaitFor([window] { return !Access::Recovering(*window); }));
        PumpEvents();
        return *window;
    }

    template <class C>
    static C& Get(wxWindow& window, int id) {
        return FindControl<C>(window, id);
    }
    static wxComboBox& FileTypes(wxWindow& w) { return Get<wxComboBox>(w, ids::FileTypes); }
    static wxComboBox& FromWhere(wxWindow& w) { return Get<wxComboBox>(w, ids::FromWhere); }
    static wxChoice& CriteriaCombo(wxWindow& w) { return Get<wxChoice>(w, ids::CriteriaCombo); }
    static wxTextCtrl& ThisEdit(wxWindow& w) { return Get<wxTextCtrl>(w, ids::ThisEdit); }
    static wxTextCtrl& WithEdit(wxWindow& w) { return Get<wxTextCtrl>(w, ids::WithEdit); }
    static CommandList& CriteriaList(wxWindow& w) { return Get<CommandList>(w, ids::CriteriaList); }

    static std::vector<wxString> Items(const wxComboBox& combo) {
        std::vector<wxString> items;
        for (unsigned i = 0; i < combo.GetCount(); ++i) {
            items.push_back(combo.GetString(i));
        }
        return items;
    }

    // Picks a command in the criteria combo as the user would.
    static void SelectKind(wxWindow& window, int kind) {
        wxChoice& combo = CriteriaCombo(window);
        combo.SetSelection(kind);
        wxCommandEvent event(wxEVT_CHOICE, ids::CriteriaCombo);
        event.SetEventObject(&combo);
        event.SetInt(kind);
        combo.HandleWindowEvent(event);
    }

    static wxCheckBox& Box(wxWindow& window, int id) { return Get<wxCheckBox>(window, id); }

    // Sets the check box `id` to `on` as a click would.
    static void SetBox(wxWindow& window, int id, bool on) {
        if (Box(window, id).GetValue() != on) {
            Click(window, id);
        }
    }

    // Add files from `from` with its subfolders, then waits until the run has ended.
    static std::vector<std::filesystem::path> AddFiles(MainWindow& window, const wxString& types,
                                                       const std::filesystem::path& from) {
        EnterText(window, ids::FileTypes, types);
        EnterText(window, ids::FromWhere, wxString::FromUTF8(from.string()));
        SetBox(window, ids::IncludeSubdirs, true);
        Click(window, ids::AddFiles);
        EXPECT_TRUE(WaitFor([&] { return !Access::Running(window); }));
        EXPECT_TRUE(WaitFor([&] { return !Access::CollectWorkerRunning(window); }));
        PumpEvents();
        const std::vector<std::string> paths = Access::Files(window).Paths().Strings();
        return {paths.begin(), paths.end()};
    }

    // Adds a criterion through the editor and the Add button.
    static void AddCriterion(wxWindow& window, int kind, const wxString& thisText,
                             const wxString& withText) {
        SelectKind(window, kind);
        ThisEdit(window).SetValue(thisText);
        WithEdit(window).SetValue(withText);
        Click(window, ids::AddCriterion);
    }

private:
    testsupport::TempDir m_state;
    std::string m_oldStateHome;
};

}  // namespace brevanto::test
