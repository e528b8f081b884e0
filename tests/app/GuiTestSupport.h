// SPDX-License-Identifier: MIT
// Helpers for the GUI tests: turning the event loop while waiting, a temporary directory for
// each test, and driving controls through the events they would get from a user.
//
// Controls are driven by sending their events to them directly: simulated input through the
// X server is unreliable under Xvfb. Message boxes and other modal dialogs are answered with
// wxTEST_DIALOG; in this file's form a dialog that does not meet its expectation, or an
// unexpected dialog, is a test failure at the wxTEST_DIALOG line.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/testing.h>
#include <wx/textentry.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/RowList.h"
#include "common/TempDir.h"

namespace brevanto::test {

// The modal test hook with its failures reported to GoogleTest at the wxTEST_DIALOG line. An
// unexpected dialog, once reported, is cancelled rather than shown: the test goes on to its end
// instead of waiting for a click.
class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), m_file(file), m_line(line) {}

protected:
    int Enter(wxDialog* dlg) override {
        const int answer = wxTestingModalHook::Enter(dlg);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }

    void ReportFailure(const wxString& msg) override {
        ADD_FAILURE_AT(m_file, m_line) << msg.utf8_string();
    }

private:
    const char* m_file;
    int m_line;
};

}  // namespace brevanto::test

#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS ::brevanto::test::GTestModalHook

namespace brevanto::test {

// Carries out what is waiting on the window's thread: native events, posted calls, idle work.
inline void PumpEvents() {
    if (wxTheApp == nullptr) {
        return;
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Turns the event loop until `done` holds or `timeout` has passed. True when `done` held.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PumpEvents();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

using brevanto::testsupport::ReadFile;

// A stand-in for the desktop's opener (xdg-open), found before any real one while it lives:
// it records the arguments of each start, separated by NUL bytes, in a file of `dir`.
class FakeOpener {
public:
    explicit FakeOpener(const testsupport::TempDir& dir) : m_record(dir.path() / "argv.bin") {
        const std::filesystem::path script =
            dir.Write("bin/xdg-open",
                      "#!/bin/sh\n"
                      "printf '%s\\0' \"$@\" > '" +
                          m_record.string() + ".part'\n" + "mv '" + m_record.string() + ".part' '" +
                          m_record.string() + "'\n");
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", ((dir.path() / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;
    ~FakeOpener() { setenv("PATH", m_oldPath.c_str(), 1); }

    // Waits for the next start and returns its arguments (none when it did not come); the
    // record is removed for the start after it.
    std::vector<std::string> RecordedArguments() const {
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(m_record); }));
        std::vector<std::string> args;
        const std::string bytes = ReadFile(m_record);
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        std::filesystem::remove(m_record);
        return args;
    }

private:
    std::filesystem::path m_record;
    std::string m_oldPath;
};

// Base fixture of the GUI tests: a temporary directory, windows made with new destroyed at the
// end when handed to Adopt, and the events a test left behind carried out before the next one.
// Windows on the stack (also as fixture members) end by themselves and must not be adopted.
class GuiTest : public ::testing::Test {
protected:
    // Destroys `window` at the end of the test unless it has gone by then.
    template <class T>
    T* Adopt(T* window) {
        m_adopted.emplace_back(window);
        return window;
    }

    void TearDown() override {
        PumpEvents();
        for (wxWeakRef<wxWindow>& window : m_adopted) {
            if (window) {
                window->Destroy();
            }
        }
        m_adopted.clear();
        PumpEvents();
    }

    testsupport::TempDir m_dir;

private:
    std::vector<wxWeakRef<wxWindow>> m_adopted;
};

// The descendant of `root` with `id`; a test failure (and a throw) when there is none.
template <class T = wxWindow>
T& FindControl(wxWindow& root, int id) {
    T* control = dynamic_cast<T*>(root.FindWindow(id));
    if (control == nullptr) {
        ADD_FAILURE() << "no control of the expected type with id " << id;
        throw std::runtime_error("control not found");
    }
    return *control;
}

// Clicks the button, check box or radio button `id` below `root` as a user would: the state
// changes first, then the control's event goes to its handlers.
inline void Click(wxWindow& root, int id) {
    wxWindow& control = FindControl(root, id);
    wxCommandEvent event;
    event.SetId(id);
    event.SetEventObject(&control);
    if (auto* check = dynamic_cast<wxCheckBox*>(&control)) {
        check->SetValue(!check->GetValue());
        event.SetEventType(wxEVT_CHECKBOX);
        event.SetInt(check->GetValue() ? 1 : 0);
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(&control)) {
        radio->SetValue(true);
        event.SetEventType(wxEVT_RADIOBUTTON);
        event.SetInt(1);
    } else {
        ASSERT_NE(dynamic_cast<wxButton*>(&control), nullptr) << "id " << id << " is no button";
        event.SetEventType(wxEVT_BUTTON);
    }
    control.HandleWindowEvent(event);
}

// Sends the menu command `id` to `window`, as its menu bar, a context menu or an accelerator
// would.
inline void SendMenuCommand(wxWindow& window, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&window);
    window.HandleWindowEvent(event);
}

