// SPDX-License-Identifier: MIT
#include "engine/ChunkedEdit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/ChunkedDiff.h"
#include "engine/Encoding.h"
#include "engine/Journal.h"
#include "engine/Search.h"
#include "engine/Text.h"
#include "engine/Utf8.h"
#include "engine/Xxh3.h"

namespace brevanto::detail {

namespace {

using fileio::Appender;
using fileio::ByteBuffer;

// A dry run's diff holds at most this much of a hunk in memory (and at most one piece of the
// file); a longer hunk is spilled to a temporary file.
constexpr std::size_t kDiffBound = std::size_t{1} << 20;

using fileio::ReadAt;

// A failure of the system while a file is edited in pieces: what() is the file's message.
class PieceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a measuring pass when the input of command `command`, matched as UTF-8, proves not to
// be: the pass runs again with that command matching bytes, as over the whole content.
struct NotUtf8 {
    std::size_t command;
};

// Thrown by a dry run's reader when the dry run gives the file up (ContentSink::GiveUp).
struct GivenUp {};

[[noreturn]] void ThrowSystemError(int error) {
    throw PieceError(std::system_category().message(error));
}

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
    // The input offset before which the stage copies no byte any more.
    virtual std::size_t Settled() const = 0;

    // The stage changed a byte of what it was given so far (its output may still equal its
    // input: a replacement equal to its match, or changes that cancel out).
    bool touched = false;
    // Whether a touched stage's output always differs from its input: then no measuring pass
    // needs to compare the two.
    virtual bool ChangesWhenTouched() const { return false; }
    // Set to be told which output bytes are input bytes copied as they are.
    CopyLog* copies = nullptr;

protected:
    // Appends `bytes`, the input's bytes from offset `inputAt` on.
    void Copy(Appender& out, std::string_view bytes, std::size_t inputAt) {
        if (copies != nullptr && !bytes.empty()) {
            copies->Copied(inputAt, bytes.size());
        }
        out.Append(bytes);
    }

    std::size_t m_fed = 0;  // the input given so far
};

// Replace without matching options: a match may start in the last (search length - 1) bytes.
class LiteralStage final : public Stage {
public:
    LiteralStage(std::string_view search, std::string_view replacement)
        : m_search(search), m_replacement(replacement) {}

    void Feed(std::string_view in, bool last, Appender& out) override {
        const std::size_t textAt = m_fed - m_carry.size();
        m_fed += in.size();
        std::string_view text = in;
        if (!m_carry.empty()) {
            m_carry.append(in);
            text = m_carry;
        }
        ByteSearcher searcher(text, m_search);
        std::size_t from = 0;
        for (std::size_t hit = searcher.Find(0); hit != ByteSearcher::npos;
             hit = searcher.Find(from)) {
            Copy(out, text.substr(from, hit - from), textAt + from);
            out.Append(m_replacement);
            from = hit + m_search.size();
            touched = touched || m_search != m_replacement;
        }
        const std::size_t keep = last ? 0 : m_search.size() - 1;
        const std::size_t settled = std::max(from, text.size() > keep ? text.size() - keep : 0);
        Copy(out, text.substr(from, settled - from), textAt + from);
        std::string rest(text.substr(settled));
        m_carry.swap(rest);
    }
    std::size_t Settled() const override { return m_fed - m_carry.size(); }
    // Touched, it has put a replacement unlike its match in the match's place: where the two are
    // as long, the output differs there; where not, its length differs.
    bool ChangesWhenTouched() const override { return true; }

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
        m_matcher.StreamFeed(in, last, out, touched, copies);
    }
    std::size_t Settled() const override { return m_matcher.StreamSettled(); }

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
            Copy(out, in.substr(0, end), m_fed);
            m_fed += end;
            m_atLineStart = lf != std::string_view::npos;
            in.remove_prefix(end);
        }
    }
    std::size_t Settled() const override { return m_fed; }
    bool ChangesWhenTouched() const override { return !m_text.empty(); }  // it adds bytes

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
                Copy(out, in.substr(0, in.size() - (cr ? 1 : 0)), m_fed);
                m_heldCr = cr;
                m_fed += in.size();
                break;
            }
            std::string_view line = in.substr(0, lf);
            bool cr = false;
            std::size_t lineBreakAt = m_fed + lf;
            if (!line.empty()) {
                ReleaseCr(out);
                cr = line.back() == '\r';
                line.remove_suffix(cr ? 1 : 0);
                lineBreakAt -= cr ? 1 : 0;
            } else {
                cr = m_heldCr;
                m_heldCr = false;
                lineBreakAt -= cr ? 1 : 0;  // the CR that ended the piece before
            }
            Copy(out, line, m_fed);
            out.Append(m_text);
            Copy(out, cr ? "\r\n" : "\n", lineBreakAt);
            touched = true;
            in.remove_prefix(lf + 1);
            m_fed += lf + 1;
        }
        if (last) {
            ReleaseCr(out);
            if (m_any && !m_endsWithLf) {
                out.Append(m_text);
                touched = true;
            }
        }
    }

    std::size_t Settled() const override { return m_fed - (m_heldCr ? 1 : 0); }
    bool ChangesWhenTouched() const override { return !m_text.empty(); }  // it adds bytes

