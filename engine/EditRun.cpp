// SPDX-License-Identifier: MIT
#include "engine/EditRun.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include "engine/FileEdit.h"
#include "engine/Journal.h"
#include "engine/ParallelRun.h"
#include "engine/ReadAheadQueue.h"

namespace brevanto {

namespace {

// Edits the files of the list, one after the other, through the read-ahead queue. A recorded
// run holds back the rewrites of small files read ahead and records up to detail::kHeldFiles of
// them with one write (WriteHeld), as a worker does with the files it takes; the files held are
// reported once they are written. A file that is not held (too large, opened at its turn) first has
// the files held before it written, so that the record keeps the list's order and a file that fails
// the record stops the run after those before it.
class FileMajorRun {
public:
    FileMajorRun(const std::vector<EditCommand>& commands, FileSource& files, EditRunSink& sink,
                 const RunOptions& options, journal::RunRecord* record, EditRunResult& result)
        : m_files(files),
          m_sink(sink),
          m_editBinary(options.editBinary),
          m_dryRun(options.dryRun),
          m_stop(options.stop),
          m_record(record),
          m_result(result),
          m_edits(detail::ContentEdits(commands)),
          m_queue(files, !commands.empty(), &options) {
        for (Pending& pending : m_pending) {
            pending.statuses.resize(commands.size());
        }
        m_mode.record = record;
        m_mode.chunkedFrom = options.chunkedFrom;
        m_mode.chunkSize = options.chunkSize;
    }

    // Edits the files in list order until the list ends, a stop is asked or the record fails.
    void Run() {
        for (std::size_t i = 0;; ++i) {
            if (m_stop != nullptr && m_stop->load(std::memory_order_relaxed)) {
                m_result.stopped = true;
                break;
            }
            if (m_files.WaitFor(i) <= i) {
                break;
            }
            if (!Edit(i)) {
                GiveUpLast();
                m_result.stopped = true;
                break;
            }
            const Pending& last = m_pending[m_count - 1];
            // Written now when the batch is full, when a file's error is to be shown before the
            // next file is edited, and before a wait for the list to grow.
            if (m_record == nullptr || m_count == detail::kHeldFiles || last.error ||
                m_record->Failed() || (!m_files.Complete() && m_files.Count() <= i + 1)) {
                Flush();
            }
            if (m_record != nullptr && m_record->Failed()) {
                break;
            }
        }
        Flush();
        if (m_record != nullptr && m_record->Failed()) {
            m_result.journalError = m_record->FailureText();
        }
    }

private:
    // A file edited and not yet reported.
    struct Pending {
        std::size_t index = 0;
        std::vector<FileStatus> statuses;
        std::optional<std::string> error;      // its access error, shown when it is reported
        detail::OpenedFile* opened = nullptr;  // as taken from the queue, if it was
        detail::HeldRewrite held;
    };

    // Edits file `index` into the next pending slot. False when a dry run gave it up (a stop).
    bool Edit(std::size_t index) {
        const detail::OpenedFile* const ahead = m_queue.Peek(index);
        const bool hold = m_record != nullptr && ahead != nullptr && detail::CanHold(*ahead);
        if (!hold) {
            Flush();
        }
        Pending& pending = m_pending[m_count++];
        pending.index = index;
        std::fill(pending.statuses.begin(), pending.statuses.end(), FileStatus::Unchanged);
        pending.error.reset();
        pending.held.held = false;
        pending.opened = nullptr;
        if (m_edits.empty()) {
            return true;  // nothing to do: the file is not even opened
        }
        detail::OpenedFile& opened = m_queue.Take(index);
        pending.opened = &opened;
        // A file whose lock was refused counts as reached too, as on the workers: its error is
        // told at its first entry only.
        if (opened.result == fileio::OpenResult::Opened &&
            !m_edited.insert(opened.file.Identity()).second) {
            opened.file.Close();  // reached before in this run: left alone
            return true;
        }
        detail::DryRunPreview preview(m_sink, index, m_files.Path(index), m_previewText, false,
                                      m_stop);
        detail::WriteMode mode = m_mode;
        mode.dryRun = m_dryRun ? &preview : nullptr;
        mode.hold = hold ? &pending.held : nullptr;
        detail::FinishEdit(
            m_files.Path(index), opened, m_edits, pending.statuses,
            [&pending](const std::string&, const std::string& message) {
                if (!pending.error) {
                    pending.error = message;
                }
            },
            m_editBinary, mode);
        return !preview.GivenUp();
    }

    // The last pending file, given up, is given back unreported.
    void GiveUpLast() {
        if (m_pending[--m_count].opened != nullptr) {
            m_queue.Done();
        }
    }

    // Writes the rewrites held, then reports every pending file in list order.
    void Flush() {
        if (m_count == 0) {
            return;
        }
        std::array<detail::HeldFile, detail::kHeldFiles> held;
        std::array<Pending*, detail::kHeldFiles> heldPending{};
        std::size_t heldCount = 0;
        for (std::size_t p = 0; p < m_count; ++p) {
            Pending& pending = m_pending[p];
            if (pending.held.held) {
                held[heldCount] = {&m_files.Path(pending.index), pending.opened, &pending.held,
                                   pending.statuses};
                heldPending[heldCount++] = &pending;
            }
        }
        if (heldCount > 0) {
            detail::WriteHeld({held.data(), heldCount}, *m_record,
                              [&](std::size_t file, const std::string& message) {
                                  if (!heldPending[file]->error) {
                                      heldPending[file]->error = message;
                                  }
                              });
        }
        for (std::size_t p = 0; p < m_count; ++p) {
            Report(m_pending[p]);
        }
        m_count = 0;
    }

