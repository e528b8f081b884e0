// SPDX-License-Identifier: MIT
#include "engine/ChunkedDiff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/Encoding.h"
#include "engine/FileIo.h"
#include "engine/UnifiedDiff.h"
#include "engine/Utf8.h"

namespace brevanto::detail {

namespace {

[[noreturn]] void ThrowSystemError(int error) {
    throw std::runtime_error(std::system_category().message(error != 0 ? error : EIO));
}

// The old content read through a window of bounded size; reads that move forward are served
// from it until they pass its end.
// With `held` (the whole old content in memory), served from it instead.
class OldReader {
public:
    OldReader(int fd, std::size_t size, std::size_t window, const char* held)
        : m_fd(fd), m_size(size), m_window(window), m_held(held) {}

    // Up to `max` bytes from `at` (before the content's end), at least one; valid until the next
    // call.
    std::string_view At(std::size_t at, std::size_t max) {
        if (m_held != nullptr) {
            return std::string_view(m_held + at, std::min(max, m_size - at));
        }
        if (at < m_start || at >= m_start + m_data.size()) {
            m_data.resize(std::min(m_window, m_size - at));
            if (!fileio::ReadAt(m_fd, m_data.data(), m_data.size(), at)) {
                ThrowSystemError(errno);
            }
            m_start = at;
        }
        return std::string_view(m_data).substr(at - m_start, max);
    }

    // Whether old bytes [at, at + bytes.size()) are `bytes`.
    bool Holds(std::size_t at, std::string_view bytes) {
        if (at > m_size || m_size - at < bytes.size()) {
            return false;
        }
        while (!bytes.empty()) {
            const std::string_view old = At(at, bytes.size());
            if (std::memcmp(old.data(), bytes.data(), old.size()) != 0) {
                return false;
            }
            at += old.size();
            bytes.remove_prefix(old.size());
        }
        return true;
    }

private:
    int m_fd;
    std::size_t m_size;
    std::size_t m_window;
    const char* m_held;
    std::size_t m_start = 0;
    std::string m_data;
};

constexpr std::size_t kContext = 3;

// An unchanged line: where it is in the old content.
struct LineRef {
    std::size_t at = 0;
    std::size_t length = 0;
};

// The first line of a hunk header (1-based), or the line before it when the side has none.
std::size_t HeaderStart(std::size_t linesBefore, std::size_t count) {
    return count == 0 ? linesBefore : linesBefore + 1;
}

// Gives each line of a hunk body written by StreamDiff to `take`: its kind (' ', '-', '+') and
// its text, with its terminator if it has one; stops early when `take` returns false. Returns
// whether it went through the whole body.
template <class Take>
bool ForEachBodyLine(std::string_view body, Take take) {
    while (!body.empty()) {
        const char kind = body[0];
        const std::size_t lf = body.find('\n', 1);
        std::string_view text = body.substr(1, lf);
        body.remove_prefix(lf + 1);
        if (!body.empty() && body[0] == '\\') {
            text.remove_suffix(1);  // the line has no terminator
            body.remove_prefix(diff::kNoNewlineAtEnd.size() - 1);
        }
        if (!take(kind, text)) {
            return false;
        }
    }
    return true;
}

// A line of a hunk body: its kind (' ', '-', '+') and its text.
struct BodyLine {
    char kind;
    std::string_view text;
};

// The old and new contents of body lines: their context and removed lines, and their context
// and added lines.
void SplitBody(std::span<const BodyLine> lines, std::string& oldText, std::string& newText) {
    for (const BodyLine& line : lines) {
        if (line.kind != '+') {
            oldText += line.text;
        }
        if (line.kind != '-') {
            newText += line.text;
        }
    }
}

// How many of `lines` are old lines (context and removed).
std::size_t OldLineCount(std::span<const BodyLine> lines) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const BodyLine& line) { return line.kind != '+'; }));
}

// The index of a hunk's first line on a side, from its header's start and count.
std::size_t FirstIndex(std::size_t start, std::size_t count) {
    return count == 0 ? start : start - 1;
}

