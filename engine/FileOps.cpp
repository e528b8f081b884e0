#include "engine/FileOps.h"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "engine/FileEdit.h"
#include "engine/FileIo.h"
#include "engine/Search.h"

namespace brevanto {

namespace {

using fileio::ByteBuffer;
using fileio::DirectoryCache;
using fileio::LockedFile;
using fileio::OpenResult;
using fileio::Rewrite;

// The content and the edited copy are kept per thread, so that a run over thousands of small
// files allocates once.
struct Buffers {
    ByteBuffer content;
    ByteBuffer edited;
};
thread_local Buffers t_buffers;

// Appends bytes to a ByteBuffer, growing it as needed.
class Appender {
public:
    explicit Appender(ByteBuffer& buffer, std::size_t expected) : m_buffer(buffer) {
        m_buffer.Reserve(expected);
    }

    void Append(const char* data, std::size_t size) {
        if (m_size + size > m_buffer.capacity()) {
            m_buffer.Reserve(m_size + size, m_size);
        }
        std::memcpy(m_buffer.data() + m_size, data, size);
        m_size += size;
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }

    std::string_view View() const { return {m_buffer.data(), m_size}; }

private:
    ByteBuffer& m_buffer;
    std::size_t m_size = 0;
};

// Every occurrence of `search` replaced, left to right without overlap; nothing when there is
// none. Bytes before the first occurrence stay where they are and are not copied.
std::optional<Rewrite> ReplaceAll(std::string_view content, std::string_view search,
                                  std::string_view replacement, ByteBuffer& edited) {
    ByteSearcher searcher(content, search);
    std::size_t hit = searcher.Find(0);
    if (hit == ByteSearcher::npos) {
        return std::nullopt;
    }
    const std::size_t offset = hit;
    std::size_t expected = content.size() - offset;
    if (replacement.size() > search.size()) {
        expected += expected / 8;
    }
    Appender out(edited, expected);
    std::size_t from = hit;
    while (hit != ByteSearcher::npos) {
        out.Append(content.substr(from, hit - from));
        out.Append(replacement);
        from = hit + search.size();
        hit = searcher.Find(from);
    }
    out.Append(content.substr(from));
    return Rewrite{offset, out.View()};
}

// `text` added to the start or the end of every line, each line keeping its own terminator
// (CR LF, LF, or none for a last line without one). Nothing for an empty content.
std::optional<Rewrite> AddToEveryLine(std::string_view content, std::string_view text, bool atStart,
                                      ByteBuffer& edited) {
    if (content.empty()) {
        return std::nullopt;
    }
    const char* const begin = content.data();
    const char* const end = begin + content.size();
    const auto findLf = [end](const char* from) {
        return static_cast<const char*>(
            std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
    };

    // One pass: room for the text on an average line of 32 bytes, grown should lines be shorter.
    std::size_t used = 0;
    edited.Reserve(content.size() + (content.size() / 32 + 1) * text.size());
    for (const char* line = begin; line < end;) {
        const char* lf = findLf(line);
        const char* next = lf != nullptr ? lf + 1 : end;
        const auto lineSize = static_cast<std::size_t>(next - line);
        if (used + lineSize + text.size() > edited.capacity()) {
            // What is left needs at most one text per remaining byte; ask for a share of it.
            const auto left = static_cast<std::size_t>(end - next);
            edited.Reserve(used + lineSize + text.size() + left + (left / 16 + 1) * text.size(),
                           used);
        }
        // The text goes in before the terminator, which stays as it was.
        const char* textAt = line;
        if (!atStart) {
            textAt = lf == nullptr ? end : (lf > line && lf[-1] == '\r' ? lf - 1 : lf);
        }
        char* out = edited.data() + used;
        const auto headSize = static_cast<std::size_t>(textAt - line);
        std::memcpy(out, line, headSize);
        std::memcpy(out + headSize, text.data(), text.size());
        std::memcpy(out + headSize + text.size(), textAt, lineSize - headSize);
        used += lineSize + text.size();
        line = next;
    }
    return Rewrite{0, {edited.data(), used}};
}

// The line break a file uses: CR LF when its first line ends with one, else LF.
std::string_view LineBreakOf(std::string_view content) {
    const std::size_t lf = content.find('\n');
    return lf != std::string_view::npos && lf > 0 && content[lf - 1] == '\r' ? "\r\n" : "\n";
}

// `text` added at the start or the end of the content, with the file's line break between.
std::optional<Rewrite> AddToContent(std::string_view content, std::string_view text, bool atStart,
                                    ByteBuffer& edited) {
    const std::string_view lineBreak = LineBreakOf(content);
    if (atStart) {
        Appender out(edited, text.size() + lineBreak.size() + content.size());
        out.Append(text);
        out.Append(lineBreak);
        out.Append(content);
        return Rewrite{0, out.View()};
    }
    // The old content stays in place; only the addition is written after it.
    Appender out(edited, lineBreak.size() + text.size());
    out.Append(lineBreak);
    out.Append(text);
    return Rewrite{content.size(), out.View()};
}

}  // namespace

namespace detail {

std::optional<Rewrite> ContentEdit::operator()(std::string_view content, ByteBuffer& edited) const {
    switch (kind) {
        case CriterionKind::Replace:
            return ReplaceAll(content, search, text, edited);
        case CriterionKind::AddLineStart:
        case CriterionKind::AddLineEnd:
            return AddToEveryLine(content, text, kind == CriterionKind::AddLineStart, edited);
        case CriterionKind::AddFileStart:
        case CriterionKind::AddFileEnd:
            return AddToContent(content, text, kind == CriterionKind::AddFileStart, edited);
    }
    return std::nullopt;
}

void OpenUnlocked(const std::string& path, DirectoryCache* directories, OpenedFile& opened) {
    opened.size = 0;
    opened.result = opened.file.Open(path, directories);
    opened.stage =
        opened.result == OpenResult::Opened ? OpenedFile::Stage::Opened : OpenedFile::Stage::Failed;
}

void LockForEdit(OpenedFile& opened) {
    if (opened.stage == OpenedFile::Stage::Opened && !opened.file.Lock()) {
        opened.result = OpenResult::Failed;
        opened.stage = OpenedFile::Stage::Failed;
    }
}

void OpenForEdit(const std::string& path, DirectoryCache* directories, OpenedFile& opened) {
    OpenUnlocked(path, directories, opened);
    LockForEdit(opened);
}

void ReadAhead(OpenedFile& opened, std::size_t limit) {
    if (opened.stage == OpenedFile::Stage::Opened && opened.file.Length() <= limit) {
        opened.stage = opened.file.ReadAll(opened.content, opened.size)
                           ? OpenedFile::Stage::Read
                           : OpenedFile::Stage::ReadFailed;
    }
}

FileStatus FinishEdit(const std::string& path, OpenedFile& opened, const ContentEdit& edit,
                      const AccessErrorHandler& onError) {
    LockedFile& file = opened.file;
    const auto fail = [&](const std::string& message) {
        if (onError) {
            onError(std::filesystem::path(path), message);
        }
        return FileStatus::Unchanged;
    };

    std::string_view content;
    switch (opened.stage) {
        case OpenedFile::Stage::Failed:
            if (edit.TellsCauses() && opened.result == OpenResult::NotFound) {
                return FileStatus::NotFound;
            }
            if (edit.TellsCauses() && opened.result == OpenResult::ReadOnly) {
                return FileStatus::ReadOnly;
            }
            return fail(file.ErrorMessage());
        case OpenedFile::Stage::ReadFailed:
            return fail(file.ErrorMessage());
        case OpenedFile::Stage::Read:
            content = std::string_view(opened.content.data(), opened.size);
            break;
        case OpenedFile::Stage::Opened: {
            std::size_t size = 0;
            if (!file.ReadAll(t_buffers.content, size)) {
                return fail(file.ErrorMessage());
            }
            content = std::string_view(t_buffers.content.data(), size);
            break;
        }
    }

    std::optional<Rewrite> rewrite;
    try {
        rewrite = edit(content, t_buffers.edited);
    } catch (const std::bad_alloc&) {
        return fail(fileio::kTooLargeMessage);
    } catch (const std::length_error&) {
        return fail(fileio::kTooLargeMessage);
    }
    if (!rewrite) {
        return FileStatus::Unchanged;
    }
    if (!file.Apply(content, *rewrite)) {
        return fail(file.ErrorMessage());
    }
    if (!file.Close()) {
        fail(file.ErrorMessage());
    }
    return FileStatus::Updated;
}

}  // namespace detail

namespace {

FileStatus EditOneFile(const std::filesystem::path& path, const detail::ContentEdit& edit,
                       const AccessErrorHandler& onError) {
    detail::OpenedFile opened;
    detail::OpenForEdit(path.native(), nullptr, opened);
    return detail::FinishEdit(path.native(), opened, edit, onError);
}

}  // namespace

std::string AccessErrorText(const std::filesystem::path& path) {
    return "An error has occurred while attempting file access on: " + path.string();
}

FileStatus ReplaceInFile(const std::filesystem::path& path, std::string_view replacement,
                         std::string_view search, const AccessErrorHandler& onError) {
    return EditOneFile(path, {CriterionKind::Replace, replacement, search}, onError);
}

FileStatus AddToLines(const std::filesystem::path& path, std::string_view text, bool atStart,
                      const AccessErrorHandler& onError) {
    return EditOneFile(
        path, {atStart ? CriterionKind::AddLineStart : CriterionKind::AddLineEnd, text, {}},
        onError);
}

FileStatus AddToFile(const std::filesystem::path& path, std::string_view text, bool atStart,
                     const AccessErrorHandler& onError) {
    return EditOneFile(
        path, {atStart ? CriterionKind::AddFileStart : CriterionKind::AddFileEnd, text, {}},
        onError);
}

}  // namespace brevanto
