// SPDX-License-Identifier: MIT
#include "engine/ChunkedEdit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/Encoding.h"
#include "engine/Journal.h"
#include "engine/Search.h"
#include "engine/Utf8.h"
#include "engine/XxHash.h"

namespace brevanto::detail {

namespace {

using fileio::Appender;
using fileio::ByteBuffer;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

using fileio::ReadAt;

// A failure of the system while a file is edited in pieces: what() is the file's message.
class PieceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowSystemError(int error) {
    throw PieceError(std::system_category().message(error));
}

class XxHash {
public:
    XxHash() : m_state(XXH3_createState()) {
        if (m_state == nullptr) {
            throw std::bad_alloc();
        }
        XXH3_64bits_reset(m_state.get());
    }
    void Add(std::string_view bytes) {
        XXH3_64bits_update(m_state.get(), bytes.data(), bytes.size());
    }
    std::uint64_t Digest() const { return XXH3_64bits_digest(m_state.get()); }

private:
    struct Free {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    std::unique_ptr<XXH3_state_t, Free> m_state;
};

// Tells whether a text given piece by piece is valid UTF-8, a character cut between two pieces
// included.
class Utf8Check {
public:
    void Add(std::string_view piece, bool last) {
        if (!m_valid) {
            return;
        }
        if (!m_cut.empty()) {
            // Complete the cut character from the front of this piece.
            const std::size_t need = std::min(
                SequenceLength(static_cast<unsigned char>(m_cut[0])) - m_cut.size(), piece.size());
            m_cut.append(piece.substr(0, need));
            piece.remove_prefix(need);
            if (m_cut.size() < SequenceLength(static_cast<unsigned char>(m_cut[0])) && !last) {
                return;
            }
            m_valid = IsValidUtf8(m_cut);
            m_cut.clear();
        }
        const std::size_t cut = last ? 0 : Utf8CutLength(piece);
        m_valid = m_valid && IsValidUtf8(piece.substr(0, piece.size() - cut));
        m_cut.assign(piece.substr(piece.size() - cut));
    }
    bool Valid() const { return m_valid; }

private:
    static std::size_t SequenceLength(unsigned char lead) {
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    std::string m_cut;
    bool m_valid = true;
};

// One command as a streaming stage: Feed appends to `out` the output settled by the input so far.
class Stage {
public:
    virtual ~Stage() = default;
    virtual void Feed(std::string_view in, bool last, Appender& out) = 0;

    // The stage changed a byte of what it was given so far (its output may still equal its
    // input: a replacement equal to its match, or changes that cancel out).
    bool touched = false;
};

// Replace without matching options: a match may start in the last (search length - 1) bytes.
class LiteralStage final : public Stage {
public:
    LiteralStage(std::string_view search, std::string_view replacement)
        : m_search(search), m_replacement(replacement) {}

    void Feed(std::string_view in, bool last, Appender& out) override {
        std::string_view text = in;
        if (!m_carry.empty()) {
            m_carry.append(in);
            text = m_carry;
        }
        ByteSearcher searcher(text, m_search);
        std::size_t from = 0;
        for (std::size_t hit = searcher.Find(0); hit != ByteSearcher::npos;
             hit = searcher.Find(from)) {
            out.Append(text.substr(from, hit - from));
            out.Append(m_replacement);
            from = hit + m_search.size();
            touched = touched || m_search != m_replacement;
        }
        const std::size_t keep = last ? 0 : m_search.size() - 1;
        const std::size_t settled = std::max(from, text.size() > keep ? text.size() - keep : 0);
        out.Append(text.substr(from, settled - from));
        std::string rest(text.substr(settled));
        m_carry.swap(rest);
    }

private:
    std::string_view m_search;
    std::string_view m_replacement;
    std::string m_carry;
};

// Replace with matching options, through the matcher's own streaming.
class MatcherStage final : public Stage {
public:
    MatcherStage(Matcher& matcher, bool utf) : m_matcher(matcher) { m_matcher.StreamStart(utf); }

