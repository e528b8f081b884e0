// What a run (the edit run, the file collection) may change in the main window.
//
// Every call happens on the window's thread: a worker reaches these through
// CallOnGuiThreadAndWait (app/GuiThread.h), never directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

#include "engine/FileStatus.h"

namespace brevanto {

class CRunView {
public:
    virtual ~CRunView() = default;

    // Status bar part 0, 1 or 2.
    virtual void SetStatusText(int part, const wxString& text) = 0;

    // The progress bar over status part 2.
    virtual void ShowProgress(bool show) = 0;
    virtual void SetProgressRange(int range) = 0;
    virtual void SetProgressPos(int pos) = 0;

    // Enables or disables the six run-locked controls together: Add files, Go, the file list,
    // Add, Down and Up.
    virtual void EnableRunControls(bool enable) = 0;

    // The Cancel button of a collection run.
    virtual void ShowCancelButton(bool show) = 0;

    // Appends paths to the file list, in order. Paths are their bytes, as the collection
    // yields them.
    virtual void AppendFiles(std::vector<std::string>&& paths) = 0;
    virtual std::size_t FileCount() const = 0;

    // An edit run ended with the report option set: `files` and `statuses` (file-major, one
    // per command per file, as EditRunResult keeps them) are handed over for the results report,
    // which the window shows once it gets to it (never from inside this call).
    virtual void ShowReportLater(std::vector<std::string> files,
                                 std::vector<FileStatus> statuses) = 0;
};

}  // namespace brevanto