// The unchanged lines at a hunk's start, and at its end.
std::size_t LeadingContext(const diff::Hunk& hunk) {
    std::size_t count = 0;
    while (count < hunk.lines.size() && hunk.lines[count].kind == diff::DiffLine::Kind::Context) {
        ++count;
    }
    return count;
}

std::size_t TrailingContext(const diff::Hunk& hunk) {
    std::size_t count = 0;
    while (count < hunk.lines.size() &&
           hunk.lines[hunk.lines.size() - 1 - count].kind == diff::DiffLine::Kind::Context) {
        ++count;
    }
    return count;
}

// The hunks of a hunk body compared again line by line, numbered from the body's first line.
// Comparing the whole body may move a change along a run of equal lines into the body's context
// (an added "a" before "a a a" becomes one after them), leaving the hunk with less context than
// the lines around the body would give. The body then has only its changed lines compared again,
// between its first and last change, and its hunks take their missing context from the body's.
// `firstInFile`: no line comes before the body; `lastInFile`: none after it. The hunks view
// `lines`, `oldText` and `newText`.
std::vector<diff::Hunk> RefinedHunks(std::span<const BodyLine> lines, bool firstInFile,
                                     bool lastInFile, std::string& oldText, std::string& newText) {
    SplitBody(lines, oldText, newText);
    std::vector<diff::Hunk> hunks = diff::DiffHunks(oldText, newText, kContext);
    if (hunks.empty()) {
        return hunks;
    }
    const diff::Hunk& front = hunks.front();
    const diff::Hunk& back = hunks.back();
    const bool leadKept = LeadingContext(front) >= kContext ||
                          (firstInFile && FirstIndex(front.oldStart, front.oldCount) == 0);
    const bool trailKept =
        TrailingContext(back) >= kContext ||
        (lastInFile &&
         FirstIndex(back.oldStart, back.oldCount) + back.oldCount == OldLineCount(lines));
    if (leadKept && trailKept) {
        return hunks;
    }

    std::size_t first = 0;
    while (first < lines.size() && lines[first].kind == ' ') {
        ++first;
    }
    std::size_t end = lines.size();
    while (end > first && lines[end - 1].kind == ' ') {
        --end;
    }
    oldText.clear();
    newText.clear();
    const std::span<const BodyLine> changed = lines.subspan(first, end - first);
    SplitBody(changed, oldText, newText);
    hunks = diff::DiffHunks(oldText, newText, kContext);
    const std::size_t regionOldLines = OldLineCount(changed);
    const auto context = [&](std::size_t i) {
        return diff::DiffLine{diff::DiffLine::Kind::Context, lines[i].text};
    };
    for (std::size_t h = 0; h < hunks.size(); ++h) {
        diff::Hunk& hunk = hunks[h];
        std::size_t oldFirst = FirstIndex(hunk.oldStart, hunk.oldCount);
        std::size_t newFirst = FirstIndex(hunk.newStart, hunk.newCount);
        const bool reachesEnd = oldFirst + hunk.oldCount == regionOldLines;
        // Context before the first hunk, from the body's leading context.
        if (h == 0 && oldFirst == 0) {
            const std::size_t more =
                std::min(kContext - std::min(kContext, LeadingContext(hunk)), first);
            std::vector<diff::DiffLine> before;
            for (std::size_t k = first - more; k < first; ++k) {
                before.push_back(context(k));
            }
            hunk.lines.insert(hunk.lines.begin(), before.begin(), before.end());
            hunk.oldCount += more;
            hunk.newCount += more;
            oldFirst = first - more;
            newFirst = first - more;
        } else {
            oldFirst += first;
            newFirst += first;
        }
        // Context after the last hunk, from the body's trailing context.
        if (h + 1 == hunks.size() && reachesEnd) {
            const std::size_t more =
                std::min(kContext - std::min(kContext, TrailingContext(hunk)), lines.size() - end);
            for (std::size_t k = 0; k < more; ++k) {
                hunk.lines.push_back(context(end + k));
            }
            hunk.oldCount += more;
            hunk.newCount += more;
        }
        hunk.oldStart = HeaderStart(oldFirst, hunk.oldCount);
        hunk.newStart = HeaderStart(newFirst, hunk.newCount);
    }
    return hunks;
}