    void Feed(std::string_view in, bool last, Appender& out) override {
        m_matcher.StreamFeed(in, last, out, touched);
    }

private:
    Matcher& m_matcher;
};

// "Add to start of line": the text before each line's first byte.
class LineStartStage final : public Stage {
public:
    explicit LineStartStage(std::string_view text) : m_text(text) {}

    void Feed(std::string_view in, bool /*last*/, Appender& out) override {
        while (!in.empty()) {
            if (m_atLineStart) {
                out.Append(m_text);
                touched = true;
            }
            const std::size_t lf = in.find('\n');
            const std::size_t end = lf == std::string_view::npos ? in.size() : lf + 1;
            out.Append(in.substr(0, end));
            m_atLineStart = lf != std::string_view::npos;
            in.remove_prefix(end);
        }
    }

private:
    std::string_view m_text;
    bool m_atLineStart = true;
};

// "Add to end of line": the text before each line's terminator (CR LF, LF), and after a last
// line without one. A CR at the end of a piece waits to see whether an LF follows.
class LineEndStage final : public Stage {
public:
    explicit LineEndStage(std::string_view text) : m_text(text) {}

    void Feed(std::string_view in, bool last, Appender& out) override {
        if (!in.empty()) {
            m_endsWithLf = in.back() == '\n';
            m_any = true;
        }
        while (!in.empty()) {
            const std::size_t lf = in.find('\n');
            if (lf == std::string_view::npos) {
                ReleaseCr(out);
                const bool cr = in.back() == '\r';
                out.Append(in.substr(0, in.size() - (cr ? 1 : 0)));
                m_heldCr = cr;
                break;
            }
            std::string_view line = in.substr(0, lf);
            bool cr = false;
            if (!line.empty()) {
                ReleaseCr(out);
                cr = line.back() == '\r';
                line.remove_suffix(cr ? 1 : 0);
            } else {
                cr = m_heldCr;
                m_heldCr = false;
            }
            out.Append(line);
            out.Append(m_text);
            out.Append(cr ? "\r\n" : "\n");
            touched = true;
            in.remove_prefix(lf + 1);
        }
        if (last) {
            ReleaseCr(out);
            if (m_any && !m_endsWithLf) {
                out.Append(m_text);
                touched = true;
            }
        }
    }

private:
    void ReleaseCr(Appender& out) {
        if (m_heldCr) {
            out.Append("\r");
            m_heldCr = false;
        }
    }

    std::string_view m_text;
    bool m_heldCr = false;
    bool m_any = false;
    bool m_endsWithLf = false;
};

// "Add to start of file": the text and the content's line break (that of its first line) in
// front; the first line is held until it ends.
class FileStartStage final : public Stage {
public:
    explicit FileStartStage(std::string_view text) : m_text(text) { touched = true; }

    void Feed(std::string_view in, bool last, Appender& out) override {
        if (m_passing) {
            out.Append(in);
            return;
        }
        m_head.append(in);
        const std::size_t lf = m_head.find('\n');
        if (lf == std::string::npos && !last) {
            return;
        }
        out.Append(m_text);
        out.Append(lf != std::string::npos && lf > 0 && m_head[lf - 1] == '\r' ? "\r\n" : "\n");
        out.Append(m_head);
        std::string().swap(m_head);
        m_passing = true;
    }

private:
    std::string_view m_text;
    std::string m_head;
    bool m_passing = false;
};

// "Add to end of file": the content passes; the text is added after it, with the line break of
// its first line.
class FileEndStage final : public Stage {
public:
    // Touched only at the end: what passes before is the input itself.
    explicit FileEndStage(std::string_view text) : m_text(text) {}

