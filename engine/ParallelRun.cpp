// SPDX-License-Identifier: MIT
#include "engine/ParallelRun.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#ifdef __linux__
#include <sched.h>
#endif

#include "engine/FileEdit.h"
#include "engine/FileIo.h"
#include "engine/Journal.h"

namespace brevanto::detail {

namespace {

// How far files are opened ahead of the oldest one not yet reported: bounds the descriptors held
// (well under the usual limit of 1,024 a process), and how far the run gets ahead of what the
// caller was told (a stop asked on a report lands within this many files).
constexpr std::size_t kDepth = 256;
// Files are handed from thread to thread in batches, so that the threads take the lock and wake
// each other once per batch rather than once per file: the opener publishes up to kBatch files at
// once and wakes the workers for as many; a worker takes up to kTake files, or fewer that add up to
// kTakeBytes; the reporter is woken once kReportBatch files are done in a row (or no worker holds
// one nor opens more). On many small files each wake-up costs about as much as a file's edit: with
// batches of 16 and 8 files, a run over 45,000 files switched threads about 9,500 times, with these
// about 2,500. A reporter woken every 64 files still took the lock from the workers some 1,100
// times a run over 45,000 files, each a switch of threads; every 128 files, about half of that.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kReportBatch = 128;
constexpr std::size_t kTake = 16;
constexpr std::size_t kTakeBytes = std::size_t{256} << 10;
constexpr unsigned kMaxWorkers = 64;
// The caller's thread looks at the stop flag at least this often while it waits for workers.
constexpr auto kStopPoll = std::chrono::milliseconds(100);
// A dry run's file longer than this is edited by the caller's thread at its turn, its diff told
// as it is made: a file edited in pieces, whose diff is not to be held, and one whose diff would
// take more memory to hold for its turn than to make again (replacing in 40 MiB files on two
// workers cost half as much again as on the one thread that tells the diffs; adding to every
// line, twice as much).
constexpr std::size_t kDiffByReporterFrom = std::size_t{8} << 20;

// The processor cores this process may run on (its affinity, where the system has one).
unsigned UsableCores() {
#ifdef __linux__
    // The cores this process may run on: fewer than the machine's under taskset, or in a
    // container limited to some of them. The standard library counts every online core.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

class WorkerRun {
public:
    WorkerRun(const std::vector<EditCommand>& commands, FileSource& files, EditRunSink& sink,
              const RunOptions& options, journal::RunRecord* record)
        : m_commands(commands),
          m_files(files),
          m_sink(sink),
          m_options(options),
          m_record(record),
          m_slots(std::make_unique<Slot[]>(kDepth)) {
        if (files.Complete()) {
            m_count = files.Count();
            m_complete = true;
        }
        for (std::size_t i = 0; i < kDepth; ++i) {
            m_slots[i].statuses.resize(commands.size());
        }
    }
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    ~WorkerRun() {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_takeable.notify_all();
        for (std::thread& worker : m_workers) {
            worker.join();
        }
    }

    bool Start(unsigned workers) {
        try {
            while (m_workers.size() < workers) {
                m_workers.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for will do, as long as one works.
        }
        return !m_workers.empty();
    }

    // Tells the sink of every file in list order, as the workers finish them.
    void Report(EditRunResult& result);

private:
    struct Slot {
        OpenedFile opened;
        fileio::FileIdentity identity;
        std::vector<FileStatus> statuses;
        std::optional<std::string> error;  // the file's access error, told once
        HeldRewrite* held = nullptr;       // its worker's, while the file's rewrite waits
        std::string diff;                  // a dry run's: the file's diff, made by its worker
        // A dry run's large file (kDiffByReporterFrom): its diff goes to the sink as it is made,
        // so the file is edited by the caller's thread at its turn. It stays open, unless closed
        // for an error shown meanwhile (`reopen`).
        bool byReporter = false;
        bool reopen = false;
        bool leftAlone = false;   // reached by an earlier entry of the list
        bool registered = false;  // the first entry to reach its file
        bool deferred = false;    // to be opened by its worker
        bool done = false;
    };

    Slot& SlotOf(std::size_t index) { return m_slots[index % kDepth]; }
    bool StopAsked() const {
        return (m_options.stop != nullptr && m_options.stop->load(std::memory_order_relaxed)) ||
               (m_record != nullptr && m_record->Failed());
    }

    bool MayOpen() const;
    void OpenNext(std::unique_lock<std::mutex>& lock);
    void Work();
    // What a worker keeps for a batch of files whose rewrites are recorded together: their
    // contents and rewrites, in buffers that serve batch after batch.
    struct Batch {
        std::array<HeldRewrite, kTake> held;
        std::array<fileio::ByteBuffer, kTake> contents;
    };

    void Edit(std::size_t index, Slot& slot, std::span<const ContentEdit> edits,
              const AccessErrorHandler& onError, Batch* batch, std::size_t inBatch);
    void WriteHeldFiles(std::size_t first, std::size_t count, Batch& batch);
    void OpenInto(Slot& slot, const std::string& path, fileio::DirectoryCache& directories);
    void Register(Slot& slot);
    bool ReadyToReport() const;
    bool ReporterToWake() const;
    void NotifyReporter();
    void PauseForError(std::unique_lock<std::mutex>& lock, std::size_t reporting);
    void OpenAtItsTurn(const std::string& path, Slot& slot);
    WriteMode ModeFor(ContentSink& preview) const;
    // False when the dry run gave the file up (a stop).
    bool EditByReporter(std::size_t index, Slot& slot);
    // `total` is the list's length, or 0 while it is still growing. Returns the bytes of diff
    // the file held, or nothing for a file given up, which is not reported.
    std::optional<std::size_t> ReportFile(std::size_t index, std::size_t total,
                                          EditRunResult& result);

    const std::vector<EditCommand>& m_commands;
    FileSource& m_files;
    EditRunSink& m_sink;
    const RunOptions& m_options;
    journal::RunRecord* const m_record;
    std::unique_ptr<Slot[]> m_slots;
    std::unordered_set<fileio::FileIdentity, fileio::FileIdentityHash>
        m_seen;  // files reached so far
    std::vector<std::thread> m_workers;
    std::vector<ContentEdit> m_reporterEdits;  // built when the caller's thread first edits
    // The opener's, whichever worker it is: only one opens at a time (m_openerBusy).
    fileio::DirectoryCache m_directories;
    unsigned m_directoriesGeneration = 0;  // the pauses m_directories has seen

    std::mutex m_mutex;
    std::condition_variable m_takeable;  // files may be taken or opened, or the run is resumed or
                                         // ends
    std::condition_variable m_progress;  // for the reporter: files done, or the threads idle
    std::size_t m_count = 0;             // the files listed so far, as the opener last saw them
    bool m_complete = false;             // m_count is the list's length
    std::size_t m_reported = 0;          // the next file to report
    std::size_t m_taken = 0;             // the next file for a worker
    std::size_t m_opened = 0;            // the next file to open
    std::size_t m_inFlight = 0;          // files in a worker's hands
    std::size_t m_diffBytes = 0;         // of the diffs in the slots done and not yet reported
    unsigned m_workersWaiting = 0;
    unsigned m_generation = 0;  // counts pauses
    bool m_openerBusy = false;  // a worker opens files
    bool m_listWaited = false;  // a worker waits for the list's next file
    bool m_reporterWaiting = false;
    bool m_paused = false;
    bool m_ending = false;  // no file is taken any more
    bool m_quit = false;
};

// Files may be opened: the list has more (or may grow), and they are not too far ahead of the
// oldest one not yet reported.
bool WorkerRun::MayOpen() const {
    return !m_openerBusy && !m_listWaited && !(m_complete && m_opened == m_count) &&
           m_opened - m_reported < kDepth;
}

// Opens the next batch of files in list order, as the run's one opener for that time, or waits
// for the list's next file. Called and returns with `lock` held.
void WorkerRun::OpenNext(std::unique_lock<std::mutex>& lock) {
    if (m_opened == m_count) {
        // The list is still growing: wait for its next file without holding the run.
        const std::size_t next = m_opened;
        m_listWaited = true;
        lock.unlock();
        const std::size_t listed = m_files.WaitFor(next);
        lock.lock();
        m_listWaited = false;
        m_count = listed;
        m_complete = listed <= next;
        if (m_complete) {
            NotifyReporter();
        }
        if (m_workersWaiting > 0) {
            m_takeable.notify_all();
        }
        return;
    }
    const std::size_t first = m_opened;
    const std::size_t count = std::min({kBatch, m_count - first, kDepth - (first - m_reported)});
    const unsigned started = m_generation;
    m_openerBusy = true;
    lock.unlock();

    // After a pause, directories are looked up afresh: the run may have waited long.
    if (started != m_directoriesGeneration) {
        m_directories.Clear();
        m_directoriesGeneration = started;
    }
    for (std::size_t index = first; index < first + count; ++index) {
        OpenInto(SlotOf(index), m_files.Path(index), m_directories);
    }

    lock.lock();
    m_openerBusy = false;
    if (m_paused || started != m_generation) {
        for (std::size_t index = first; index < first + count; ++index) {
            SlotOf(index).opened.file.Close();
        }
        NotifyReporter();
        return;
    }
    for (std::size_t index = first; index < first + count; ++index) {
        if (!SlotOf(index).deferred) {
            Register(SlotOf(index));
        }
    }
    m_opened += count;
    if (m_workersWaiting > 0) {
        m_takeable.notify_all();
    }
}

void WorkerRun::OpenInto(Slot& slot, const std::string& path, fileio::DirectoryCache& directories) {
    std::fill(slot.statuses.begin(), slot.statuses.end(), FileStatus::Unchanged);
    slot.error.reset();
    slot.diff.clear();
    slot.leftAlone = slot.registered = slot.deferred = slot.done = false;
    slot.byReporter = slot.reopen = false;
    try {
        OpenUnlocked(path, &directories, slot.opened, &m_options);
    } catch (...) {
        // Out of memory while opening: tried again by its worker, where it is reported.
        slot.opened.file.Close();
        slot.deferred = true;
    }
}

// Only the first entry of the list to reach a file edits it.
void WorkerRun::Register(Slot& slot) {
    if (slot.opened.stage != OpenedFile::Stage::Opened) {
        return;
    }
    slot.identity = slot.opened.file.Identity();
    if (m_seen.insert(slot.identity).second) {
        slot.registered = true;
    } else {
        slot.leftAlone = true;
        slot.opened.file.Close();
    }
}

void WorkerRun::Work() {
    // A matcher keeps its match state: each worker has its own.
    const std::vector<ContentEdit> edits = ContentEdits(m_commands);
    Batch batch;
    std::optional<std::string>* error = nullptr;
    const AccessErrorHandler onError = [&error](const std::string&, const std::string& message) {
        if (!*error) {
            *error = message;
        }
    };
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_quit) {
            return;
        }
        if (!m_ending && !m_paused && StopAsked()) {
            m_ending = true;
            m_progress.notify_all();
        }
        if (m_paused || m_ending) {
            ++m_workersWaiting;
            m_takeable.wait(lock);
            --m_workersWaiting;
            continue;
        }
        // The workers open the files themselves, one at a time and a batch at a time, in list
        // order: a worker opens the next batch as soon as less than a batch is left opened
        // ahead, so that the others do not run dry. No thread is kept for it: on many small
        // files every thread beyond one a core only adds wake-ups and moves between cores.
        if (MayOpen() && m_opened - m_taken < kBatch &&
            (m_opened < m_count || m_taken == m_opened)) {
            OpenNext(lock);
            continue;
        }
        if (m_taken == m_opened || m_diffBytes > m_options.heldDiffBytes) {
            ++m_workersWaiting;
            m_takeable.wait(lock);
            --m_workersWaiting;
            continue;
        }
        const std::size_t first = m_taken;
        std::size_t count = 0;
        std::size_t bytes = 0;
        while (m_taken < m_opened && count < kTake && bytes < kTakeBytes) {
            bytes += SlotOf(m_taken++).opened.file.Length();
            ++count;
        }
        m_inFlight += count;
        lock.unlock();

        // With a record, the rewrites of the files taken together are recorded together.
        Batch* const held = m_record != nullptr && count > 1 ? &batch : nullptr;
        for (std::size_t index = first; index < first + count; ++index) {
            error = &SlotOf(index).error;
            Edit(index, SlotOf(index), edits, onError, held, index - first);
        }
        if (held != nullptr) {
            WriteHeldFiles(first, count, batch);
        }

        lock.lock();
        for (std::size_t index = first; index < first + count; ++index) {
            SlotOf(index).done = true;
            m_diffBytes += SlotOf(index).diff.size();
        }
        m_inFlight -= count;
        // Woken with the lock released, so that the reporter does not wake only to wait for it.
        if (ReporterToWake()) {
            lock.unlock();
            m_progress.notify_one();
            lock.lock();
        }
    }
}

void WorkerRun::Edit(std::size_t index, Slot& slot, std::span<const ContentEdit> edits,
                     const AccessErrorHandler& onError, Batch* batch, std::size_t inBatch) {
    const std::string& path = m_files.Path(index);
    slot.held = nullptr;
    try {
        if (slot.deferred) {
            OpenAtItsTurn(path, slot);
        }
        if (!slot.leftAlone && m_options.dryRun &&
            (slot.opened.stage == OpenedFile::Stage::Opened ||
             slot.opened.stage == OpenedFile::Stage::Read) &&
            slot.opened.file.Length() > std::min(m_options.chunkedFrom, kDiffByReporterFrom)) {
            slot.byReporter = true;
            return;
        }
        if (!slot.leftAlone) {
            DryRunPreview preview(m_sink, index, path, slot.diff, true);
            WriteMode mode = ModeFor(preview);
            if (batch != nullptr) {
                // Read into a buffer of the worker's batch, so that the content outlives the
                // next file's; the slot gets its own buffer back once the batch is written.
                slot.held = &batch->held[inBatch];
                slot.held->held = false;
                slot.opened.content.Swap(batch->contents[inBatch]);
                ReadAhead(slot.opened, kHeldFileBytes);
                mode.hold = slot.held;
            }
            FinishEdit(path, slot.opened, edits, slot.statuses, onError, m_options.editBinary,
                       mode);
        }
    } catch (const std::exception&) {
        // Only the memory to note the failure or record the rewrite can be missing here.
        if (slot.held != nullptr) {
            slot.held->held = false;
        }
        onError(path, fileio::kTooLargeMessage);
    }
    if (slot.held == nullptr || !slot.held->held) {
        slot.opened.file.Close();
    }
}

void WorkerRun::WriteHeldFiles(std::size_t first, std::size_t count, Batch& batch) {
    std::array<HeldFile, kTake> files;
    std::array<std::size_t, kTake> indexes{};
    std::size_t held = 0;
    for (std::size_t index = first; index < first + count; ++index) {
        Slot& slot = SlotOf(index);
        if (slot.held != nullptr && slot.held->held) {
            files[held] = {&m_files.Path(index), &slot.opened, slot.held, slot.statuses};
            indexes[held++] = index;
        }
    }
    WriteHeld({files.data(), held}, *m_record, [&](std::size_t file, const std::string& message) {
        std::optional<std::string>& error = SlotOf(indexes[file]).error;
        if (!error) {
            error = message;
        }
    });
    for (std::size_t index = first; index < first + count; ++index) {
        Slot& slot = SlotOf(index);
        if (slot.held != nullptr) {
            slot.held->held = false;
            slot.opened.content.Swap(batch.contents[index - first]);
            slot.held = nullptr;
        }
    }
}

// The next file to report is done, and so are the few after it (or no worker holds a file, nor
// opens more: while one opens, the others often have none in hand for a moment).
bool WorkerRun::ReadyToReport() const {
    if (m_reported >= m_taken || !m_slots[m_reported % kDepth].done) {
        return false;
    }
    if (m_inFlight == 0 && !m_openerBusy) {
        return true;
    }
    const std::size_t wanted = std::min(kReportBatch, m_count - m_reported);
    // Files are done in about the order they were taken: the last of the run is looked at first.
    if (m_reported + wanted > m_taken || !m_slots[(m_reported + wanted - 1) % kDepth].done) {
        return false;
    }
    std::size_t ready = 1;
    while (ready < wanted && m_reported + ready < m_taken &&
           m_slots[(m_reported + ready) % kDepth].done) {
        ++ready;
    }
    return ready == wanted;
}

// Whether the reporter waits for what is now so. Workers with no file in hand while another
// opens the next ones do not wake it: ReadyToReport tells when there is something to report.
bool WorkerRun::ReporterToWake() const {
    return m_reporterWaiting && (m_ending || (m_paused && !m_openerBusy) || ReadyToReport() ||
                                 (m_complete && m_reported == m_count));
}

void WorkerRun::NotifyReporter() {
    if (ReporterToWake()) {
        m_progress.notify_one();
    }
}

// Waits until no worker holds a file and the opener is idle, then closes the files opened ahead
// and forgets them: they are opened again, and their directories looked up again, on Resume.
void WorkerRun::PauseForError(std::unique_lock<std::mutex>& lock, std::size_t reporting) {
    m_paused = true;
    m_reporterWaiting = true;
    m_progress.wait(lock, [this] { return m_inFlight == 0 && !m_openerBusy; });
    m_reporterWaiting = false;
    // The files after this one that wait for the caller's thread are closed too, and opened
    // again at their turn.
    for (std::size_t i = reporting + 1; i < m_taken; ++i) {
        Slot& slot = SlotOf(i);
        if (slot.byReporter && !slot.reopen) {
            slot.opened.file.Close();
            if (slot.registered) {
                m_seen.erase(slot.identity);
                slot.registered = false;
            }
            slot.reopen = true;
        }
    }
    for (std::size_t i = m_taken; i < m_opened; ++i) {
        Slot& slot = SlotOf(i);
        slot.opened.file.Close();
        if (slot.registered) {
            m_seen.erase(slot.identity);
        }
    }
    m_opened = m_taken;
    ++m_generation;
}

// Opens a file whose opening was left to its turn, and registers it.
void WorkerRun::OpenAtItsTurn(const std::string& path, Slot& slot) {
    OpenUnlocked(path, nullptr, slot.opened, &m_options);
    const std::lock_guard lock(m_mutex);
    Register(slot);
}

// How the run writes a file, or in a dry run tells `preview` of it.
WriteMode WorkerRun::ModeFor(ContentSink& preview) const {
    WriteMode mode;
    mode.dryRun = m_options.dryRun ? &preview : nullptr;
    mode.record = m_record;
    mode.lockBeforeWrite = true;
    mode.chunkedFrom = m_options.chunkedFrom;
    mode.chunkSize = m_options.chunkSize;
    return mode;
}

// Edits a dry run's file that its worker left to the caller's thread, its diff told to the sink;
// a stop gives it up while none of its diff is told.
bool WorkerRun::EditByReporter(std::size_t index, Slot& slot) {
    const std::string& path = m_files.Path(index);
    const AccessErrorHandler onError = [&slot](const std::string&, const std::string& message) {
        if (!slot.error) {
            slot.error = message;
        }
    };
    bool givenUp = false;
    try {
        if (slot.reopen) {
            OpenAtItsTurn(path, slot);
        }
        if (!slot.leftAlone) {
            if (m_reporterEdits.empty()) {
                m_reporterEdits = ContentEdits(m_commands);
            }
            std::string scratch;
            DryRunPreview preview(m_sink, index, path, scratch, false, m_options.stop);
            FinishEdit(path, slot.opened, m_reporterEdits, slot.statuses, onError,
                       m_options.editBinary, ModeFor(preview));
            givenUp = preview.GivenUp();
        }
    } catch (const std::exception&) {
        onError(path, fileio::kTooLargeMessage);
    }
    slot.opened.file.Close();
    return !givenUp;
}

std::optional<std::size_t> WorkerRun::ReportFile(std::size_t index, std::size_t total,
                                                 EditRunResult& result) {
    Slot& slot = SlotOf(index);
    if (slot.byReporter && !EditByReporter(index, slot)) {
        return std::nullopt;
    }
    // Told before the file's other events, as on one thread.
    const std::size_t diffBytes = slot.diff.size();
    if (diffBytes > 0) {
        m_sink.FileDiffPart(index, slot.diff);
        // A large diff's memory is given back; a small one's kept for the slot's next file.
        if (slot.diff.capacity() > kTakeBytes) {
            std::string().swap(slot.diff);
        }
    }
    m_sink.FileStarted(index, total);
    if (slot.error) {
        std::unique_lock lock(m_mutex);
        PauseForError(lock, index);
        lock.unlock();
        m_sink.AccessError(m_files.Path(index), *slot.error);
        lock.lock();
        m_paused = false;
        lock.unlock();
        m_takeable.notify_all();
    }
    const std::size_t first = result.statuses.size();
    result.statuses.insert(result.statuses.end(), slot.statuses.begin(), slot.statuses.end());
    const std::span<const FileStatus> statuses(result.statuses.data() + first,
                                               slot.statuses.size());
    result.changes +=
        static_cast<std::size_t>(std::count(statuses.begin(), statuses.end(), FileStatus::Updated));
    result.filesDone = index + 1;
    m_sink.FileFinished(index, statuses);
    return diffBytes;
}

void WorkerRun::Report(EditRunResult& result) {
    bool stopped = false;
    std::unique_lock lock(m_mutex);
    while (!m_complete || m_reported < m_count) {
        if (!m_ending && StopAsked()) {
            m_ending = true;
        }
        if (m_ending) {
            m_reporterWaiting = true;
            m_progress.wait(lock, [this] { return m_inFlight == 0; });
            m_reporterWaiting = false;
            if (m_reported == m_taken) {
                stopped = m_options.stop != nullptr && m_options.stop->load();
                break;
            }
        } else if (!ReadyToReport()) {
            m_reporterWaiting = true;
            m_progress.wait_for(lock, kStopPoll, [this] {
                return m_ending || ReadyToReport() || StopAsked() ||
                       (m_complete && m_reported == m_count);
            });
            m_reporterWaiting = false;
            continue;
        }
        // Every file done in a row from here is reported before the lock is taken again.
        std::size_t count = 1;
        while (m_reported + count < m_taken && SlotOf(m_reported + count).done) {
            ++count;
        }
        const std::size_t first = m_reported;
        const std::size_t total = m_complete ? m_count : 0;
        lock.unlock();
        std::size_t diffBytes = 0;
        bool givenUp = false;
        for (std::size_t index = first; index < first + count && !givenUp; ++index) {
            const std::optional<std::size_t> told = ReportFile(index, total, result);
            givenUp = !told;
            diffBytes += told.value_or(0);
        }
        lock.lock();
        if (givenUp) {
            // A dry run stopped within a file: the files done after it are not reported.
            m_ending = true;
            stopped = true;
            break;
        }
        m_reported += count;
        const bool diffsWaited = m_diffBytes > m_options.heldDiffBytes;
        m_diffBytes -= diffBytes;
        // Workers that could neither take nor open a file may open again, and those that waited
        // for the diffs held to be told may take files again.
        if (m_workersWaiting > 0 && diffsWaited && m_diffBytes <= m_options.heldDiffBytes) {
            m_takeable.notify_all();
        } else if (m_workersWaiting > 0 && m_opened - m_reported <= kDepth / 2) {
            m_takeable.notify_one();
        }
    }
    result.stopped = stopped;
    result.fileCount = m_files.Count();
}

}  // namespace

unsigned WorkerCount(unsigned jobs) {
    if (jobs == 0) {
        jobs = UsableCores();
    }
    return std::min(jobs, kMaxWorkers);
}

bool RunOnWorkers(const std::vector<EditCommand>& commands, FileSource& files, EditRunSink& sink,
                  const RunOptions& options, unsigned workers, journal::RunRecord* record,
                  EditRunResult& result) {
    WorkerRun run(commands, files, sink, options, record);
    if (!run.Start(workers)) {
        return false;
    }
    run.Report(result);
    return true;
}

}  // namespace brevanto::detail