private:
    // The CR held at the end of the input so far.
    void ReleaseCr(Appender& out) {
        if (m_heldCr) {
            Copy(out, "\r", m_fed - 1);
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
        const std::size_t inAt = m_fed;
        m_fed += in.size();
        if (m_passing) {
            Copy(out, in, inAt);
            return;
        }
        m_head.append(in);
        const std::size_t lf = m_head.find('\n');
        if (lf == std::string::npos && !last) {
            return;
        }
        out.Append(m_text);
        out.Append(lf != std::string::npos && lf > 0 && m_head[lf - 1] == '\r' ? "\r\n" : "\n");
        Copy(out, m_head, 0);
        std::string().swap(m_head);
        m_passing = true;
    }
    std::size_t Settled() const override { return m_passing ? m_fed : 0; }
    bool ChangesWhenTouched() const override { return !m_text.empty(); }  // it adds bytes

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
        Copy(out, in, m_fed);
        m_fed += in.size();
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

    std::size_t Settled() const override { return m_fed; }
    bool ChangesWhenTouched() const override { return !m_text.empty(); }  // it adds bytes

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
    // The new text is complete.
    virtual void Finish() {}
};

// Where each stretch of a chain's output comes from in the old content (the file's bytes, or a
// UTF-16 file's text decoded). A stage tells which bytes of its output copy its input; the
// stretches of the stage before it map that input to the old content. Each level keeps the
// stretches of the input its stage may still copy.
class Trace {
public:
    // `mark`: the offset of the chain's first input byte in the old content.
    Trace(std::size_t stages, std::size_t mark) : m_levels(stages), m_mark(mark) {}

    // Stage c is about to append to `out`: the log it tells its copies.
    CopyLog& Before(const Appender& out) {
        m_log.out = &out;
        m_log.copies.clear();
        return m_log;
    }

    // Stage c appended `outSize` bytes and copies no input before `settled` any more.
    void After(std::size_t c, std::size_t outSize, std::size_t settled) {
        const auto push = [&](Stretch stretch) {
            if (c + 1 < m_levels.size()) {
                AppendStretch(m_levels[c + 1].stretches, stretch);
            } else {
                AppendStretch(m_output, stretch);
            }
        };
        std::size_t at = 0;
        for (const Copy& copy : m_log.copies) {
            push({copy.outAt - at, Stretch::kMade});
            Translate(c, copy.inAt, copy.length, push);
            at = copy.outAt + copy.length;
        }
        push({outSize - at, Stretch::kMade});
        if (c > 0) {
            Drop(m_levels[c], settled);
        }
    }