    void Report(const Pending& pending) {
        // The file is given back (closed) first: none is held open while an error is shown.
        if (pending.opened != nullptr) {
            m_queue.Done();
        }
        m_sink.FileStarted(pending.index, m_files.Complete() ? m_files.Count() : 0);
        if (pending.error) {
            m_queue.Pause();
            m_sink.AccessError(m_files.Path(pending.index), *pending.error);
            m_queue.Resume();
        }
        const std::size_t first = m_result.statuses.size();
        m_result.statuses.insert(m_result.statuses.end(), pending.statuses.begin(),
                                 pending.statuses.end());
        const std::span<const FileStatus> statuses(m_result.statuses.data() + first,
                                                   pending.statuses.size());
        m_result.changes += static_cast<std::size_t>(
            std::count(statuses.begin(), statuses.end(), FileStatus::Updated));
        m_result.filesDone = pending.index + 1;
        m_sink.FileFinished(pending.index, statuses);
    }

    detail::WriteMode m_mode;   // but for the dry run's preview and the file held
    std::string m_previewText;  // scratch space of the dry run's previews
    FileSource& m_files;
    EditRunSink& m_sink;
    const bool m_editBinary;
    const bool m_dryRun;
    const std::atomic<bool>* const m_stop;
    journal::RunRecord* const m_record;
    EditRunResult& m_result;
    std::vector<detail::ContentEdit> m_edits;
    detail::ReadAheadQueue m_queue;
    std::array<Pending, detail::kHeldFiles> m_pending;
    std::size_t m_count = 0;  // pending files
    std::unordered_set<fileio::FileIdentity, fileio::FileIdentityHash>
        m_edited;  // files opened so far
};

}  // namespace

FileStatus EditRunResult::Status(std::size_t file, std::size_t command) const {
    return statuses[file * commandCount + command];
}

FileStatus EditRunResult::Combined(std::size_t file) const {
    // A file the run did not reach (it could not be recorded, or stopped) was left as it is.
    if ((file + 1) * commandCount > statuses.size()) {
        return FileStatus::Unchanged;
    }
    return CombineStatuses(
        std::span<const FileStatus>(statuses).subspan(file * commandCount, commandCount));
}

EditRunResult RunEdit(const std::vector<EditCommand>& commands,
                      const std::vector<std::string>& files, EditRunSink& sink,
                      const RunOptions& options) {
    FileVector source(files);
    return RunEdit(commands, source, sink, options);
}

EditRunResult RunEdit(const std::vector<EditCommand>& commands, FileSource& files,
                      EditRunSink& sink, const RunOptions& options) {
    EditRunResult result;
    result.commandCount = commands.size();
    if (files.Complete()) {
        result.statuses.reserve(commands.size() * files.Count());
    }

    std::unique_ptr<journal::RunRecord> record;
    if (options.journal != nullptr && !options.dryRun && !commands.empty() &&
        files.WaitFor(0) > 0) {
        record = options.journal->StartRun(commands, result.journalError);
        if (!record) {
            result.fileCount = files.Count();
            return result;
        }
    }
    // A dry run given the journal ends as the run would where the run could not be recorded.
    if (options.journal != nullptr && options.dryRun && !commands.empty() && files.WaitFor(0) > 0 &&
        !options.journal->CanRecord(result.journalError)) {
        result.fileCount = files.Count();
        return result;
    }

    const unsigned workers = detail::WorkerCount(options.jobs);
    // A dry run's diffs are made on the workers for a sink that is told them as text.
    if (workers > 1 && (!options.dryRun || sink.WantsDiffInPieces()) && !commands.empty() &&
        files.WaitFor(1) > 1 &&
        detail::RunOnWorkers(commands, files, sink, options, workers, record.get(), result)) {
        if (record) {
            if (record->Failed()) {
                result.journalError = record->FailureText();
            }
            record->Finish();
        }
        return result;
    }

    {
        FileMajorRun run(commands, files, sink, options, record.get(), result);
        run.Run();
    }
    result.fileCount = files.Count();
    if (record) {
        record->Finish();
    }
    return result;
}

FileStatus CombineStatuses(std::span<const FileStatus> statuses) {
    FileStatus combined = FileStatus::Unchanged;
    for (const FileStatus status : statuses) {
        if (status == FileStatus::Updated) {
            return status;
        }
        if (combined == FileStatus::Unchanged && status != FileStatus::Unchanged) {
            combined = status;
        }
    }
    return combined;
}

std::string SummaryText(std::size_t changes, std::size_t files) {
    std::string text = changes == 1 ? "1 change" : std::to_string(changes) + " changes";
    text += " made in ";
    text += files == 1 ? "1 file" : std::to_string(files) + " files";
    return text;
}

std::string DryRunSummaryText(std::size_t changes, std::size_t files) {
    std::string text = SummaryText(changes, files);
    text.replace(text.find(" made "), 6, " would be made ");
    return text;
}

std::string AccessErrorText(std::string_view path) {
    std::string text = "An error has occurred while attempting file access on: ";
    text += path;
    return text;
}

}  // namespace brevanto