    void Feed(std::string_view in, bool last, Appender& out) override {
        if (!m_lineBreakKnown && !in.empty()) {
            const std::size_t lf = in.find('\n');
            if (lf != std::string_view::npos) {
                m_crlf = lf > 0 ? in[lf - 1] == '\r' : m_lastByte == '\r';
                m_lineBreakKnown = true;
            }
        }
        if (!in.empty()) {
            m_lastByte = in.back();
            m_any = true;
        }
        out.Append(in);
        if (last) {
            touched = true;
            const std::string_view lineBreak = m_crlf ? "\r\n" : "\n";
            if (!m_any || m_lastByte == '\n') {
                out.Append(m_text);
                out.Append(lineBreak);
            } else {
                out.Append(lineBreak);
                out.Append(m_text);
            }
        }
    }

private:
    std::string_view m_text;
    bool m_lineBreakKnown = false;
    bool m_crlf = false;
    bool m_any = false;
    char m_lastByte = '\0';
};

// Where the output of the last stage goes.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // The next `bytes` of the new text.
    virtual void Take(std::string_view bytes) = 0;
};

// The commands' stages in order; each stage's output is the next one's input.
class Chain {
public:
    // `utf[c]`: whether command c's matcher (if any) works on characters.
    Chain(std::span<const ContentEdit> edits, const std::vector<bool>& utf, bool measure)
        : m_outs(edits.size()), m_measure(measure) {
        for (std::size_t c = 0; c < edits.size(); ++c) {
            m_stages.push_back(MakeStage(edits[c], utf[c]));
        }
        if (measure) {
            m_levels.resize(edits.size() + 1);
            m_checks.resize(edits.size());
        }
    }

    void Feed(std::string_view in, bool last, OutputSink& sink) {
        for (std::size_t c = 0; c < m_stages.size(); ++c) {
            if (m_measure) {
                m_levels[c].Add(in);
                m_checks[c].Add(in, last);
            }
            Appender out(m_outs[c], in.size() + in.size() / 8 + 64);
            m_stages[c]->Feed(in, last, out);
            in = out.View();
        }
        if (m_measure) {
            m_levels.back().Add(in);
        }
        sink.Take(in);
    }

    bool AnyTouched() const {
        return std::any_of(m_stages.begin(), m_stages.end(),
                           [](const std::unique_ptr<Stage>& stage) { return stage->touched; });
    }

    // After a measuring pass: whether command c changed the content it was given.
    bool Changed(std::size_t c) const {
        return m_stages[c]->touched && !(m_levels[c] == m_levels[c + 1]);
    }

    // After a measuring pass: whether command c's input was valid UTF-8.
    bool InputIsUtf8(std::size_t c) const { return m_checks[c].Valid(); }

private:
    // The length and hash of the text between two stages.
    struct Level {
        XxHash hash;
        std::size_t length = 0;
        void Add(std::string_view bytes) {
            hash.Add(bytes);
            length += bytes.size();
        }
        bool operator==(const Level& other) const {
            return length == other.length && hash.Digest() == other.hash.Digest();
        }
    };

    static std::unique_ptr<Stage> MakeStage(const ContentEdit& edit, bool utf) {
        switch (edit.kind) {
            case EditKind::Replace:
                if (!edit.matcherFailure.empty()) {
                    throw MatchError(edit.matcherFailure);
                }
                if (edit.matcher) {
                    return std::make_unique<MatcherStage>(*edit.matcher, utf);
                }
                return std::make_unique<LiteralStage>(edit.search, edit.text);
            case EditKind::AddLineStart:
                return std::make_unique<LineStartStage>(edit.text);
            case EditKind::AddLineEnd:
                return std::make_unique<LineEndStage>(edit.text);
            case EditKind::AddFileStart:
                return std::make_unique<FileStartStage>(edit.text);
            case EditKind::AddFileEnd:
                return std::make_unique<FileEndStage>(edit.text);
        }
        throw std::logic_error("unknown command");
    }