    // The stretches of the chain's last output, until the next one.
    std::span<const Stretch> Output() const { return m_output; }
    void OutputTaken() { m_output.clear(); }

private:
    struct Copy {
        std::size_t outAt;  // in the stage's output of this feed
        std::size_t inAt;   // in the stage's whole input
        std::size_t length;
    };
    struct Log final : CopyLog {
        void Copied(std::size_t inputOffset, std::size_t length) override {
            copies.push_back({out->View().size(), inputOffset, length});
        }
        const Appender* out = nullptr;
        std::vector<Copy> copies;
    };
    // A stage's input from offset `start` on.
    struct Level {
        std::deque<Stretch> stretches;
        std::size_t start = 0;
    };

    static void Drop(Level& level, std::size_t upTo) {
        while (!level.stretches.empty() && level.start + level.stretches.front().length <= upTo) {
            level.start += level.stretches.front().length;
            level.stretches.pop_front();
        }
    }

    // Input bytes [inAt, inAt + length) of stage c, as stretches of the file.
    template <class Push>
    void Translate(std::size_t c, std::size_t inAt, std::size_t length, const Push& push) {
        if (c == 0) {
            push({length, m_mark + inAt});
            return;
        }
        Level& level = m_levels[c];
        Drop(level, inAt);
        std::size_t at = level.start;
        for (auto it = level.stretches.begin(); length > 0 && it != level.stretches.end(); ++it) {
            const std::size_t end = at + it->length;
            if (end > inAt) {
                const std::size_t size = std::min(end - inAt, length);
                push({size, it->from == Stretch::kMade ? Stretch::kMade : it->from + (inAt - at)});
                inAt += size;
                length -= size;
            }
            at = end;
        }
    }

    std::vector<Level> m_levels;  // [0] unused: stage 0's input is the file's
    std::vector<Stretch> m_output;
    std::size_t m_mark;
    Log m_log;
};

// The commands' stages in order; each stage's output is the next one's input.
class Chain {
public:
    // `utf[c]`: whether command c's matcher (if any) works on characters. `traceFrom`: the offset
    // of the first input byte in the old content, given to trace where the output comes from
    // (Stretches).
    Chain(std::span<const ContentEdit> edits, const std::vector<bool>& utf, bool measure,
          std::optional<std::size_t> traceFrom = std::nullopt)
        : m_outs(edits.size()), m_measure(measure), m_utf(utf) {
        for (std::size_t c = 0; c < edits.size(); ++c) {
            m_stages.push_back(MakeStage(edits[c], utf[c]));
        }
        if (measure) {
            m_levels.resize(edits.size() + 1);
            m_checks.resize(edits.size());
            // Only the input and output of a stage whose change must be told by comparing them
            // are measured.
            for (std::size_t c = 0; c < edits.size(); ++c) {
                if (!m_stages[c]->ChangesWhenTouched()) {
                    m_levels[c].wanted = true;
                    m_levels[c + 1].wanted = true;
                }
            }
        }
        if (traceFrom) {
            m_trace = std::make_unique<Trace>(edits.size(), *traceFrom);
        }
    }

    void Feed(std::string_view in, bool last, OutputSink& sink) {
        for (std::size_t c = 0; c < m_stages.size(); ++c) {
            if (m_measure) {
                m_levels[c].Add(in);
                // A matcher never sees bytes its mode cannot take.
                if (m_utf[c]) {
                    m_checks[c].Add(in, last);
                    if (!m_checks[c].Valid()) {
                        throw NotUtf8{c};
                    }
                }
            }
            Appender out(m_outs[c], in.size() + in.size() / 8 + 64);
            if (m_trace) {
                m_stages[c]->copies = &m_trace->Before(out);
            }
            m_stages[c]->Feed(in, last, out);
            in = out.View();
            if (m_trace) {
                m_trace->After(c, in.size(), m_stages[c]->Settled());
            }
        }
        if (m_measure) {
            m_levels.back().Add(in);
        }
        sink.Take(in);
        if (m_trace) {
            m_trace->OutputTaken();
        }
    }

