#include "engine/FileOps.h"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "engine/FileIo.h"

namespace brevanto {

namespace {

using fileio::ByteBuffer;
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

constexpr const char* kTooLargeMessage = "File too large to be held in memory";

// The first occurrence of `needle` in [begin, end), or nullptr.
const char* Find(const char* begin, const char* end, std::string_view needle) {
    return static_cast<const char*>(
        ::memmem(begin, static_cast<std::size_t>(end - begin), needle.data(), needle.size()));
}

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
template <typename Edit>
FileStatus EditFile(const std::filesystem::path& path, const AccessErrorHandler& onError,
                    bool tellCauses, Edit&& edit) {
    LockedFile file;
    const auto fail = [&](const std::string& message) {
        if (onError) {
            onError(path, message);
        }
        return FileStatus::Unchanged;
    };

    switch (file.Open(path)) {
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
        return fail(kTooLargeMessage);
    } catch (const std::length_error&) {
        return fail(kTooLargeMessage);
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

// The line break a file uses: CR LF when its first line ends with one, else LF.
std::string_view LineBreakOf(std::string_view content) {
    const std::size_t lf = content.find('\n');
    return lf != std::string_view::npos && lf > 0 && content[lf - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

std::string AccessErrorText(const std::filesystem::path& path) {
    return "An error has occurred while attempting file access on: " + path.string();
}

FileStatus ReplaceInFile(const std::filesystem::path& path, std::string_view replacement,
                         std::string_view search, const AccessErrorHandler& onError) {
    return EditFile(path, onError, true,
                    [&](std::string_view content, ByteBuffer& edited) -> std::optional<Rewrite> {
                        if (search.empty()) {
                            return std::nullopt;
                        }
                        const char* const begin = content.data();
                        const char* const end = begin + content.size();
                        const char* hit = Find(begin, end, search);
                        if (hit == nullptr) {
                            return std::nullopt;
                        }
                        const auto offset = static_cast<std::size_t>(hit - begin);
                        // Bytes before the first occurrence stay where they are and are not copied.
                        std::size_t expected = content.size() - offset;
                        if (replacement.size() > search.size()) {
                            expected += expected / 8;
                        }
                        Appender out(edited, expected);
                        const char* from = hit;
                        while (hit != nullptr) {
                            out.Append(from, static_cast<std::size_t>(hit - from));
                            out.Append(replacement);
                            from = hit + search.size();
                            hit = Find(from, end, search);
                        }
                        out.Append(from, static_cast<std::size_t>(end - from));
                        return Rewrite{offset, out.View()};
                    });
}

FileStatus AddToLines(const std::filesystem::path& path, std::string_view text, bool atStart,
                      const AccessErrorHandler& onError) {
    return EditFile(path, onError, false,
                    [&](std::string_view content, ByteBuffer& edited) -> std::optional<Rewrite> {
                        if (content.empty()) {
                            return std::nullopt;
                        }
                        const char* const begin = content.data();
                        const char* const end = begin + content.size();
                        std::size_t lines = content.back() == '\n' ? 0 : 1;
                        for (const char* p = begin;
                             (p = static_cast<const char*>(std::memchr(
                                  p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;
                             ++p) {
                            ++lines;
                        }

                        char* out = edited.Reserve(content.size() + lines * text.size());
                        char* const outBegin = out;
                        const auto put = [&out](const char* data, std::size_t size) {
                            std::memcpy(out, data, size);
                            out += size;
                        };
                        for (const char* line = begin; line < end;) {
                            const auto* lf = static_cast<const char*>(
                                std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
                            const char* next = lf != nullptr ? lf + 1 : end;
                            if (atStart) {
                                put(text.data(), text.size());
                                put(line, static_cast<std::size_t>(next - line));
                            } else {
                                // The text goes before the line's own terminator: CR LF, LF or
                                // none.
                                const char* textEnd =
                                    lf == nullptr ? end
                                                  : (lf > line && lf[-1] == '\r' ? lf - 1 : lf);
                                put(line, static_cast<std::size_t>(textEnd - line));
                                put(text.data(), text.size());
                                put(textEnd, static_cast<std::size_t>(next - textEnd));
                            }
                            line = next;
                        }
                        return Rewrite{0, {outBegin, static_cast<std::size_t>(out - outBegin)}};
                    });
}

FileStatus AddToFile(const std::filesystem::path& path, std::string_view text, bool atStart,
                     const AccessErrorHandler& onError) {
    return EditFile(path, onError, false,
                    [&](std::string_view content, ByteBuffer& edited) -> std::optional<Rewrite> {
                        const std::string_view lineBreak = LineBreakOf(content);
                        Appender out(edited,
                                     content.size() * atStart + lineBreak.size() + text.size());
                        if (atStart) {
                            out.Append(text);
                            out.Append(lineBreak);
                            out.Append(content);
                            return Rewrite{0, out.View()};
                        }
                        // The old content stays in place; only the addition is written after it.
                        out.Append(lineBreak);
                        out.Append(text);
                        return Rewrite{content.size(), out.View()};
                    });
}

}  // namespace brevanto
