// SPDX-License-Identifier: MIT
#include "engine/FileSource.h"

#include <iterator>

namespace brevanto {

// Lets readers wait by index while the list grows: one mutex guards the paths and the closed flag,
// and each change to either is followed by a wake-up.
void GrowingFileList::Append(std::vector<std::string>&& paths) {
    if (paths.empty()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_paths.insert(m_paths.end(), std::make_move_iterator(paths.begin()),
                       std::make_move_iterator(paths.end()));
    }
    // Waiters may want different indices, so all are woken and each checks its own.
    m_grown.notify_all();
}

void GrowingFileList::Close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_grown.notify_all();
}

std::size_t GrowingFileList::WaitFor(std::size_t index) {
    std::unique_lock lock(m_mutex);
    // With 3 paths listed, index 2 returns 3 at once; index 3 sleeps until a fourth arrives or
    // Close.
    m_grown.wait(lock, [this, index] { return m_closed || m_paths.size() > index; });
    return m_paths.size();
}

std::size_t GrowingFileList::Count() const {
    const std::lock_guard lock(m_mutex);
    return m_paths.size();
}

bool GrowingFileList::Complete() const {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

const std::string& GrowingFileList::Path(std::size_t index) const {
    // Indexing reads the deque's block map, which Append may be replacing.
    const std::lock_guard lock(m_mutex);
    return m_paths[index];
}

}  // namespace brevanto