// Whether a hunk's body, as found, is what comparing it again line by line gives: it is when no
// removed line stands on the new side of the hunk (among its context and added lines) and no
// added line on its old side, since that comparison sets such lines aside and finds the rest
// the same on both sides. Looked at for hunks of up to kOneSidedLines lines.
constexpr std::size_t kOneSidedLines = 64;

bool ChangedLinesOneSided(std::span<const BodyLine> lines) {
    if (lines.size() > kOneSidedLines) {
        return false;
    }
    for (const BodyLine& a : lines) {
        if (a.kind == ' ') {
            continue;
        }
        for (const BodyLine& b : lines) {
            if (b.kind != a.kind && b.text == a.text) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int OpenUnnamedFile(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = dir + "/.brevanto-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(name.c_str());
    }
    return named;
}

ScratchFile::~ScratchFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::size_t ScratchFile::Append(std::string_view bytes) {
    if (m_fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        m_fd = OpenUnnamedFile(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        if (m_fd < 0) {
            ThrowSystemError(errno);
        }
    }
    std::size_t written = 0;
    int error = 0;
    if (!fileio::WriteAt(m_fd, bytes.data(), bytes.size(), m_size, written, error)) {
        ThrowSystemError(error);
    }
    const std::size_t at = m_size;
    m_size += bytes.size();
    return at;
}

void ScratchFile::Read(char* to, std::size_t size, std::size_t at) const {
    if (!fileio::ReadAt(m_fd, to, size, at)) {
        ThrowSystemError(errno);
    }
}

void ScratchFile::Reset() {
    if (m_size > 0 && ::ftruncate(m_fd, 0) != 0) {
        ThrowSystemError(errno);
    }
    m_size = 0;
}

void SpillBuffer::Append(std::string_view bytes) {
    if (m_held.size() + bytes.size() > m_bound) {
        Spill(m_held);
        m_held.clear();
        if (bytes.size() > m_bound) {
            Spill(bytes);
            return;
        }
    }
    m_held += bytes;
}

void SpillBuffer::Take(SpillBuffer& other) {
    if (other.Spilled()) {
        // What this buffer holds goes before the other's extents; it would have been spilled
        // anyway, as the other's bytes alone pass the bound.
        Spill(m_held);
        m_held.clear();
        for (const Extent& extent : other.m_extents) {
            AddExtent(extent);
        }
    }
    Append(other.m_held);
    other.Clear();
}

void SpillBuffer::Spill(std::string_view bytes) {
    if (!bytes.empty()) {
        AddExtent({m_file.Append(bytes), bytes.size()});
    }
}

void SpillBuffer::AddExtent(Extent extent) {
    m_spilled += extent.size;
    if (!m_extents.empty() && m_extents.back().at + m_extents.back().size == extent.at) {
        m_extents.back().size += extent.size;
    } else {
        m_extents.push_back(extent);
    }
}

void SpillBuffer::ReadBack(const std::function<void(std::string_view)>& take) const {
    if (m_spilled > 0) {
        std::string piece(std::min(m_bound, m_spilled), '\0');
        for (const Extent& extent : m_extents) {
            for (std::size_t done = 0; done < extent.size;) {
                const std::size_t size = std::min(piece.size(), extent.size - done);
                m_file.Read(piece.data(), size, extent.at + done);
                take(std::string_view(piece.data(), size));
                done += size;
            }
        }
    }
    if (!m_held.empty()) {
        take(m_held);
    }
}

void SpillBuffer::Clear() {
    m_held.clear();
    m_extents.clear();
    m_spilled = 0;
}

struct StreamDiff::State {
    State(int oldFd, const char* held, std::size_t size, std::string_view filePath,
          std::function<void(std::string_view)> give, std::size_t limit)
        : oldSize(size),
          lead(oldFd, size, limit, held),
          lag(oldFd, size, limit, held),
          added(limit, scratch),
          body(limit, scratch),
          path(filePath),
          output(std::move(give)),
          bound(limit) {}

    // The next stretch of new content, copied from `from` (starting an old line or not), or made.
    void Feed(std::string_view part, std::size_t from, bool atOldLineStart) {
        while (!part.empty()) {
            if (lineLength == 0) {
                lineClean = from != Stretch::kMade && atOldLineStart && from >= oldPos;
                lineOld = from;
                if (!lineClean) {
                    BeginAdded();
                }
            } else if (lineClean && from != lineOld + lineLength) {
                lineClean = false;
                BeginAdded();
            }
            const std::size_t lf = part.find('\n');
            const std::size_t end = lf == std::string_view::npos ? part.size() : lf + 1;
            if (!lineClean) {
                added.Append(part.substr(0, end));
            }
            lineLength += end;
            if (from != Stretch::kMade) {
                from += end;
            }
            atOldLineStart = true;
            part.remove_prefix(end);
            if (lf != std::string_view::npos) {
                EndLine(true);
            }
        }
    }

    // The current new line is complete, with a line break or at the end of the content.
    void EndLine(bool hasBreak) {
        if (lineClean && !hasBreak && lineOld + lineLength != oldSize) {
            lineClean = false;  // the last new line lacks a break that its old line has
            BeginAdded();
        }
        if (!lineClean && !hasBreak && RemadeLastLine()) {
            added.DropHeldTail(1 + lineLength);  // its "+" and its bytes
            UnchangedLine(oldSize - lineLength, lineLength);
        } else if (lineClean) {
            UnchangedLine(lineOld, lineLength);
        } else {
            if (!hasBreak) {
                added.Append(diff::kNoNewlineAtEnd);
            }
            ++addedLines;
        }
        ++newLine;
        lineLength = 0;
    }

    // Whether the last new line, without a break and made by the edit, is the old last line
    // made again (as the lone 00 byte after the last LF of a UTF-16 LE file is by an addition at
    // its end), while a change before it is pending: it is then unchanged, as in a whole-content
    // diff. Only a line still held in memory is compared.
    bool RemadeLastLine() {
        const std::size_t at = oldSize - std::min(oldSize, lineLength);
        const std::string_view held = added.Held();
        if (lineLength == 0 || lineLength > oldSize || at < oldPos ||
            (addedLines == 0 && at == oldPos) || held.size() < 1 + lineLength ||
            (at > 0 && lead.At(at - 1, 1)[0] != '\n')) {
            return false;
        }
        return lead.Holds(at, held.substr(held.size() - lineLength));
    }

    // The current new line is an added one: its start so far is old bytes.
    void BeginAdded() {
        OpenForChange();
        added.Append("+");
        CopyOld(added, lineOld, lineOld + lineLength);
    }

    // A new line equal to the old line at `at`: the old lines before it since the last unchanged
    // line are removed, and the new lines since then added.
    void UnchangedLine(std::size_t at, std::size_t length) {
        if (at != oldPos || addedLines > 0) {
            EndChange(at);
        }
        if (hunkOpen) {
            ++trailing;
            if (trailing <= kContext) {
                OldLines(body, ' ', at, at + length);
                ++hunk.oldCount;
                ++hunk.newCount;
            } else if (trailing == 2 * kContext + 1) {
                CloseHunk();
            }
        }
        ring[ringCount++ % kContext] = {at, length};
        oldPos = at + length;
        ++oldLine;
    }

    // A change begins: the hunk is opened with the context before it, or goes on with the
    // unchanged lines since its last change.
    void OpenForChange() {
        if (hunkOpen) {
            for (std::size_t i = trailing > kContext ? trailing - kContext : 0; i > 0; --i) {
                ContextFromRing(i);
            }
            trailing = 0;
            return;
        }
        const std::size_t before = std::min(ringCount, kContext);
        hunkOpen = true;
        trailing = 0;
        hunk.oldStart = oldLine - before;
        hunk.newStart = newLine - before;
        hunk.oldCount = 0;
        hunk.newCount = 0;
        for (std::size_t i = before; i > 0; --i) {
            ContextFromRing(i);
        }
    }

    // The `back`-th unchanged line before now (1: the last) as context.
    void ContextFromRing(std::size_t back) {
        const LineRef& line = ring[(ringCount - back) % kContext];
        OldLines(body, ' ', line.at, line.at + line.length);
        ++hunk.oldCount;
        ++hunk.newCount;
    }

    // The change since the last unchanged line ends before old offset `at`.
    void EndChange(std::size_t at) {
        OpenForChange();
        const std::size_t removed = OldLines(body, '-', oldPos, at);
        hunk.oldCount += removed;
        oldLine += removed;
        oldPos = at;
        body.Take(added);
        hunk.newCount += addedLines;
        addedLines = 0;
    }

    // Appends old bytes [from, to) to `buffer`.
    void CopyOld(SpillBuffer& buffer, std::size_t from, std::size_t to) {
        while (from < to) {
            const std::string_view bytes = lag.At(from, to - from);
            buffer.Append(bytes);
            from += bytes.size();
        }
    }

    // Appends the old lines in [from, to) as hunk lines of `kind`; returns how many.
    std::size_t OldLines(SpillBuffer& buffer, char kind, std::size_t from, std::size_t to) {
        std::size_t count = 0;
        bool lineStart = true;
        while (from < to) {
            const std::string_view bytes = lag.At(from, to - from);
            const std::size_t lf = bytes.find('\n');
            const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
            if (lineStart) {
                buffer.Append(std::string_view(&kind, 1));
                ++count;
            }
            buffer.Append(bytes.substr(0, end));
            lineStart = lf != std::string_view::npos;
            from += end;
        }
        if (!lineStart) {
            buffer.Append(diff::kNoNewlineAtEnd);
        }
        return count;
    }

    void CloseHunk() {
        if (!headerWritten) {
            diff::AppendFileHeader(out, path);
            headerWritten = true;
        }
        bodyLines.clear();
        if (!body.Spilled()) {
            ForEachBodyLine(body.Held(), [this](char kind, std::string_view text) {
                bodyLines.push_back({kind, text});
                return true;
            });
        }
        if (!body.Spilled() && !ChangedLinesOneSided(bodyLines)) {
            // Compared again line by line, as a diff of the whole contents would be.
            std::string oldText;
            std::string newText;
            for (diff::Hunk& refined : RefinedHunks(bodyLines, hunk.oldStart == 0,
                                                    trailing <= kContext, oldText, newText)) {
                refined.oldStart += hunk.oldStart;
                refined.newStart += hunk.newStart;
                diff::AppendHunkHeader(out, refined);
                for (const diff::DiffLine& line : refined.lines) {
                    diff::AppendHunkLine(out, line);
                }
                Flush(false);
            }
        } else {
            // Written as found: spilled, or already what that comparison would give.
            diff::Hunk header = hunk;
            header.oldStart = HeaderStart(hunk.oldStart, hunk.oldCount);
            header.newStart = HeaderStart(hunk.newStart, hunk.newCount);
            diff::AppendHunkHeader(out, header);
            body.ReadBack([this](std::string_view bytes) {
                out += bytes;
                Flush(false);
            });
        }
        body.Clear();
        scratch.Reset();  // nothing else is in it: the added lines went into the body
        hunkOpen = false;
    }

    void Flush(bool all) {
        if (!out.empty() && (all || out.size() >= bound)) {
            output(out);
            out.clear();
        }
    }

    std::size_t oldSize;
    OldReader lead;           // checks the copied stretches, ahead
    OldReader lag;            // reads the old lines that the diff shows, behind
    std::size_t oldPos = 0;   // after the last unchanged line
    std::size_t oldLine = 0;  // the old lines before oldPos
    std::size_t newLine = 0;  // the new lines before the current one

    // The current new line: clean while it is the old bytes from lineOld on.
    std::size_t lineLength = 0;
    bool lineClean = false;
    std::size_t lineOld = 0;

    // The added lines of the change in progress, as hunk lines; the hunk's body and they spill
    // to one file, so that added lines reach the body without being written again.
    ScratchFile scratch;
    SpillBuffer added;
    std::size_t addedLines = 0;

    // The hunk in progress: its lines so far, and the lines before it on each side (in oldStart,
    // newStart) with its counts.
    bool hunkOpen = false;
    SpillBuffer body;
    std::vector<BodyLine> bodyLines;  // the body held, cut into lines, when the hunk closes
    diff::Hunk hunk;
    std::size_t trailing = 0;            // unchanged lines since its last change
    std::array<LineRef, kContext> ring;  // the last unchanged lines
    std::size_t ringCount = 0;

    std::string path;
    std::function<void(std::string_view)> output;
    std::size_t bound;
    std::string out;
    bool headerWritten = false;
};

StreamDiff::StreamDiff(int oldFd, std::size_t oldSize, std::string_view path,
                       std::function<void(std::string_view)> output, std::size_t bound)
    : m_state(std::make_unique<State>(oldFd, nullptr, oldSize, path, std::move(output),
                                      std::max<std::size_t>(bound, 1))) {}

StreamDiff::StreamDiff(std::string_view oldContent, std::string_view path,
                       std::function<void(std::string_view)> output, std::size_t bound)
    : m_state(std::make_unique<State>(-1, oldContent.data(), oldContent.size(), path,
                                      std::move(output), std::max<std::size_t>(bound, 1))) {}

StreamDiff::~StreamDiff() = default;

void StreamDiff::Take(std::string_view bytes, std::span<const Stretch> stretches) {
    State& state = *m_state;
    for (const Stretch& stretch : stretches) {
        const std::string_view part = bytes.substr(0, stretch.length);
        bytes.remove_prefix(stretch.length);
        std::size_t from = stretch.from;
        bool atOldLineStart = false;
        if (from != Stretch::kMade &&
            (from > state.oldSize || state.oldSize - from < part.size())) {
            from = Stretch::kMade;
        }
        if (from != Stretch::kMade) {
            atOldLineStart = from == 0 || state.lead.At(from - 1, 1)[0] == '\n';
            // A stretch that is not what it claims to be is taken as made.
            if (!state.lead.Holds(from, part)) {
                from = Stretch::kMade;
            }
        }
        state.Feed(part, from, atOldLineStart);
    }
}

void StreamDiff::Finish() {
    State& state = *m_state;
    if (state.lineLength > 0) {
        state.EndLine(false);
    }
    if (state.oldPos < state.oldSize || state.addedLines > 0) {
        state.EndChange(state.oldSize);
    }
    if (state.hunkOpen) {
        state.CloseHunk();
    }
    state.Flush(true);
}

struct Utf16Stretches::State {
    State(int oldFd, std::size_t size, std::size_t mark, bool order, std::size_t bound)
        : fd(oldFd),
          oldSize(size),
          bigEndian(order),
          windowBound(std::max<std::size_t>(bound, 4)),
          encoder(order),
          cursor{0, mark},
          marks{cursor} {}

    // A place of the old text: its offset decoded to UTF-8, and in the file.
    struct Place {
        std::size_t text = 0;
        std::size_t file = 0;
    };

    // The file offset of old text offset `text`, which starts a character; kMade when it does
    // not (a fault of the edit, shown as made bytes).
    std::size_t FileAt(std::size_t text) {
        if (text < cursor.text) {
            cursor = *std::prev(
                std::upper_bound(marks.begin(), marks.end(), text,
                                 [](std::size_t t, const Place& place) { return t < place.text; }));
        }
        std::size_t left = text - cursor.text;
        while (left > 0) {
            const std::string_view bytes = Window(cursor.file);
            const std::size_t before = left;
            const std::size_t walked = WalkUtf16(bytes, bigEndian, left);
            if (walked == 0) {
                return Stretch::kMade;  // inside a character, or past the end
            }
            cursor.file += walked;
            cursor.text += before - left;
        }
        return cursor.file;
    }

    // The old bytes from `at` on, at least four unless the file ends sooner.
    std::string_view Window(std::size_t at) {
        const std::size_t wanted = std::min<std::size_t>(4, oldSize - at);
        if (at < windowAt || at + wanted > windowAt + window.size()) {
            window.resize(std::min(windowBound, oldSize - at));
            if (!fileio::ReadAt(fd, window.data(), window.size(), at)) {
                ThrowSystemError(errno);
            }
            windowAt = at;
            if (cursor.text > marks.back().text) {
                marks.push_back(cursor);
            }
        }
        return std::string_view(window).substr(at - windowAt);
    }

    // Encodes `bytes` of one stretch, copied from old text offset `from` (or made), at `to`.
    std::size_t Encode(std::string_view bytes, std::size_t from, char* to) {
        std::size_t size = 0;
        if (cutHeld > 0) {
            // The character cut at the end of the stretch before is copied if its bytes are.
            if (from == Stretch::kMade || cutFrom == Stretch::kMade || cutFrom + cutHeld != from) {
                cutFrom = Stretch::kMade;
            }
            const std::size_t taken = std::min(cutLength - cutHeld, bytes.size());
            size = encoder.Append(bytes.substr(0, taken), to);
            cutHeld += taken;
            bytes.remove_prefix(taken);
            from = from == Stretch::kMade ? from : from + taken;
            if (cutHeld < cutLength) {
                return 0;
            }
            AppendStretch(stretches, {size, cutFrom == Stretch::kMade ? cutFrom : FileAt(cutFrom)});
            cutHeld = 0;
        }
        const std::size_t cut = Utf8CutLength(bytes);
        const std::size_t encoded = encoder.Append(bytes, to + size);
        if (encoded > 0) {
            AppendStretch(stretches, {encoded, from == Stretch::kMade ? from : FileAt(from)});
        }
        if (cut > 0) {
            const auto lead = static_cast<unsigned char>(bytes[bytes.size() - cut]);
            cutLength = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            cutHeld = cut;
            cutFrom = from == Stretch::kMade ? from : from + bytes.size() - cut;
        }
        return size + encoded;
    }

    int fd;
    std::size_t oldSize;
    bool bigEndian;
    std::size_t windowBound;
    Utf16Encoder encoder;
    // The character cut at the end of the text so far: its length, the bytes of it given, and
    // where they are copied from.
    std::size_t cutLength = 0;
    std::size_t cutHeld = 0;
    std::size_t cutFrom = Stretch::kMade;
    Place cursor;              // where the last walk ended
    std::vector<Place> marks;  // places to walk again from, in order
    std::string window;
    std::size_t windowAt = 0;
    std::string out;
    std::vector<Stretch> stretches;
};

Utf16Stretches::Utf16Stretches(int oldFd, std::size_t oldSize, std::size_t mark, bool bigEndian,
                               std::size_t window)
    : m_state(std::make_unique<State>(oldFd, oldSize, mark, bigEndian, window)) {}

Utf16Stretches::~Utf16Stretches() = default;

void Utf16Stretches::Take(
    std::string_view text, std::span<const Stretch> stretches,
    const std::function<void(std::string_view, std::span<const Stretch>)>& take) {
    State& state = *m_state;
    state.out.resize(Utf16Encoder::MaxSize(text.size()));
    state.stretches.clear();
    std::size_t size = 0;
    for (const Stretch& stretch : stretches) {
        size += state.Encode(text.substr(0, stretch.length), stretch.from, state.out.data() + size);
        text.remove_prefix(stretch.length);
    }
    take(std::string_view(state.out).substr(0, size), state.stretches);
}

}  // namespace brevanto::detail