    std::vector<std::unique_ptr<Stage>> m_stages;
    std::vector<ByteBuffer> m_outs;
    bool m_measure;
    std::vector<Level> m_levels;
    std::vector<Utf8Check> m_checks;
};

// Reads a content a piece at a time into one buffer.
using PieceReader = std::function<void(char* data, std::size_t size, std::size_t offset)>;

// Feeds the file's text (from `mark` to `oldSize`) through `chain` to `sink`. With `sawNul`,
// tells whether the text holds a NUL byte, and with `stopAtNul` stops at the piece that holds one.
void Pass(Chain& chain, OutputSink& sink, const PieceReader& read, std::size_t mark,
          std::size_t oldSize, std::size_t chunk, ByteBuffer& buffer, bool* sawNul,
          bool stopAtNul = false) {
    buffer.Reserve(chunk);
    std::size_t at = mark;
    do {
        const std::size_t size = std::min(chunk, oldSize - at);
        read(buffer.data(), size, at);
        at += size;
        const std::string_view piece(buffer.data(), size);
        if (sawNul != nullptr && !*sawNul) {
            *sawNul = std::memchr(piece.data(), '\0', piece.size()) != nullptr;
            if (*sawNul && stopAtNul) {
                return;
            }
        }
        chain.Feed(piece, at == oldSize, sink);
    } while (at < oldSize);
}

// The first pass's findings on the new content.
class MeasureSink final : public OutputSink {
public:
    MeasureSink(const Chain& chain, int fd, std::size_t mark, std::size_t oldSize)
        : m_chain(chain), m_fd(fd), m_oldSize(oldSize), m_length(mark) {
        m_hash.Add(kUtf8Mark.substr(0, mark));
    }

    void Take(std::string_view bytes) override {
        m_hash.Add(bytes);
        // While no command has changed a byte, the output is the file's own.
        if (!m_diverged && m_chain.AnyTouched()) {
            Compare(bytes);
        }
        m_length += bytes.size();
    }

    std::size_t Length() const { return m_length; }
    std::uint64_t Hash() const { return m_hash.Digest(); }
    // The first byte where the new content differs from the old.
    std::size_t FirstChange() const { return m_diverged ? m_same : std::min(m_length, m_oldSize); }

private:
    void Compare(std::string_view bytes) {
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        std::size_t at = m_length;
        while (!bytes.empty()) {
            if (at >= m_oldSize) {
                Diverge(at);
                return;
            }
            const std::size_t size = std::min({bytes.size(), kPiece, m_oldSize - at});
            m_old.resize(size);
            if (!ReadAt(m_fd, m_old.data(), size, at)) {
                ThrowSystemError(errno);
            }
            const auto mismatch = std::mismatch(m_old.begin(), m_old.end(), bytes.begin());
            if (mismatch.first != m_old.end()) {
                Diverge(at + static_cast<std::size_t>(mismatch.first - m_old.begin()));
                return;
            }
            at += size;
            bytes.remove_prefix(size);
        }
    }
    void Diverge(std::size_t at) {
        m_diverged = true;
        m_same = at;
        std::string().swap(m_old);
    }

    const Chain& m_chain;
    int m_fd;
    std::size_t m_oldSize;
    std::size_t m_length;
    XxHash m_hash;
    bool m_diverged = false;
    std::size_t m_same = 0;
    std::string m_old;
};

// Writes the new content in place from the first changed byte.
class WriteSink final : public OutputSink {
public:
    WriteSink(int fd, std::size_t mark, std::size_t offset)
        : m_fd(fd), m_at(mark), m_offset(offset) {}

    void Take(std::string_view bytes) override {
        if (m_at + bytes.size() > m_offset) {
            const std::size_t skip = m_at < m_offset ? m_offset - m_at : 0;
            std::size_t written = 0;
            int error = 0;
            if (!fileio::WriteAt(m_fd, bytes.data() + skip, bytes.size() - skip, m_at + skip,
                                 written, error)) {
                ThrowSystemError(error);
            }
        }
        m_at += bytes.size();
    }

