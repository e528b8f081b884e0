#include "engine/FileOps.h"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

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

// Opens, reads and, when `edit` yields a change, rewrites one file. `edit` gets the content and
// returns the rewrite, or nothing when the file stays as it is. With `tellCauses`, a missing or
// read-only file is returned as such without a report; otherwise every failure is reported.
// `directories`, when given, keeps the file's directory open for the next file.
template <typename Edit>
FileStatus EditFile(const std::string& path, DirectoryCache* directories,
                    const AccessErrorHandler& onError, bool tellCauses, Edit&& edit) {
    LockedFile file;
    const auto fail = [&](const std::string& message) {
        if (onError) {
            if (directories != nullptr) {
                directories->Clear();
            }
            onError(std::filesystem::path(path), message);
        }
        return FileStatus::Unchanged;
    };

    switch (file.Open(path, directories)) {
        case OpenResult::Opened:
            break;
        case OpenResult::NotFound:
            return tellCauses ? FileStatus::NotFound : fail(file.ErrorMessage());
        case OpenResult::ReadOnly:
            return tellCauses ? FileStatus::ReadOnly : fail(file.ErrorMessage());
        case OpenResult::Failed:
            return fail(file.ErrorMessage());
    }

    std::size_t size = 0;
    if (!file.ReadAll(t_buffers.content, size)) {
        return fail(file.ErrorMessage());
    }
    const std::string_view content(t_buffers.content.data(), size);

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

std::string AccessErrorText(const std::filesystem::path& path) {
    return "An error has occurred while attempting file access on: " + path.string();
}

FileStatus ReplaceInFile(const std::string& path, std::string_view replacement,
                         std::string_view search, const AccessErrorHandler& onError,
                         DirectoryCache* directories) {
    return EditFile(path, directories, onError, true,
                    [&](std::string_view content, ByteBuffer& edited) {
                        return ReplaceAll(content, search, replacement, edited);
                    });
}

FileStatus AddToLines(const std::string& path, std::string_view text, bool atStart,
                      const AccessErrorHandler& onError, DirectoryCache* directories) {
    return EditFile(path, directories, onError, false,
                    [&](std::string_view content, ByteBuffer& edited) {
                        return AddToEveryLine(content, text, atStart, edited);
                    });
}

FileStatus AddToFile(const std::string& path, std::string_view text, bool atStart,
                     const AccessErrorHandler& onError, DirectoryCache* directories) {
    return EditFile(path, directories, onError, false,
                    [&](std::string_view content, ByteBuffer& edited) {
                        return AddToContent(content, text, atStart, edited);
                    });
}

FileStatus ReplaceInFile(const std::filesystem::path& path, std::string_view replacement,
                         std::string_view search, const AccessErrorHandler& onError) {
    return ReplaceInFile(path.native(), replacement, search, onError, nullptr);
}

FileStatus AddToLines(const std::filesystem::path& path, std::string_view text, bool atStart,
                      const AccessErrorHandler& onError) {
    return AddToLines(path.native(), text, atStart, onError, nullptr);
}

FileStatus AddToFile(const std::filesystem::path& path, std::string_view text, bool atStart,
                     const AccessErrorHandler& onError) {
    return AddToFile(path.native(), text, atStart, onError, nullptr);
}

}  // namespace brevanto
