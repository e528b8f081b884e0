// SPDX-License-Identifier: MIT
#include "engine/EditRun.h"

#include <functional>
#include <memory>
#include <unordered_set>

#include "engine/FileEdit.h"
#include "engine/Journal.h"
#include "engine/ParallelRun.h"
#include "engine/ReadAheadQueue.h"

namespace brevanto {

namespace {

// Edits the files of the list, one after the other, through the read-ahead queue.
class FileMajorRun : private detail::ContentSink {
public:
    FileMajorRun(const std::vector<EditCommand>& commands, FileSource& files, EditRunSink& sink,
                 const RunOptions& options, journal::RunRecord* record)
        : m_files(files),
          m_sink(sink),
          m_editBinary(options.editBinary),
          m_queue(files, !commands.empty()),
          // Nothing is held open ahead while an error is shown.
          m_onError([this](const std::string& path, const std::string& systemMessage) {
              m_queue.Pause();
              m_sink.AccessError(path, systemMessage);
              m_checks.Clear();  // the wait may have been long
              m_queue.Resume();
          }) {
        m_edits.reserve(commands.size());
        for (const EditCommand& command : commands) {
            m_edits.emplace_back(command);
        }
        m_mode.dryRun = options.dryRun ? this : nullptr;
        m_mode.record = record;
        m_mode.chunkedFrom = options.chunkedFrom;
        m_mode.chunkSize = options.chunkSize;
    }

    // Edits file `index`, filling its statuses (one Unchanged per command on entry).
    void Edit(std::size_t index, std::span<FileStatus> statuses) {
        if (m_edits.empty()) {
            return;  // nothing to do: the file is not even opened
        }
        detail::OpenedFile& opened = m_queue.Take(index);
        // A file whose lock was refused counts as reached too, as on the workers: its error is
        // told at its first entry only.
        if (opened.result == fileio::OpenResult::Opened &&
            !m_edited.insert(opened.file.Identity()).second) {
            opened.file.Close();  // reached before in this run: left alone
        } else {
            m_index = index;
            opened.file.CheckThrough(&m_checks);
            detail::FinishEdit(m_files.Path(index), opened, m_edits, statuses, m_onError,
                               m_editBinary, m_mode);
        }
        m_queue.Done();
    }

private:
    void Preview(std::string_view oldContent, const fileio::Rewrite& rewrite) override {
        m_newContent.assign(oldContent.substr(0, rewrite.offset));
        m_newContent.append(rewrite.tail);
        m_sink.FileChange(m_index, oldContent, m_newContent);
    }

    bool WantsDiffInPieces() const override { return m_sink.WantsDiffInPieces(); }

    void PreviewDiffPart(std::string_view text) override { m_sink.FileDiffPart(m_index, text); }

    void PreviewNotShown(std::size_t oldSize, std::size_t newSize) override {
        m_sink.FileChangeNotShown(m_index, oldSize, newSize);
    }

    detail::WriteMode m_mode;
    std::size_t m_index = 0;
    std::string m_newContent;
    const FileSource& m_files;
    EditRunSink& m_sink;
    const bool m_editBinary;
    std::vector<detail::ContentEdit> m_edits;
    detail::ReadAheadQueue m_queue;
    fileio::DirectoryCache m_checks;  // the directories of the files checked before their write
    const detail::AccessErrorHandler m_onError;
    std::unordered_set<fileio::FileIdentity, fileio::FileIdentityHash>
        m_edited;  // files opened so far
};

}  // namespace

FileStatus EditRunResult::Status(std::size_t file, std::size_t command) const {
    return statuses[file * commandCount + command];
}

FileStatus EditRunResult::Combined(std::size_t file) const {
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

    const unsigned workers = detail::WorkerCount(options.jobs);
    if (workers > 1 && !options.dryRun && !commands.empty() && files.WaitFor(1) > 1 &&
        detail::RunOnWorkers(commands, files, sink, options, workers, record.get(), result)) {
        if (record) {
            if (record->Failed()) {
                result.journalError = record->FailureText();
            }
            record->Finish();
        }
        return result;
    }

    FileMajorRun run(commands, files, sink, options, record.get());
    for (std::size_t i = 0;; ++i) {
        if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
            result.stopped = true;
            break;
        }
        if (files.WaitFor(i) <= i) {
            break;
        }
        sink.FileStarted(i, files.Complete() ? files.Count() : 0);
        const std::size_t first = result.statuses.size();
        result.statuses.resize(first + commands.size(), FileStatus::Unchanged);
        const std::span<FileStatus> statuses(result.statuses.data() + first, commands.size());
        run.Edit(i, statuses);
        for (const FileStatus status : statuses) {
            result.changes += status == FileStatus::Updated ? 1 : 0;
        }
        result.filesDone = i + 1;
        sink.FileFinished(i, statuses);
        if (record && record->Failed()) {
            result.journalError = record->FailureText();
            break;
        }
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
