// SPDX-License-Identifier: MIT
// The unified diff of a file edited in pieces, made without holding the file or its new content.
// Internal to the engine.
//
// The edit tells, for each stretch of the new content, whether it copies the old content (and
// from where) or was made by the commands. A new line that lies wholly within one copied stretch
// and starts an old line is an unchanged line: that aligns the two contents without a general
// line difference. Each cluster of changed lines, with 3 unchanged lines of context and merged
// with the next cluster when at most 6 unchanged lines part them (as `diff -u` does), is a hunk.
// A hunk small enough is compared again line by line (diff::DiffHunks), so that it comes out as
// a whole-content diff would make it, unless that moves a change into the hunk's context (along
// equal lines): then only its changed lines are compared again, so that it keeps its 3 lines of
// context. A larger one is written as found, its removed lines before its added ones. A hunk's
// header needs its end, so its body is held until then, in memory up to a bound and beyond it in an
// unnamed temporary file. The old lines written (context and removed) are read back from the old
// file; the copied stretches are checked against it, so that a line is never shown unchanged when
// it is not.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::detail {

// A stretch of new content: `length` bytes copied from the old content at offset `from`, or made
// by the edit (`from` is kMade).
struct Stretch {
    static constexpr std::size_t kMade = std::numeric_limits<std::size_t>::max();

    std::size_t length = 0;
    std::size_t from = kMade;
};

// Appends `stretch` to the stretches `to` (a vector or a deque), joined to the last one when it
// goes on from it: both made, or copied from where the last one ends.
template <class Stretches>
void AppendStretch(Stretches& to, Stretch stretch) {
    if (stretch.length == 0) {
        return;
    }
    if (!to.empty()) {
        Stretch& back = to.back();
        if ((back.from == Stretch::kMade && stretch.from == Stretch::kMade) ||
            (back.from != Stretch::kMade && back.from + back.length == stretch.from)) {
            back.length += stretch.length;
            return;
        }
    }
    to.push_back(stretch);
}

// An unnamed file for scratch data in the folder `dir` (removed when closed), or -1 with errno.
int OpenUnnamedFile(const std::string& dir);

// An unnamed temporary file that scratch bytes are appended to, shared by the SpillBuffers of one
// diff, opened when first written. Throws std::runtime_error (the system's message) when the file
// fails.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile();

    // Appends `bytes`; returns where they start.
    std::size_t Append(std::string_view bytes);
    void Read(char* to, std::size_t size, std::size_t at) const;
    // The file, -1 while nothing was written to it.
    int Descriptor() const { return m_fd; }
    std::size_t Size() const { return m_size; }
    // Nothing written is wanted any more: the file is emptied.
    void Reset();

private:
    int m_fd = -1;
    std::size_t m_size = 0;
};

// Bytes appended in order and read back: in memory up to a bound, beyond it in a ScratchFile.
// Each byte is written to the file at most once, also when one buffer is appended to another.
// Throws std::runtime_error (the system's message) when the file fails.
class SpillBuffer {
public:
    SpillBuffer(std::size_t bound, ScratchFile& file) : m_bound(bound), m_file(file) {}
    SpillBuffer(const SpillBuffer&) = delete;
    SpillBuffer& operator=(const SpillBuffer&) = delete;

    void Append(std::string_view bytes);
    // Appends everything `other` holds and empties it: its bytes in the file are taken over
    // where they are, not copied.
    void Take(SpillBuffer& other);
    std::size_t Size() const { return m_spilled + m_held.size(); }
    bool Spilled() const { return m_spilled > 0; }
    // Everything appended, when it was not spilled.
    std::string_view Held() const { return m_held; }
    // The last `size` bytes appended, no longer wanted: they must be held (the end of Held()).
    void DropHeldTail(std::size_t size) { m_held.resize(m_held.size() - size); }
    // Gives everything appended to `take`, in order, in pieces of at most the bound.
    void ReadBack(const std::function<void(std::string_view)>& take) const;
    // Empties the buffer; its bytes stay in the file until the file is reset.
    void Clear();

private:
    // Where a part of the buffer lies in the file.
    struct Extent {
        std::size_t at = 0;
        std::size_t size = 0;
    };

    void Spill(std::string_view bytes);
    void AddExtent(Extent extent);

    std::size_t m_bound;
    ScratchFile& m_file;
    std::string m_held;
    // The spilled bytes in order: one extent for each run of appends that no other buffer's
    // write came between, so a few for a hunk (one more for each change whose added lines
    // spilled).
    std::vector<Extent> m_extents;
    std::size_t m_spilled = 0;  // bytes in the file
};

// Builds the unified diff of an old content, read from `oldFd`, and a new content given in order,
// each piece with its stretches. Throws std::runtime_error (the system's message) when the old
// file cannot be read or the temporary file written.
class StreamDiff {
public:
    // `output` is given the diff's text in order ("--- PATH" on) in pieces; `bound` bounds the
    // memory of a hunk (beyond it, spilled) and of a read.
    StreamDiff(int oldFd, std::size_t oldSize, std::string_view path,
               std::function<void(std::string_view)> output, std::size_t bound);
    // The same for an old content held in memory (it must stay there until the diff is done).
    StreamDiff(std::string_view oldContent, std::string_view path,
               std::function<void(std::string_view)> output, std::size_t bound);
    ~StreamDiff();
    StreamDiff(const StreamDiff&) = delete;
    StreamDiff& operator=(const StreamDiff&) = delete;

    // The next `bytes` of the new content; `stretches` cover them exactly, in order.
    void Take(std::string_view bytes, std::span<const Stretch> stretches);
    // The new content is complete: the last hunk is written and the output flushed.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The new content of a UTF-16 file, made as UTF-8 text with stretches that name offsets of the old
// text decoded to UTF-8, encoded back to the file's bytes with stretches that name offsets of the
// old file: what StreamDiff takes. A character is copied only when all its bytes are copied from
// one place. The old file is read again, forward, to find where each copied stretch starts in
// it: the text's offsets are expected in order (a step back walks again from the last of the
// places it kept, one for each `window` bytes of the file).
class Utf16Stretches {
public:
    // The old file `oldFd` holds `oldSize` bytes: its mark of `mark` bytes, then the text.
    Utf16Stretches(int oldFd, std::size_t oldSize, std::size_t mark, bool bigEndian,
                   std::size_t window);
    Utf16Stretches(const Utf16Stretches&) = delete;
    Utf16Stretches& operator=(const Utf16Stretches&) = delete;
    ~Utf16Stretches();

    // Encodes the next `text`, valid UTF-8 but for a character cut at either end, which
    // `stretches` cover exactly; `take` is given its bytes and their stretches. Throws
    // std::runtime_error (the system's message) when the old file cannot be read.
    void Take(std::string_view text, std::span<const Stretch> stretches,
              const std::function<void(std::string_view, std::span<const Stretch>)>& take);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace brevanto::detail
