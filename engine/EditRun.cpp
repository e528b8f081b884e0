#include "engine/EditRun.h"

#include "engine/FileIo.h"
#include "engine/FileOps.h"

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

    const AccessErrorHandler onError = [&sink](const std::filesystem::path& path,
                                               const std::string& systemMessage) {
        sink.ReportAccessError(path, systemMessage);
    };

    // Consecutive files of one directory are opened relative to it; held for this run only.
    fileio::DirectoryCache directories;
    EditRunResult result;
    result.statuses.reserve(commands.size() * files.size());
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const EditCommand command = DecodeCommand(commands[c]);
        if (command.kind < 0 || command.kind >= kCriterionKindCount) {
            continue;
        }
        const auto kind = static_cast<CriterionKind>(command.kind);
        sink.BeginCommand(c, files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& file = BytesOf(files[i]);
            FileStatus status = FileStatus::Unchanged;
            switch (kind) {
                case CriterionKind::Replace:
                    status =
                        ReplaceInFile(file, command.text, command.search, onError, &directories);
                    break;
                case CriterionKind::AddLineStart:
                case CriterionKind::AddLineEnd:
                    status = AddToLines(file, command.text, kind == CriterionKind::AddLineStart,
                                        onError, &directories);
                    break;
                case CriterionKind::AddFileStart:
                case CriterionKind::AddFileEnd:
                    status = AddToFile(file, command.text, kind == CriterionKind::AddFileStart,
                                       onError, &directories);
                    break;
            }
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