    std::size_t Length() const { return m_at; }

private:
    int m_fd;
    std::size_t m_at;
    std::size_t m_offset;
};

// The old content from the first changed byte on, kept where the rewrite cannot reach it: the
// run's record, or an unnamed temporary file beside the file.
class OldTail {
public:
    virtual ~OldTail() = default;
    // Reads old bytes [at, at + size), at or after the first changed byte.
    virtual bool Read(char* data, std::size_t size, std::size_t at) = 0;
};

class RecordTail final : public OldTail {
public:
    explicit RecordTail(const journal::RecordedFileRewrite& recorded) : m_recorded(recorded) {}
    bool Read(char* data, std::size_t size, std::size_t at) override {
        return m_recorded.ReadOldTail(data, size, at);
    }

private:
    const journal::RecordedFileRewrite& m_recorded;
};

class TemporaryTail final : public OldTail {
public:
    ~TemporaryTail() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Copies old bytes [offset, oldSize) of `fileFd` into a new unnamed file in the directory of
    // `path`. False, with `error`, when that cannot be done.
    bool Keep(const std::string& path, int fileFd, std::size_t offset, std::size_t oldSize,
              int& error) {
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
        m_offset = offset;
        m_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // A file system without unnamed files: a named one, unlinked at once.
            std::string name = dir + "/.brevanto-tail-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd < 0) {
                error = errno;
                return false;
            }
            ::unlink(name.c_str());
        }
        loff_t from = static_cast<loff_t>(offset);
        loff_t to = 0;
        std::size_t left = oldSize - offset;
        while (left > 0) {
            const ssize_t n = ::copy_file_range(fileFd, &from, m_fd, &to, left, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n == 0 ? (error = EIO, false) : CopyByReading(fileFd, from, to, left, error);
            }
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Read(char* data, std::size_t size, std::size_t at) override {
        return ReadAt(m_fd, data, size, at - m_offset);
    }

private:
    bool CopyByReading(int fileFd, loff_t from, loff_t to, std::size_t left, int& error) {
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        std::string piece(std::min(kPiece, left), '\0');
        while (left > 0) {
            const std::size_t size = std::min(kPiece, left);
            std::size_t written = 0;
            if (!ReadAt(fileFd, piece.data(), size, static_cast<std::size_t>(from)) ||
                !fileio::WriteAt(m_fd, piece.data(), size, static_cast<std::size_t>(to), written,
                                 error)) {
                error = error != 0 ? error : errno;
                return false;
            }
            from += static_cast<loff_t>(size);
            to += static_cast<loff_t>(size);
            left -= size;
        }
        return true;
    }

    int m_fd = -1;
    std::size_t m_offset = 0;
};

// Puts old bytes [offset, oldSize) back from `tail` and the old length; false if it could not.
bool PutBack(int fd, OldTail& tail, std::size_t offset, std::size_t oldSize) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string piece;
    try {
        piece.resize(std::min(kPiece, oldSize - offset));
    } catch (const std::exception&) {
        return false;
    }
    for (std::size_t at = offset; at < oldSize;) {
        const std::size_t size = std::min(kPiece, oldSize - at);
        std::size_t written = 0;
        int error = 0;
        if (!tail.Read(piece.data(), size, at) ||
            !fileio::WriteAt(fd, piece.data(), size, at, written, error)) {
            return false;
        }
        at += size;
    }
    return ::ftruncate(fd, static_cast<off_t>(oldSize)) == 0;
}

// What the first pass found, once it no longer has to run again.
struct Measured {
    bool binary = false;  // left alone: a NUL byte and binary files not edited
    std::size_t mark = 0;
    std::vector<bool> utf;
    std::size_t newSize = 0;
    std::uint64_t newHash = 0;
    std::size_t offset = 0;
    bool changed = false;
};

Measured Measure(const OpenedFile& opened, std::span<const ContentEdit> edits,
                 std::span<FileStatus> statuses, bool editBinary, std::size_t mark,
                 std::size_t chunk, ByteBuffer& buffer) {
    const int fd = opened.file.Descriptor();
    const std::size_t oldSize = opened.file.Length();
    Measured measured;
    measured.mark = mark;
    for (const ContentEdit& edit : edits) {
        measured.utf.push_back(edit.matcher && edit.matcher->SearchIsUtf8());
    }
    const PieceReader read = [fd](char* data, std::size_t size, std::size_t at) {
        if (!ReadAt(fd, data, size, at)) {
            ThrowSystemError(errno);
        }
    };
    for (;;) {
        Chain chain(edits, measured.utf, true);
        MeasureSink sink(chain, fd, measured.mark, oldSize);
        bool sawNul = false;
        Pass(chain, sink, read, measured.mark, oldSize, chunk, buffer, &sawNul, !editBinary);
        if (sawNul && !editBinary) {
            measured.binary = true;
            return measured;
        }
        if (sawNul && measured.mark != 0) {
            measured.mark = 0;  // binary content is edited byte for byte, its first bytes too
            continue;
        }
        bool again = false;
        for (std::size_t c = 0; c < edits.size(); ++c) {
            if (measured.utf[c] && !chain.InputIsUtf8(c)) {
                measured.utf[c] = false;  // matched by bytes, as over the whole content
                again = true;
            }
        }
        if (again) {
            continue;
        }
        for (std::size_t c = 0; c < edits.size(); ++c) {
            if (chain.Changed(c)) {
                statuses[c] = FileStatus::Updated;
            }
        }
        measured.newSize = sink.Length();
        measured.newHash = sink.Hash();
        measured.offset = sink.FirstChange();
        measured.changed = !(measured.offset == oldSize && measured.newSize == oldSize);
        return measured;
    }
}

// The second pass: the new content written in place, reading the old content from the file
// before `offset` and from `tail` after it.
void Rewrite(const OpenedFile& opened, std::span<const ContentEdit> edits, const Measured& measured,
             OldTail& tail, std::size_t chunk, ByteBuffer& buffer) {
    const int fd = opened.file.Descriptor();
    const std::size_t offset = measured.offset;
    const PieceReader read = [&](char* data, std::size_t size, std::size_t at) {
        const std::size_t head = at < offset ? std::min(size, offset - at) : 0;
        if (head > 0 && !ReadAt(fd, data, head, at)) {
            ThrowSystemError(errno);
        }
        if (size > head && !tail.Read(data + head, size - head, at + head)) {
            ThrowSystemError(errno != 0 ? errno : EIO);
        }
    };
    Chain chain(edits, measured.utf, false);
    WriteSink sink(fd, measured.mark, offset);
    Pass(chain, sink, read, measured.mark, opened.file.Length(), chunk, buffer, nullptr);
    if (sink.Length() != measured.newSize) {
        throw PieceError("The edit gave a different result on its second pass");
    }
}

// The per-thread read buffer: one piece of the file.
thread_local ByteBuffer t_piece;

}  // namespace

bool EditInChunks(const std::string& path, OpenedFile& opened, std::span<const ContentEdit> edits,
                  std::span<FileStatus> statuses, const AccessErrorHandler& onError,
                  bool editBinary, const WriteMode& mode) {
    fileio::LockedFile& file = opened.file;
    const std::size_t oldSize = file.Length();
    const auto fail = [&](const std::string& message) {
        std::fill(statuses.begin(), statuses.end(), FileStatus::Unchanged);
        if (onError) {
            onError(path, message);
        }
        file.Close();
        return true;
    };

    char start[4] = {};
    const std::size_t startSize = std::min<std::size_t>(sizeof start, oldSize);
    if (!ReadAt(file.Descriptor(), start, startSize, 0)) {
        return fail(std::system_category().message(errno));
    }
    const TextForm form = FormOf(std::string_view(start, startSize));
    if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
        return false;
    }
    const std::size_t chunk = std::max<std::size_t>(mode.chunkSize, 16);