    // In a traced chain, during the sink's Take: where the bytes it is given come from.
    std::span<const Stretch> Stretches() const { return m_trace->Output(); }

    bool AnyTouched() const {
        return std::any_of(m_stages.begin(), m_stages.end(),
                           [](const std::unique_ptr<Stage>& stage) { return stage->touched; });
    }

    // After a measuring pass: whether command c changed the content it was given.
    bool Changed(std::size_t c) const {
        return m_stages[c]->touched &&
               (m_stages[c]->ChangesWhenTouched() || !(m_levels[c] == m_levels[c + 1]));
    }

private:
    // The length and hash of the text between two stages, when `wanted`.
    struct Level {
        Xxh3 hash;
        std::size_t length = 0;
        bool wanted = false;
        void Add(std::string_view bytes) {
            if (wanted) {
                hash.Add(bytes);
                length += bytes.size();
            }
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
    std::unique_ptr<Trace> m_trace;
    std::vector<Level> m_levels;
    std::vector<Utf8Check> m_checks;
    std::vector<bool> m_utf;
};

// Reads a content a piece at a time: the `size` bytes at `offset`, read into `data` (one buffer
// for every piece) or where they already are in memory.
using PieceReader =
    std::function<std::string_view(char* data, std::size_t size, std::size_t offset)>;

// The per-thread buffer of a piece of UTF-16 text decoded.
thread_local ByteBuffer t_decoded;

// Feeds the file's text (from `mark` to `oldSize`) through `chain` to `sink`, decoded from UTF-16
// by `decoder` when it is set. With `sawNul`, tells whether the text holds a NUL byte, and with
// `stopAtNul` stops at the piece that holds one.
void Pass(Chain& chain, OutputSink& sink, const PieceReader& read, std::size_t mark,
          std::size_t oldSize, std::size_t chunk, ByteBuffer& buffer, Utf16Decoder* decoder,
          bool* sawNul, bool stopAtNul = false) {
    buffer.Reserve(chunk);
    std::size_t at = mark;
    do {
        const std::size_t size = std::min(chunk, oldSize - at);
        const std::string_view piece = read(buffer.data(), size, at);
        at += size;
        if (sawNul != nullptr && !*sawNul) {
            *sawNul = std::memchr(piece.data(), '\0', piece.size()) != nullptr;
            if (*sawNul && stopAtNul) {
                return;
            }
        }
        const bool last = at == oldSize;
        chain.Feed(decoder != nullptr ? decoder->Decode(piece, last, t_decoded) : piece, last,
                   sink);
    } while (at < oldSize);
    sink.Finish();
}

// Takes the new text and keeps nothing.
class NullSink final : public OutputSink {
public:
    void Take(std::string_view /*bytes*/) override {}
};

// The new text, UTF-8, encoded back to UTF-16 for the sink of the file's bytes.
class Utf16Sink final : public OutputSink {
public:
    Utf16Sink(OutputSink& bytes, bool bigEndian) : m_bytes(bytes), m_encoder(bigEndian) {}

    void Take(std::string_view text) override {
        char* const out = m_buffer.Reserve(Utf16Encoder::MaxSize(text.size()));
        m_bytes.Take(std::string_view(out, m_encoder.Append(text, out)));
    }
    void Finish() override {
        m_encoder.Finish();
        m_bytes.Finish();
    }

private:
    OutputSink& m_bytes;
    Utf16Encoder m_encoder;
    ByteBuffer m_buffer;
};

// The first pass's findings on the new content.
class MeasureSink final : public OutputSink {
public:
    // `mark`: the byte order mark the new content keeps in front; `read` reads the old content.
    // Without `hashed` (for a dry run, which records nothing), Hash() is left unmade.
    MeasureSink(const Chain& chain, const PieceReader& read, bool hashed, std::string_view mark,
                std::size_t oldSize)
        : m_chain(chain),
          m_read(read),
          m_hashed(hashed),
          m_oldSize(oldSize),
          m_length(mark.size()) {
        m_hash.Add(mark);
    }

