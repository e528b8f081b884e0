// SPDX-License-Identifier: MIT
// The files of a run opened, locked and read ahead of their edit. Internal to the engine.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "engine/FileEdit.h"
#include "engine/FileIo.h"
#include "engine/FileSource.h"

namespace brevanto::detail {

// Opens, locks and (when small) reads the files of a list on a thread of its own, in list
// order and at most a few dozen files ahead of the one being edited, so that a run over many
// small files keeps two cores busy. Every file is still edited in list order on the caller's
// thread. A file that is the same as one opened before it and not yet done with (a path listed
// twice, another link to it) is opened only at its turn, once the earlier entry is done with it,
// so that it never meets our own lock and reads what was written before. Without the thread (it
// could not be started, or read-ahead is off) each file is opened when it is taken.
//
// The list may still be growing: the thread waits for the files it is to open ahead, and the
// queue, once destroyed, for the one it was waiting for or the list's end.
class ReadAheadQueue {
public:
    // `readAhead` false opens each file at its turn (a run that opens none). Files are opened as
    // `run` says (OpenUnlocked); it must outlive the queue.
    ReadAheadQueue(FileSource& files, bool readAhead, const RunOptions* run = nullptr);
    ReadAheadQueue(const ReadAheadQueue&) = delete;
    ReadAheadQueue& operator=(const ReadAheadQueue&) = delete;
    ~ReadAheadQueue();

    // File `index`, opened and locked or failed, once it is ready. Files are taken in turn from
    // 0 and given back with Done in the same order; a caller may take a few (well under the
    // queue's depth) before it gives the first back. A file the same as one taken and not yet
    // given back is opened by Take only: it must be given back first.
    OpenedFile& Take(std::size_t index);
    void Done();

    // Waits until file `index`, the next to be taken, is ready, and tells how it was read ahead;
    // nullptr when it is to be opened at its turn, by Take (read-ahead off, or the same file as
    // one taken and not yet given back).
    const OpenedFile* Peek(std::size_t index);

    // Closes every file opened ahead of those taken and opens no more until Resume: while the
    // caller waits (an error being shown), no file is held or read in advance, and what was read
    // before is read again afterwards.
    void Pause();
    void Resume();

    // Read-ahead is on by default; tests turn it off to open each file at its turn.
    static void SetEnabled(bool enabled);

private:
    struct Slot {
        OpenedFile opened;
        bool deferred = false;                         // to be opened at its turn
        std::optional<fileio::FileIdentity> identity;  // of a file that was opened
    };

    void Run();
    // Waits, with `lock` on m_mutex, until file `index` is ready.
    void WaitReady(std::unique_lock<std::mutex>& lock, std::size_t index);
    void Fill(Slot& slot, std::size_t index, std::size_t begin);

    FileSource& m_files;
    const RunOptions* m_run;
    std::size_t m_count = 0;  // the files listed so far, as the thread last saw them
    bool m_complete = false;  // m_count is the list's length
    std::unique_ptr<Slot[]> m_slots;
    fileio::DirectoryCache m_directories;  // the opening thread's

    std::mutex m_mutex;
    std::condition_variable m_ready;  // a file is ready for the caller
    std::condition_variable m_space;  // slots are free, or the queue is resumed or stopped
    std::condition_variable m_idle;   // the thread finished the file it was opening
    std::size_t m_begin = 0;          // the first file taken and not given back, or the next
    std::size_t m_taken = 0;          // one past the last file taken
    std::size_t m_end = 0;            // one past the last file ready
    unsigned m_generation = 0;        // counts pauses
    bool m_paused = false;
    bool m_stop = false;
    bool m_working = false;
    bool m_callerWaiting = false;
    bool m_threadWaiting = false;
    std::thread m_thread;
};

}  // namespace brevanto::detail
