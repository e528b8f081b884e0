// What the runs (the file collection, the edit run) may change in the main window.
//
// Every call happens on the window's thread: a worker posts them there (app/WindowLink.h),
// never calls them itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

#include "engine/EditRun.h"

namespace brevanto {

class CollectRunView {
public:
    virtual ~CollectRunView() = default;

    // Status bar part 0 or 1.
    virtual void SetStatusText(int part, const wxString& text) = 0;
    // Appends paths to the file list, in order. Paths are their bytes, as the collection
    // yields them.
    virtual void AppendFiles(std::vector<std::string>&& paths) = 0;
    virtual std::size_t FileCount() const = 0;
    // The collection has ended by itself (not stopped).
    virtual void CollectionEnded() = 0;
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
};

}  // namespace brevanto