    void Take(std::string_view bytes) override {
        if (m_hashed) {
            m_hash.Add(bytes);
        }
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
            const std::string_view old = m_read(m_old.data(), size, at);
            const std::size_t same = CommonPrefixLength(old, bytes.substr(0, size));
            if (same < size) {
                Diverge(at + same);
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
    const PieceReader& m_read;
    bool m_hashed;
    std::size_t m_oldSize;
    std::size_t m_length;
    Xxh3 m_hash;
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
        m_fd = OpenUnnamedFile(dir);
        if (m_fd < 0) {
            error = errno;
            return false;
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

bool IsUtf16(TextForm form) {
    return form == TextForm::Utf16Le || form == TextForm::Utf16Be;
}

// Reads the file itself, or with `held` the whole old content held in memory. With `dryRun`, each
// piece is read only while the dry run does not give the file up (else GivenUp is thrown).
PieceReader FileReader(int fd, const char* held = nullptr, ContentSink* dryRun = nullptr) {
    PieceReader read;
    if (held != nullptr) {
        read = [held](char* /*data*/, std::size_t size, std::size_t at) {
            return std::string_view(held + at, size);
        };
    } else {
        read = [fd](char* data, std::size_t size, std::size_t at) {
            if (!ReadAt(fd, data, size, at)) {
                ThrowSystemError(errno);
            }
            return std::string_view(data, size);
        };
    }
    if (dryRun == nullptr) {
        return read;
    }
    return [read = std::move(read), dryRun](char* data, std::size_t size, std::size_t at) {
        if (dryRun->GiveUp()) {
            throw GivenUp{};
        }
        return read(data, size, at);
    };
}

// What the first pass found, once it no longer has to run again.
struct Measured {
    bool binary = false;  // left alone: a NUL byte and binary files not edited
    TextForm form = TextForm::Bytes;
    std::string_view mark;  // the byte order mark that stays in front: the file's first bytes
    std::vector<bool> utf;
    std::size_t newSize = 0;
    std::uint64_t newHash = 0;
    std::size_t offset = 0;
    bool changed = false;
};

// A pass whose sink takes the new content's bytes: the text of a UTF-16 file is decoded before
// the commands and encoded back after them.
void BytesPass(Chain& chain, OutputSink& sink, const PieceReader& read, const Measured& measured,
               std::size_t oldSize, std::size_t chunk, ByteBuffer& buffer, bool* sawNul = nullptr,
               bool stopAtNul = false) {
    if (!IsUtf16(measured.form)) {
        Pass(chain, sink, read, measured.mark.size(), oldSize, chunk, buffer, nullptr, sawNul,
             stopAtNul);
        return;
    }
    const bool bigEndian = measured.form == TextForm::Utf16Be;
    Utf16Decoder decoder(bigEndian);
    Utf16Sink encoded(sink, bigEndian);
    Pass(chain, encoded, read, measured.mark.size(), oldSize, chunk, buffer, &decoder, nullptr);
}

// A UTF-16 file's text decoded to its end: throws its first decoding error, which a whole-file
// edit finds before any the commands meet.
void CheckDecodes(const Measured& measured, const PieceReader& read, std::size_t oldSize,
                  std::size_t chunk, ByteBuffer& buffer) {
    if (IsUtf16(measured.form)) {
        Chain chain({}, {}, false);
        NullSink sink;
        Utf16Decoder decoder(measured.form == TextForm::Utf16Be);
        Pass(chain, sink, read, measured.mark.size(), oldSize, chunk, buffer, &decoder, nullptr);
    }
}

// After a command failed on the file: whether a whole-file edit fails too, with the same error,
// or first with its own (a damaged UTF-16 file, which CheckDecodes throws). It does not when the
// file is binary and left alone, which a whole-file edit finds before any command runs (a NUL
// byte anywhere, not UTF-16): `measured.binary` is then set.
bool FailedAsAWholeFileEditWould(Measured& measured, const PieceReader& read, std::size_t oldSize,
                                 std::size_t chunk, ByteBuffer& buffer, bool editBinary) {
    CheckDecodes(measured, read, oldSize, chunk, buffer);
    if (editBinary || IsUtf16(measured.form)) {
        return true;
    }
    buffer.Reserve(chunk);
    for (std::size_t at = 0; at < oldSize; at += chunk) {
        const std::string_view piece = read(buffer.data(), std::min(chunk, oldSize - at), at);
        if (std::memchr(piece.data(), '\0', piece.size()) != nullptr) {
            measured.binary = true;
            return false;
        }
    }
    return true;
}

// The first pass. `dryRun`: the dry run's sink, which may give the file up; a dry run records
// nothing, so the new content's hash is left unmade.
Measured Measure(const OpenedFile& opened, const char* held, ContentSink* dryRun,
                 std::span<const ContentEdit> edits, std::span<FileStatus> statuses,
                 bool editBinary, TextForm form, std::string_view mark, std::size_t chunk,
                 ByteBuffer& buffer) {
    const int fd = opened.file.Descriptor();
    const std::size_t oldSize = opened.file.Length();
    Measured measured;
    measured.form = form;
    measured.mark = mark;
    for (const ContentEdit& edit : edits) {
        measured.utf.push_back(edit.matcher && edit.matcher->SearchIsUtf8());
    }
    const PieceReader read = FileReader(fd, held, dryRun);
    try {
        for (;;) {
            Chain chain(edits, measured.utf, true);
            MeasureSink sink(chain, read, dryRun == nullptr, measured.mark, oldSize);
            bool sawNul = false;
            try {
                BytesPass(chain, sink, read, measured, oldSize, chunk, buffer, &sawNul,
                          !editBinary);
            } catch (const NotUtf8& notUtf8) {
                measured.utf[notUtf8.command] = false;
                continue;
            }
            if (sawNul && !editBinary) {
                measured.binary = true;
                return measured;
            }
            if (sawNul && !measured.mark.empty()) {
                // Binary content is edited byte for byte, its first bytes too.
                measured.form = TextForm::Binary;
                measured.mark = {};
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
    } catch (const MatchError&) {
        if (FailedAsAWholeFileEditWould(measured, read, oldSize, chunk, buffer, editBinary)) {
            throw;
        }
    } catch (const EncodingError&) {
        if (FailedAsAWholeFileEditWould(measured, read, oldSize, chunk, buffer, editBinary)) {
            throw;
        }
    }
    return measured;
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
        return std::string_view(data, size);
    };
    Chain chain(edits, measured.utf, false);
    WriteSink sink(fd, measured.mark.size(), offset);
    BytesPass(chain, sink, read, measured, opened.file.Length(), chunk, buffer);
    if (sink.Length() != measured.newSize) {
        throw PieceError("The edit gave a different result on its second pass");
    }
}

// Appends the text it takes to a scratch file.
class ScratchSink final : public OutputSink {
public:
    explicit ScratchSink(ScratchFile& file) : m_file(file) {}
    void Take(std::string_view bytes) override {
        if (!bytes.empty()) {
            m_file.Append(bytes);
        }
    }

private:
    ScratchFile& m_file;
};

// A dry run's diff of the file, given to `shown` in parts: the edit made again, its output given
// to a StreamDiff with where each stretch of it comes from. The stretches of a UTF-16 file's text,
// decoded, name offsets of that text: they are mapped to the file's as the text is encoded back,
// or, when `shown` wants the text's diff, the old text is decoded once into a scratch file for
// the diff to read its old lines from.
void ShowDiff(const OpenedFile& opened, const char* held, const std::string& path,
              std::span<const ContentEdit> edits, const Measured& measured, ContentSink& shown,
              std::size_t chunk, ByteBuffer& buffer) {
    class DiffSink final : public OutputSink {
    public:
        DiffSink(const Chain& chain, StreamDiff& diff, Utf16Stretches* utf16)
            : m_chain(chain), m_diff(diff), m_utf16(utf16) {}
        void Take(std::string_view bytes) override {
            if (m_utf16 == nullptr) {
                m_diff.Take(bytes, m_chain.Stretches());
                return;
            }
            m_utf16->Take(bytes, m_chain.Stretches(),
                          [this](std::string_view encoded, std::span<const Stretch> stretches) {
                              m_diff.Take(encoded, stretches);
                          });
        }

    private:
        const Chain& m_chain;
        StreamDiff& m_diff;
        Utf16Stretches* m_utf16;
    };
    const int fd = opened.file.Descriptor();
    const std::size_t oldSize = opened.file.Length();
    const std::size_t mark = measured.mark.size();
    const std::size_t bound = std::min(chunk, kDiffBound);
    const bool utf16 = IsUtf16(measured.form);
    const bool bigEndian = measured.form == TextForm::Utf16Be;
    const bool asText = utf16 && shown.WantsUtf16AsText();
    ScratchFile oldText;
    if (asText) {
        Chain copy({}, {}, false);
        ScratchSink into(oldText);
        Utf16Decoder decoder(bigEndian);
        Pass(copy, into, FileReader(fd, nullptr, &shown), mark, oldSize, chunk, buffer, &decoder,
             nullptr);
    }
    // Thrown when `shown` wants no more of the diff.
    struct Declined {};
    const auto give = [&shown](std::string_view text) {
        if (!shown.PreviewDiffPart(text)) {
            throw Declined{};
        }
    };
    // (A UTF-16 file is never held: its stretches are mapped from the file itself.)
    StreamDiff diff = held != nullptr
                          ? StreamDiff(std::string_view(held, oldSize), path, give, bound)
                          : StreamDiff(asText ? oldText.Descriptor() : fd,
                                       asText ? oldText.Size() : oldSize, path, give, bound);
    if (!asText) {
        // The byte order mark, which the edit leaves, is the old content's.
        const Stretch markStretch{mark, 0};
        diff.Take(measured.mark, std::span<const Stretch>(&markStretch, 1));
    }
    std::optional<Utf16Decoder> decoder;
    std::optional<Utf16Stretches> encoded;
    if (utf16) {
        decoder.emplace(bigEndian);
        if (!asText) {
            encoded.emplace(fd, oldSize, mark, bigEndian, bound);
        }
    }
    Chain chain(edits, measured.utf, false, utf16 ? 0 : mark);
    DiffSink sink(chain, diff, encoded ? &*encoded : nullptr);
    try {
        Pass(chain, sink, FileReader(fd, held, &shown), mark, oldSize, chunk, buffer,
             decoder ? &*decoder : nullptr, nullptr);
        diff.Finish();
    } catch (const Declined&) {
        // The rest of the diff is not wanted: the file's change is known from the first pass.
    }
}

// The per-thread read buffer: one piece of the file.
thread_local ByteBuffer t_piece;
// A dry run's whole file, for a file a run would hold.
thread_local ByteBuffer t_whole;

}  // namespace

void EditInChunks(const std::string& path, OpenedFile& opened, std::span<const ContentEdit> edits,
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
    };
    // A dry run that gives the file up leaves it as if it had not been reached.
    const auto giveUp = [&] {
        std::fill(statuses.begin(), statuses.end(), FileStatus::Unchanged);
        file.Close();
    };

    char start[4] = {};
    const std::size_t startSize = std::min<std::size_t>(sizeof start, oldSize);
    if (!ReadAt(file.Descriptor(), start, startSize, 0)) {
        return fail(std::system_category().message(errno));
    }
    const TextForm form = FormOf(std::string_view(start, startSize));
    const std::size_t chunk = std::max<std::size_t>(mode.chunkSize, 16);

    // A dry run's file that a run would hold is read once, and its passes and its diff read it
    // from memory rather than each from the file again. (Such a file is larger than any read
    // ahead; one that cannot be read whole is read piece by piece, as a larger one is.)
    const char* held = nullptr;
    std::size_t size = 0;
    if (mode.dryRun != nullptr && oldSize <= mode.chunkedFrom && !IsUtf16(form) &&
        file.ReadAll(t_whole, size) && size == oldSize) {
        held = t_whole.data();
    }

    Measured measured;
    try {
        if (IsUtf16(form)) {
            // What a whole-file edit checks first: that the texts can be written, then the length.
            CheckTextsAreUtf8(edits);
            CheckUtf16Length(oldSize - MarkLength(form));
        }
        measured = Measure(opened, held, mode.dryRun, edits, statuses, editBinary, form,
                           std::string_view(start, MarkLength(form)), chunk, t_piece);
    } catch (const GivenUp&) {
        return giveUp();
    } catch (const PieceError& error) {
        return fail(error.what());
    } catch (const MatchError& error) {
        return fail(error.what());
    } catch (const EncodingError& error) {
        return fail(error.what());
    } catch (const std::bad_alloc&) {
        return fail(fileio::kTooLargeMessage);
    } catch (const std::length_error&) {
        return fail(fileio::kTooLargeMessage);
    }
    if (measured.binary) {
        std::fill(statuses.begin(), statuses.end(), FileStatus::Binary);
        file.Close();
        return;
    }
    if (!measured.changed) {
        file.Close();
        return;
    }
    if (mode.lockBeforeWrite && !file.Lock()) {
        return fail(file.ErrorMessage());
    }
    if (mode.dryRun != nullptr) {
        if (!mode.dryRun->WantsDiffInPieces()) {
            mode.dryRun->PreviewNotShown(oldSize, measured.newSize);
        } else {
            try {
                ShowDiff(opened, held, path, edits, measured, *mode.dryRun, chunk, t_piece);
            } catch (const GivenUp&) {
                return giveUp();
            } catch (const std::bad_alloc&) {
                return fail(fileio::kTooLargeMessage);
            } catch (const std::length_error&) {
                return fail(fileio::kTooLargeMessage);
            } catch (const std::exception& error) {
                return fail(error.what());
            }
        }
        file.Close();
        return;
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
            recorded->WriteUndone(fd);
        }
    };
    // Checked once the old tail is kept (a copy that takes a while for a large file), just
    // before the first byte is written.
    if (!file.StillAsOpened()) {
        undone();
        return fail(fileio::kChangedElsewhereMessage);
    }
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
        const bool putBack = PutBack(fd, *tail, measured.offset, oldSize);
        if (putBack) {
            undone();
        }
        const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
                            dynamic_cast<const std::length_error*>(&error) != nullptr;
        std::string text = memory ? fileio::kTooLargeMessage : error.what();
        if (!putBack) {
            text += recorded ? fileio::kNotPutBackRecordedNote : fileio::kNotPutBackNote;
        }
        return fail(text);
    }
    if (!file.Close() && onError) {
        onError(path, file.ErrorMessage());
    }
    return;
}

bool HashInPieces(int fd, std::size_t size, std::uint64_t& hash) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::string piece(std::min(kPiece, size), '\0');
    Xxh3 hasher;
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
    std::string message;
    if (!observer.BeforeWrite(message)) {
        file.SetError(std::move(message));
        return false;
    }
    // Checked once the put-back is noted, just before the first byte is written.
    if (!file.StillAsOpened()) {
        file.SetError(fileio::kChangedElsewhereMessage);
        observer.WriteUndone(file.Descriptor());
        return false;
    }
    const std::size_t newLength = offset + tailSize;
    if (!file.ReserveFor(offset, newLength)) {
        observer.WriteUndone(file.Descriptor());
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
