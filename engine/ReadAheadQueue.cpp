// SPDX-License-Identifier: MIT
#include "engine/ReadAheadQueue.h"

#include <atomic>
#include <system_error>

namespace brevanto::detail {

namespace {

// How far the opening thread may run ahead, and the largest file it reads: 16 MiB held at most,
// and a large file read only at its turn, into the buffer it is edited from.
constexpr std::size_t kDepth = 128;
constexpr std::size_t kReadLimit = std::size_t{128} << 10;
// A caller waiting for files is woken once this many are ready (or the last one is), so that the
// threads do not take turns per file: on many small files each wake-up costs about as much as a
// file's edit.
constexpr std::size_t kBatch = 32;

std::atomic<bool> g_enabled{true};

}  // namespace

void ReadAheadQueue::SetEnabled(bool enabled) {
    g_enabled = enabled;
}

ReadAheadQueue::ReadAheadQueue(FileSource& files, bool readAhead, const RunOptions* run)
    : m_files(files), m_run(run), m_slots(std::make_unique<Slot[]>(kDepth)) {
    if (files.Complete()) {
        m_count = files.Count();
        m_complete = true;
    }
    if (readAhead && g_enabled && files.WaitFor(1) > 1) {
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: every file is opened at its turn.
        }
    }
}

ReadAheadQueue::~ReadAheadQueue() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_space.notify_one();
        m_thread.join();
    }
}

void ReadAheadQueue::Run() {
    unsigned generation = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_threadWaiting = true;
        m_space.wait(lock, [this] {
            return m_stop ||
                   (!m_paused && (m_end < m_count || !m_complete) && m_end - m_begin < kDepth);
        });
        m_threadWaiting = false;
        if (m_stop) {
            return;
        }
        if (m_end == m_count) {
            // The list is still growing: wait for its next file without holding the queue.
            const std::size_t next = m_end;
            lock.unlock();
            const std::size_t listed = m_files.WaitFor(next);
            lock.lock();
            m_count = listed;
            m_complete = listed <= next;
            if (m_complete && m_callerWaiting) {
                m_ready.notify_one();
            }
            continue;
        }
        const std::size_t index = m_end;
        const std::size_t begin = m_begin;
        const unsigned started = m_generation;
        Slot& slot = m_slots[index % kDepth];
        m_working = true;
        lock.unlock();

        // After a pause, directories are looked up afresh: the caller may have waited long.
        if (started != generation) {
            m_directories.Clear();
            generation = started;
        }
        Fill(slot, index, begin);

        lock.lock();
        m_working = false;
        if (m_paused || started != m_generation) {
            slot.opened.file.Close();
            m_idle.notify_one();
            continue;
        }
        ++m_end;
        if (m_callerWaiting && (m_end - m_begin >= kBatch || m_end == m_count)) {
            m_ready.notify_one();
        }
    }
}

void ReadAheadQueue::Fill(Slot& slot, std::size_t index, std::size_t begin) {
    slot.deferred = false;
    slot.identity.reset();
    try {
        OpenUnlocked(m_files.Path(index), &m_directories, slot.opened, m_run);
        if (slot.opened.stage != OpenedFile::Stage::Opened) {
            return;
        }
        slot.identity = slot.opened.file.Identity();
        // A file still held under an earlier slot: locking it now would fail against our own
        // lock, and reading it would miss the earlier edit.
        for (std::size_t i = begin; i < index; ++i) {
            const Slot& held = m_slots[i % kDepth];
            if (held.identity == slot.identity) {
                slot.opened.file.Close();
                slot.deferred = true;
                return;
            }
        }
        LockForEdit(slot.opened);
        ReadAhead(slot.opened, kReadLimit);
    } catch (...) {
        // Out of memory while opening: tried again at its turn, where it is reported.
        slot.opened.file.Close();
        slot.deferred = true;
    }
}

void ReadAheadQueue::WaitReady(std::unique_lock<std::mutex>& lock, std::size_t index) {
    if (m_end <= index) {
        m_callerWaiting = true;
        m_ready.wait(lock, [this, index] {
            return m_end > index && (m_end - index >= kBatch || m_end == m_count);
        });
        m_callerWaiting = false;
    }
}

const OpenedFile* ReadAheadQueue::Peek(std::size_t index) {
    if (!m_thread.joinable()) {
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    WaitReady(lock, index);
    const Slot& slot = m_slots[index % kDepth];
    return slot.deferred ? nullptr : &slot.opened;
}

OpenedFile& ReadAheadQueue::Take(std::size_t index) {
    if (!m_thread.joinable()) {
        Slot& slot = m_slots[index % kDepth];
        OpenForEdit(m_files.Path(index), &m_directories, slot.opened, m_run);
        return slot.opened;
    }
    std::unique_lock lock(m_mutex);
    WaitReady(lock, index);
    m_taken = index + 1;
    lock.unlock();

    Slot& slot = m_slots[index % kDepth];
    if (slot.deferred) {
        // The directory handles belong to the opening thread.
        OpenForEdit(m_files.Path(index), nullptr, slot.opened, m_run);
    }
    return slot.opened;
}

void ReadAheadQueue::Done() {
    if (!m_thread.joinable()) {
        m_slots[m_begin++ % kDepth].opened.file.Close();
        return;
    }
    m_slots[m_begin % kDepth].opened.file.Close();
    const std::lock_guard lock(m_mutex);
    ++m_begin;
    // Woken only once half the slots are free, so that the threads do not take turns per file.
    if (m_threadWaiting && m_end - m_begin <= kDepth / 2) {
        m_space.notify_one();
    }
}

void ReadAheadQueue::Pause() {
    if (!m_thread.joinable()) {
        m_directories.Clear();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_paused = true;
    m_idle.wait(lock, [this] { return !m_working; });
    // The thread is idle and paused: the slots ahead are the caller's to close.
    for (std::size_t i = m_taken; i < m_end; ++i) {
        m_slots[i % kDepth].opened.file.Close();
    }
    m_end = m_taken;
    ++m_generation;
}

void ReadAheadQueue::Resume() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    m_space.notify_one();
}

}  // namespace brevanto::detail