    Measured measured;
    try {
        measured = Measure(opened, edits, statuses, editBinary,
                           form == TextForm::Utf8Bom ? kUtf8Mark.size() : 0, chunk, t_piece);
    } catch (const PieceError& error) {
        return fail(error.what());
    } catch (const MatchError& error) {
        return fail(error.what());
    } catch (const std::bad_alloc&) {
        return fail(fileio::kTooLargeMessage);
    } catch (const std::length_error&) {
        return fail(fileio::kTooLargeMessage);
    }
    if (measured.binary) {
        std::fill(statuses.begin(), statuses.end(), FileStatus::Binary);
        file.Close();
        return true;
    }
    if (!measured.changed) {
        file.Close();
        return true;
    }
    if (mode.lockBeforeWrite && !file.Lock()) {
        return fail(file.ErrorMessage());
    }
    if (mode.dryRun != nullptr) {
        mode.dryRun->PreviewNotShown(oldSize, measured.newSize);
        file.Close();
        return true;
    }
    if (!file.StillAsOpened()) {
        return fail(fileio::kChangedElsewhereMessage);
    }

    // The old tail is kept before any byte of it is overwritten.
    std::optional<journal::RecordedFileRewrite> recorded;
    std::unique_ptr<OldTail> tail;
    std::string message;
    const int fd = file.Descriptor();
    try {
        if (mode.record != nullptr) {
            recorded.emplace(*mode.record, path, file.Identity(), fd, oldSize, measured.offset,
                             measured.newSize, measured.newHash);
            if (!recorded->BeforeWrite(message)) {
                return fail(message);
            }
            tail = std::make_unique<RecordTail>(*recorded);
        } else {
            auto kept = std::make_unique<TemporaryTail>();
            int error = 0;
            if (!kept->Keep(path, fd, measured.offset, oldSize, error)) {
                return fail(std::system_category().message(error));
            }
            tail = std::move(kept);
        }
    } catch (const std::bad_alloc&) {
        return fail(fileio::kTooLargeMessage);
    }
    const auto undone = [&] {
        if (recorded) {
            recorded->WriteUndone();
        }
    };
    if (!file.ReserveFor(measured.offset, measured.newSize)) {
        undone();
        return fail(file.ErrorMessage());
    }