// Types `text` into the text entry (edit or combo) `id` below `root`, sending its text event.
inline void EnterText(wxWindow& root, int id, const wxString& text) {
    auto* entry = dynamic_cast<wxTextEntry*>(root.FindWindow(id));
    ASSERT_NE(entry, nullptr) << "id " << id << " is no text entry";
    entry->SetValue(text);
}

// Presses a key in `focus` as the keyboard would: the char hook goes first (up to the
// top-level window), then key down, then the character, each only if the previous one was
// skipped. `modifiers` is a combination of wxMOD_CONTROL, wxMOD_SHIFT, wxMOD_ALT. True when
// some handler took the key.
inline bool SendKey(wxWindow& focus, int keyCode, int modifiers = wxMOD_NONE) {
    const auto make = [&](wxEventType type) {
        wxKeyEvent event(type);
        event.m_keyCode = keyCode;
        event.m_uniChar = static_cast<wxChar>(keyCode < WXK_START ? keyCode : 0);
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetRawControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        event.SetAltDown((modifiers & wxMOD_ALT) != 0);
        event.SetEventObject(&focus);
        event.SetId(focus.GetId());
        return event;
    };
    wxKeyEvent hook = make(wxEVT_CHAR_HOOK);
    if (focus.HandleWindowEvent(hook) && !hook.IsNextEventAllowed()) {
        return true;
    }
    wxKeyEvent down = make(wxEVT_KEY_DOWN);
    if (focus.HandleWindowEvent(down)) {
        return true;
    }
    wxKeyEvent character = make(wxEVT_CHAR);
    return focus.HandleWindowEvent(character);
}

// Selects row `index` of a row list (and only it) and makes it the focused row, sending the
// selection event as a click would.
inline void SelectOnly(RowList& list, long index) {
    list.UnselectAll();
    if (index >= 0) {
        list.SetCurrentRow(index);
        list.SelectRow(index);
    }
    wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, &list, list.RowItem(index));
    list.HandleWindowEvent(event);
    PumpEvents();
}

// Double-clicks (activates) row `index` of a row list.
inline void ActivateItem(RowList& list, long index) {
    wxDataViewEvent event(wxEVT_DATAVIEW_ITEM_ACTIVATED, &list, list.RowItem(index));
    list.HandleWindowEvent(event);
}

// Runs `dlg` modally and carries out `action` once its modal loop turns. If the dialog is still
// open `timeout` later, that is a test failure and the dialog ends with wxID_ABORT. Returns the
// dialog's return code. For dialogs that must really run (keys, focus); where only the outcome
// matters, answer the dialog with wxTEST_DIALOG instead.
inline int ShowModalAndDo(wxDialog& dlg, const std::function<void()>& action,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&dlg](wxTimerEvent&) {
        if (dlg.IsModal()) {
            ADD_FAILURE() << "the dialog was still open";
            dlg.EndModal(wxID_ABORT);
        }
    });
    dlg.CallAfter([&] {
        guard.StartOnce(static_cast<int>(timeout.count()));
        action();
    });
    return dlg.ShowModal();
}

// Expects a message box with `message`, caption "Brevanto" and the given icon style, and
// answers it with `answer`. Use inside wxTEST_DIALOG.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    explicit ExpectMessageBox(wxString message, long icon = wxICON_ERROR, int answer = wxID_OK)
        : m_message(std::move(message)), m_icon(icon), m_answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), m_message.utf8_string());
        EXPECT_EQ(dlg->GetCaption().utf8_string(), "Brevanto");
        EXPECT_EQ(dlg->GetMessageDialogStyle() & wxICON_MASK, m_icon)
            << "unexpected icon style of \"" << m_message.utf8_string() << "\"";
        return m_answer;
    }

    wxString GetDefaultDescription() const override { return "message box \"" + m_message + "\""; }

private:
    wxString m_message;
    long m_icon;
    int m_answer;
};

}  // namespace brevanto::test
