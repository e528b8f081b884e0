// SPDX-License-Identifier: MIT
// What the runs (the file collection, the edit run) may change in the main window.
//
// Every call happens on the window's thread: a worker posts them there (app/WindowLink.h),
// never calls them itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "app/PathList.h"
#include "app/Preview.h"
#include "engine/EditRun.h"
#include "engine/Journal.h"
#include "selection/CollectRun.h"

namespace brevanto {

class CollectRunView {
public:
    virtual ~CollectRunView() = default;

    // The run has begun; nothing has been looked at yet.
    virtual void CollectionStarted() = 0;
    // The folder walk is over: this many folders below the start folder will be searched.
    virtual void SubdirectoriesCounted(std::size_t subdirectories) = 0;
    // Appends paths to the file list, in order. Paths are their bytes, as the collection
    // yields them, in blocks made on the collection's worker.
    virtual void AppendFiles(PathList&& paths) = 0;
    // The start folder cannot be read (it does not exist, say): the run lists nothing. `reason`
    // is the system's message ("No such file or directory").
    virtual void StartFolderUnreadable(const std::string& reason) = 0;
    // The run has ended by itself (not stopped).
    virtual void CollectionEnded(const CollectSummary& summary) = 0;
};

class EditRunView {
public:
    virtual ~EditRunView() = default;

    // `filesDone` of `fileCount` files are done.
    virtual void EditProgress(std::size_t filesDone, std::size_t fileCount) = 0;
    // Shows an access error; the run waits until this returns.
    virtual void ShowAccessError(const wxString& message) = 0;
    // The run has ended (also when it was stopped): its `files` as they were listed, and what
    // it did to them.
    virtual void EditEnded(std::vector<std::string> files, EditRunResult result) = 0;
    // A preview (a dry run) has ended, also when it was stopped: the files that would change
    // and what the run would have done. A view that starts no preview need not take it.
    virtual void PreviewEnded(Preview /*preview*/, EditRunResult /*result*/) {}
    // The last recorded run has been undone (or there was none, or the journal failed).
    virtual void UndoEnded(journal::UndoReport /*report*/) {}
    // The recovery of interrupted runs has ended.
    virtual void RecoveryEnded(journal::RecoveryReport /*report*/) {}
    // The run the journal would undo next (none: nothing to undo), told after each recorded
    // run, undo and recovery, before its end.
    virtual void LastRunKnown(std::optional<journal::RunInfo> /*run*/) {}
};

}  // namespace brevanto