    try {
        Rewrite(opened, edits, measured, *tail, chunk, t_piece);
        if (measured.newSize < oldSize &&
            ::ftruncate(fd, static_cast<off_t>(measured.newSize)) != 0) {
            ThrowSystemError(errno);
        }
        if (recorded && !recorded->AfterWrite(fd, message)) {
            throw PieceError(message);
        }
    } catch (const std::exception& error) {
        // The old bytes go back from their copy; a file that cannot be put back is left to the
        // record's recovery.
        if (PutBack(fd, *tail, measured.offset, oldSize)) {
            undone();
        }
        const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
                            dynamic_cast<const std::length_error*>(&error) != nullptr;
        return fail(memory ? fileio::kTooLargeMessage : error.what());
    }
    if (!file.Close() && onError) {
        onError(path, file.ErrorMessage());
    }
    return true;
}

bool HashInPieces(int fd, std::size_t size, std::uint64_t& hash) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string piece(std::min(kPiece, size), '\0');
    XxHash hasher;
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min(kPiece, size - at);
        if (!ReadAt(fd, piece.data(), length, at)) {
            return false;
        }
        hasher.Add(std::string_view(piece.data(), length));
        at += length;
    }
    hash = hasher.Digest();
    return true;
}

bool PutBackInPieces(fileio::LockedFile& file, int sourceFd, std::uint64_t sourceAt,
                     std::size_t offset, std::size_t tailSize, fileio::RewriteObserver& observer) {
    if (!file.StillAsOpened()) {
        file.SetError(fileio::kChangedElsewhereMessage);
        return false;
    }
    std::string message;
    if (!observer.BeforeWrite(message)) {
        file.SetError(std::move(message));
        return false;
    }
    const std::size_t newLength = offset + tailSize;
    if (!file.ReserveFor(offset, newLength)) {
        observer.WriteUndone();
        return false;
    }
    const int fd = file.Descriptor();
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string piece(std::min(kPiece, tailSize), '\0');
    for (std::size_t done = 0; done < tailSize;) {
        const std::size_t length = std::min(kPiece, tailSize - done);
        std::size_t written = 0;
        int error = 0;
        if (!ReadAt(sourceFd, piece.data(), length, sourceAt + done)) {
            file.SetError(errno);
            return false;
        }
        if (!fileio::WriteAt(fd, piece.data(), length, offset + done, written, error)) {
            file.SetError(error);
            return false;
        }
        done += length;
    }
    if (newLength < file.Length() && ::ftruncate(fd, static_cast<off_t>(newLength)) != 0) {
        file.SetError(errno);
        return false;
    }
    if (!observer.AfterWrite(fd, message)) {
        file.SetError(std::move(message));
        return false;
    }
    return true;
}

}  // namespace brevanto::detail
