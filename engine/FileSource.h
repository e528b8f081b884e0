// SPDX-License-Identifier: MIT
// The list of files a run edits, which may still be growing while the run goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace brevanto {

// The files of a run in list order. Read from the run's threads at once.
class FileSource {
public:
    virtual ~FileSource() = default;

    // Waits until entry `index` is listed or the list is complete, and returns how many entries
    // are listed then: more than `index`, or the list's final length. A list still being fed
    // must be completed when the run's stop flag is set (or the run waits for it to end).
    virtual std::size_t WaitFor(std::size_t index) = 0;

    // How many entries are listed now, and whether that is the list's final length.
    virtual std::size_t Count() const = 0;
    virtual bool Complete() const = 0;

    // Entry `index`, one that WaitFor has counted. The reference lasts as long as the source.
    virtual const std::string& Path(std::size_t index) const = 0;
};

// A list known in full from the start.
class FileVector : public FileSource {
public:
    explicit FileVector(const std::vector<std::string>& files) : m_files(files) {}
    std::size_t WaitFor(std::size_t) override { return m_files.size(); }
    std::size_t Count() const override { return m_files.size(); }
    bool Complete() const override { return true; }
    const std::string& Path(std::size_t index) const override { return m_files[index]; }

private:
    const std::vector<std::string>& m_files;
};

// A list that one thread appends to while others read it, until it is closed.
class GrowingFileList : public FileSource {
public:
    // Appends the paths in order and wakes whoever waits for them.
    void Append(std::vector<std::string>&& paths);
    // No entry will be added any more.
    void Close();

    std::size_t WaitFor(std::size_t index) override;
    std::size_t Count() const override;
    bool Complete() const override;
    const std::string& Path(std::size_t index) const override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_grown;
    // A deque keeps its elements in place as it grows, so a path handed out stays valid.
    std::deque<std::string> m_paths;
    bool m_closed = false;
};

}  // namespace brevanto
