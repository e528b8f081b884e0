#include "engine/EditRun.h"

#include "engine/FileEdit.h"
#include "engine/ReadAheadQueue.h"

namespace brevanto {

namespace {

const std::string& BytesOf(const std::filesystem::path& path) {
    return path.native();
}

const std::string& BytesOf(const std::string& path) {
    return path;
}

template <typename Path>
EditRunResult RunEditOn(const std::vector<CriterionRow>& rows, const std::vector<Path>& files,
                        EditRunSink& sink) {
    sink.SetStatusText("Editing files...");

    std::vector<std::string> commands;
    commands.reserve(rows.size());
    for (const CriterionRow& row : rows) {
        commands.push_back(CommandStringFromRow(row));
    }

    EditRunResult result;
    result.statuses.reserve(commands.size() * files.size());
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const EditCommand command = DecodeCommand(commands[c]);
        if (command.kind < 0 || command.kind >= kCriterionKindCount) {
            continue;
        }
        const detail::ContentEdit edit{static_cast<CriterionKind>(command.kind), command.text,
                                       command.search};
        sink.BeginCommand(c, files.size());

        detail::ReadAheadQueue queue(files.size(), [&files](std::size_t i) -> const std::string& {
            return BytesOf(files[i]);
        });
        // Nothing is held open ahead while an error is shown.
        const AccessErrorHandler onError = [&sink, &queue](const std::filesystem::path& path,
                                                           const std::string& systemMessage) {
            queue.Pause();
            sink.ReportAccessError(path, systemMessage);
            queue.Resume();
        };
        for (std::size_t i = 0; i < files.size(); ++i) {
            detail::OpenedFile& opened = queue.Take(i);
            const FileStatus status = detail::FinishEdit(BytesOf(files[i]), opened, edit, onError);
            queue.Done();
            if (status == FileStatus::Updated) {
                ++result.changes;
            }
            result.statuses.push_back(status);
            sink.SetProgress(i + 1);
        }
    }

    result.summary = SummaryText(result.changes, files.size());
    sink.SetStatusText(result.summary);
    return result;
}

}  // namespace

EditRunResult RunEdit(const std::vector<CriterionRow>& rows,
                      const std::vector<std::filesystem::path>& files, EditRunSink& sink) {
    return RunEditOn(rows, files, sink);
}

EditRunResult RunEditOnBytePaths(const std::vector<CriterionRow>& rows,
                                 const std::vector<std::string>& files, EditRunSink& sink) {
    return RunEditOn(rows, files, sink);
}

std::string SummaryText(std::size_t changes, std::size_t files) {
    std::string text = changes == 1 ? "1 change" : std::to_string(changes) + " changes";
    text += " made in ";
    text += files == 1 ? "1 file" : std::to_string(files) + " files";
    return text;
}

FileStatus CombinedStatus(const std::vector<FileStatus>& statuses, std::size_t fileCount,
                          std::size_t fileIndex) {
    FileStatus combined = FileStatus::Unchanged;
    if (fileCount == 0) {
        return combined;
    }
    for (std::size_t at = fileIndex; at < statuses.size(); at += fileCount) {
        const FileStatus status = statuses[at];
        if (status == FileStatus::Updated) {
            return status;
        }
        if (combined == FileStatus::Unchanged &&
            (status == FileStatus::NotFound || status == FileStatus::ReadOnly)) {
            combined = status;
        }
    }
    return combined;
}

}  // namespace brevanto
