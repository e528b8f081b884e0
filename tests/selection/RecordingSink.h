// SPDX-License-Identifier: MIT
// A collection sink for tests: it keeps every event as a line of text, and the files.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "selection/CollectRun.h"

namespace brevanto::test {

// Records everything a run tells it; `onEvent` may set the stop flag at a chosen moment.
class RecordingSink : public CollectSink {
public:
    void Started() override { Note("started"); }
    void SubdirectoriesCounted(std::size_t subdirectories) override {
        Note("subdirectories " + std::to_string(subdirectories));
    }
    void AddFiles(std::vector<std::string>&& batch) override {
        files.insert(files.end(), batch.begin(), batch.end());
        Note("batch of " + std::to_string(batch.size()));
    }
    void FolderUnreadable(const std::string& path, const std::string& reason) override {
        unreadable.push_back(path + ": " + reason);
        Note("unreadable " + path);
    }
    void Finished(const CollectSummary& summary) override {
        Note("finished: " + std::to_string(summary.files) + " files, " +
             std::to_string(summary.subdirectories) + " subdirectories, " +
             std::to_string(summary.unreadableFolders) + " unreadable");
    }

    // The events other than batches.
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        std::copy_if(events.begin(), events.end(), std::back_inserter(steps),
                     [](const std::string& event) { return event.rfind("batch", 0) != 0; });
        return steps;
    }

    std::vector<std::string> events;
    std::vector<std::string> files;
    std::vector<std::string> unreadable;  // "PATH: REASON"
    std::function<void(const std::string&)> onEvent;

private:
    void Note(std::string event) {
        events.push_back(std::move(event));
        if (onEvent) {
            onEvent(events.back());
        }
    }
};

}  // namespace brevanto::test
