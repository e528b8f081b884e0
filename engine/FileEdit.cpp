// SPDX-License-Identifier: MIT
#include "engine/FileEdit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/ChunkedEdit.h"
#include "engine/Encoding.h"
#include "engine/Journal.h"
#include "engine/Search.h"
#include "engine/Text.h"
#include "engine/UnifiedDiff.h"
#include "engine/Utf8.h"

namespace brevanto {

namespace {

using fileio::Appender;
using fileio::ByteBuffer;
using fileio::DirectoryCache;
using fileio::LockedFile;
using fileio::OpenResult;
using fileio::Rewrite;

// The content and its edited copies are kept per thread, so that a run over thousands of small
// files allocates once. A list of commands ping-pongs between the two edited buffers: each
// command reads the content the one before it left in one and builds its own in the other.
struct Buffers {
    ByteBuffer content;
    ByteBuffer edited[2];
};
thread_local Buffers t_buffers;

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

// The size of `content` (not empty) with `text` added to each of its lines: its LF bytes, and
// one more for a last line without one. Throws std::length_error when that cannot be held.
std::size_t SizeWithTextPerLine(std::string_view content, std::string_view text) {
    std::size_t lines = content.back() == '\n' ? 0 : 1;
    const char* const end = content.data() + content.size();
    for (const char* at = content.data();
         (at = static_cast<const char*>(
              std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
        ++lines;
    }
    constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
    if (text.size() != 0 && lines > (kMaxSize - content.size()) / text.size()) {
        throw std::length_error("content too large");
    }
    return content.size() + lines * text.size();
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

    // One pass, with room for the text on lines of 32 bytes on average, as long as that is at
    // most twice the content (a text of up to 32 bytes). A longer text, or shorter lines, has
    // the lines (left) counted first, so that room is asked for exactly what they need: a
    // large text on a few long lines needs little more than the content.
    constexpr std::size_t kAverageLine = 32;
    std::size_t used = 0;
    edited.Reserve(text.size() <= kAverageLine
                       ? content.size() + (content.size() / kAverageLine + 1) * text.size()
                       : SizeWithTextPerLine(content, text));
    // The content between two insertions (a line's terminator and the next line's bytes up to
    // its insertion) is copied at once: `copied` is where the content not yet copied starts.
    const char* copied = begin;
    for (const char* line = begin; line < end;) {
        const auto* lf =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* next = lf != nullptr ? lf + 1 : end;
        const auto pending = static_cast<std::size_t>(line - copied);
        if (used + pending + static_cast<std::size_t>(next - line) + text.size() >
            edited.capacity()) {
            const std::string_view left(line, static_cast<std::size_t>(end - line));
            edited.Reserve(used + pending + SizeWithTextPerLine(left, text), used);
        }
        // The text goes in before the terminator, which stays as it was.
        const char* textAt = line;
        if (!atStart) {
            textAt = lf == nullptr ? end : (lf > line && lf[-1] == '\r' ? lf - 1 : lf);
        }
        char* out = edited.data() + used;
        const auto headSize = static_cast<std::size_t>(textAt - copied);
        std::memcpy(out, copied, headSize);
        std::memcpy(out + headSize, text.data(), text.size());
        used += headSize + text.size();
        copied = textAt;
        line = next;
    }
    std::memcpy(edited.data() + used, copied, static_cast<std::size_t>(end - copied));
    used += static_cast<std::size_t>(end - copied);
    return Rewrite{0, {edited.data(), used}};
}

// The line break a file uses, for a line added at its start or its end: CR LF when its first
// line ends with one, else LF (also for an empty file and a file of one line without one).
std::string_view LineBreakOf(std::string_view content) {
    const std::size_t lf = content.find('\n');
    return lf != std::string_view::npos && lf > 0 && content[lf - 1] == '\r' ? "\r\n" : "\n";
}

// `text` added as the content's first or last line, with the file's line break. A last line
// keeps whether the file ended with a line break: after a final LF the text and a line break are
// added, else a line break and the text. An empty file becomes the text and a line break.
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
    if (content.empty() || content.back() == '\n') {
        out.Append(text);
        out.Append(lineBreak);
    } else {
        out.Append(lineBreak);
        out.Append(text);
    }
    return Rewrite{content.size(), out.View()};
}

// The whole content a rewrite of `base` stands for, built in `buffer`, which holds the rewrite's
// tail at its start (and not `base`).
std::string_view Materialise(std::string_view base, const Rewrite& rewrite, ByteBuffer& buffer) {
    const std::size_t tailSize = rewrite.tail.size();
    buffer.Reserve(rewrite.NewLength(), tailSize);
    if (rewrite.offset > 0) {
        std::memmove(buffer.data() + rewrite.offset, buffer.data(), tailSize);
        std::memcpy(buffer.data(), base.data(), rewrite.offset);
    }
    return {buffer.data(), rewrite.NewLength()};
}

// True when `rewrite` of `base` gives `base` again.
bool SameContent(std::string_view base, const Rewrite& rewrite) {
    return rewrite.NewLength() == base.size() && base.substr(rewrite.offset) == rewrite.tail;
}

// Applies every edit to `original` in order, each to the content the one before it left, and
// marks in `statuses` those that changed it. The rewrite of `original` into the final content,
// or nothing when they are the same. With one change (the usual case) the rewrite is that edit's
// own, so nothing is copied that the edit did not copy.
std::optional<Rewrite> ApplyEdits(std::string_view original,
                                  std::span<const detail::ContentEdit> edits,
                                  std::span<FileStatus> statuses, ByteBuffer (&edited)[2]) {
    std::string_view current = original;  // what the next edit is given, once `pending` is in it
    std::optional<Rewrite> pending;       // the last change, not yet made whole
    int next = 0;                         // the buffer the next edit builds in
    bool chained = false;                 // `current` is no longer the original
    std::size_t untouched = original.size();  // no edit changed a byte before this
    for (std::size_t c = 0; c < edits.size(); ++c) {
        if (pending) {
            current = Materialise(current, *pending, edited[1 - next]);
            pending.reset();
            chained = true;
        }
        pending = edits[c](current, edited[next]);
        if (pending && SameContent(current, *pending)) {
            pending.reset();  // a change to the same bytes (a replacement equal to its match)
        }
        if (pending) {
            statuses[c] = FileStatus::Updated;
            untouched = std::min(untouched, pending->offset);
            next = 1 - next;
        }
    }
    if (!chained) {
        return pending;  // one change at most: relative to the original already
    }
    if (pending) {
        current = Materialise(current, *pending, edited[1 - next]);
    }
    const std::size_t same =
        untouched + CommonPrefixLength(original.substr(untouched), current.substr(untouched));
    if (same == original.size() && same == current.size()) {
        return std::nullopt;
    }
    return Rewrite{same, current.substr(same)};
}

// ApplyEdits on a file's content read as text of its form: a byte order mark stays in front,
// UTF-16 is edited as UTF-8, and a binary content is left alone (every status Binary) unless
// `editBinary`. Throws detail::EncodingError for a UTF-16 content that cannot be edited.
std::optional<Rewrite> EditContent(std::string_view content,
                                   std::span<const detail::ContentEdit> edits,
                                   std::span<FileStatus> statuses, bool editBinary) {
    const detail::TextForm form = detail::FormOf(content);
    const auto editText = [&](std::string_view text) {
        return ApplyEdits(text, edits, statuses, t_buffers.edited);
    };
    switch (form) {
        case detail::TextForm::Binary:
            if (!editBinary) {
                std::fill(statuses.begin(), statuses.end(), FileStatus::Binary);
                return std::nullopt;
            }
            return editText(content);
        case detail::TextForm::Bytes:
            return editText(content);
        case detail::TextForm::Utf8Bom: {
            const std::size_t mark = detail::MarkLength(form);
            std::optional<Rewrite> rewrite = editText(content.substr(mark));
            if (rewrite) {
                rewrite->offset += mark;
            }
            return rewrite;
        }
        case detail::TextForm::Utf16Le:
        case detail::TextForm::Utf16Be:
            detail::CheckTextsAreUtf8(edits);
            return detail::EditUtf16(content, form == detail::TextForm::Utf16Be, editText);
    }
    return std::nullopt;
}

// The new content that `rewrite` makes of `oldContent`, into `out`.
void AssignNewContent(std::string& out, std::string_view oldContent, const Rewrite& rewrite) {
    out.assign(oldContent.substr(0, rewrite.offset));
    out.append(rewrite.tail);
}

// Appends the unified diff of one file edited whole: diff::AppendUnifiedDiff of `path` as
// listed, the old content and the new one that `rewrite` makes of it, of a UTF-16 file's text
// when `utf16AsText`.
void AppendRewriteDiff(std::string& out, std::string_view path, std::string_view oldContent,
                       const Rewrite& rewrite, bool utf16AsText) {
    // The new content, in a buffer kept per thread like the edit's own.
    thread_local std::string newContent;
    AssignNewContent(newContent, oldContent, rewrite);
    if (utf16AsText) {
        // A run never changes a file's encoding: both sides decode or neither does.
        const std::optional<std::string> oldText = Utf16TextAsUtf8(oldContent);
        const std::optional<std::string> newText = Utf16TextAsUtf8(newContent);
        if (oldText && newText) {
            diff::AppendUnifiedDiff(out, path, *oldText, *newText);
            return;
        }
    }
    diff::AppendUnifiedDiff(out, path, oldContent, newContent);
}

}  // namespace

namespace detail {

ContentEdit::ContentEdit(const EditCommand& command)
    : kind(command.kind), search(command.search), text(command.text) {
    if (kind == EditKind::Replace && NeedsMatcher(command.match)) {
        try {
            matcher = std::make_shared<Matcher>(search, text, command.match);
        } catch (const std::invalid_argument& error) {
            // A command not made by MakeCommand: every file tells why it was left alone.
            matcherFailure = std::string("the pattern cannot be used: ") + error.what();
        }
    }
}

std::vector<ContentEdit> ContentEdits(const std::vector<EditCommand>& commands) {
    std::vector<ContentEdit> edits;
    edits.reserve(commands.size());
    for (const EditCommand& command : commands) {
        edits.emplace_back(command);
    }
    return edits;
}

void DryRunPreview::Preview(std::string_view oldContent, const Rewrite& rewrite) {
    if (!m_sink.WantsDiffInPieces()) {
        AssignNewContent(m_text, oldContent, rewrite);
        m_sink.FileChange(m_index, oldContent, m_text);
        return;
    }
    if (!m_keep) {
        m_text.clear();
    }
    AppendRewriteDiff(m_text, m_path, oldContent, rewrite, m_sink.WantsUtf16AsText());
    if (!m_keep) {
        m_sink.FileDiffPart(m_index, m_text);
    }
}

bool DryRunPreview::PreviewDiffPart(std::string_view text) {
    if (m_keep) {
        m_text += text;
        return true;
    }
    m_diffTold = true;
    return m_sink.FileDiffPart(m_index, text);
}

bool DryRunPreview::GiveUp() {
    m_givenUp =
        m_givenUp || (m_stop != nullptr && !m_diffTold && m_stop->load(std::memory_order_relaxed));
    return m_givenUp;
}

void CheckTextsAreUtf8(std::span<const ContentEdit> edits) {
    for (const ContentEdit& edit : edits) {
        if (!IsValidUtf8(edit.search) || !IsValidUtf8(edit.text)) {
            throw EncodingError(
                "A command's text is not valid UTF-8 and cannot be written as UTF-16");
        }
    }
}

std::optional<Rewrite> ContentEdit::operator()(std::string_view content, ByteBuffer& edited) const {
    switch (kind) {
        case EditKind::Replace:
            if (!matcherFailure.empty()) {
                throw MatchError(matcherFailure);
            }
            if (matcher) {
                const std::optional<Matcher::Result> result = matcher->Replace(content, edited);
                return result ? std::optional<Rewrite>(result->rewrite) : std::nullopt;
            }
            return ReplaceAll(content, search, text, edited);
        case EditKind::AddLineStart:
        case EditKind::AddLineEnd:
            return AddToEveryLine(content, text, kind == EditKind::AddLineStart, edited);
        case EditKind::AddFileStart:
        case EditKind::AddFileEnd:
            return AddToContent(content, text, kind == EditKind::AddFileStart, edited);
    }
    return std::nullopt;
}

void OpenUnlocked(const std::string& path, DirectoryCache* directories, OpenedFile& opened,
                  const RunOptions* run) {
    opened.size = 0;
    const CollectedRoot* root = nullptr;
    if (run != nullptr && (run->namedPaths.empty() || !run->namedPaths.contains(path))) {
        for (const CollectedRoot& candidate : run->collectedRoots) {
            if (path.starts_with(candidate.prefix) &&
                (root == nullptr || candidate.prefix.size() > root->prefix.size())) {
                root = &candidate;
            }
        }
    }
    const fileio::Confinement within{root != nullptr ? root->prefix : std::string_view(),
                                     root != nullptr && root->followLinks};
    opened.result = opened.file.Open(path, directories, root != nullptr ? &within : nullptr);
    opened.stage =
        opened.result == OpenResult::Opened ? OpenedFile::Stage::Opened : OpenedFile::Stage::Failed;
}

void LockForEdit(OpenedFile& opened) {
    if (opened.stage == OpenedFile::Stage::Opened && !opened.file.Lock()) {
        opened.stage = OpenedFile::Stage::Failed;
    }
}

void OpenForEdit(const std::string& path, DirectoryCache* directories, OpenedFile& opened,
                 const RunOptions* run) {
    OpenUnlocked(path, directories, opened, run);
    LockForEdit(opened);
}

void ReadAhead(OpenedFile& opened, std::size_t limit) {
    if (opened.stage == OpenedFile::Stage::Opened && opened.file.Length() <= limit) {
        opened.stage = opened.file.ReadAll(opened.content, opened.size)
                           ? OpenedFile::Stage::Read
                           : OpenedFile::Stage::ReadFailed;
    }
}

void FinishEdit(const std::string& path, OpenedFile& opened, std::span<const ContentEdit> edits,
                std::span<FileStatus> statuses, const AccessErrorHandler& onError, bool editBinary,
                const WriteMode& mode) {
    LockedFile& file = opened.file;
    // The file stays as it was: every command is Unchanged, the failure is told once.
    const auto fail = [&](const std::string& message) {
        std::fill(statuses.begin(), statuses.end(), FileStatus::Unchanged);
        if (onError) {
            onError(path, message);
        }
    };

    // A file too large to be held is edited in pieces.
    if ((opened.stage == OpenedFile::Stage::Opened || opened.stage == OpenedFile::Stage::Read) &&
        (file.Length() > mode.chunkedFrom ||
         (mode.dryRun != nullptr && mode.dryRun->WantsDiffInPieces() &&
          file.Length() > kDiffInPiecesFrom))) {
        return EditInChunks(path, opened, edits, statuses, onError, editBinary, mode);
    }

    std::string_view content;
    switch (opened.stage) {
        case OpenedFile::Stage::Failed: {
            const bool cause =
                opened.result == OpenResult::NotFound || opened.result == OpenResult::ReadOnly;
            const FileStatus told =
                opened.result == OpenResult::NotFound ? FileStatus::NotFound : FileStatus::ReadOnly;
            bool untold = false;
            for (std::size_t c = 0; c < edits.size(); ++c) {
                if (cause && edits[c].TellsCauses()) {
                    statuses[c] = told;
                } else {
                    untold = true;
                }
            }
            if (untold && onError) {
                onError(path, file.ErrorMessage());
            }
            return;
        }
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
        rewrite = EditContent(content, edits, statuses, editBinary);
    } catch (const EncodingError& error) {
        return fail(error.what());
    } catch (const std::bad_alloc&) {
        return fail(fileio::kTooLargeMessage);
    } catch (const std::length_error&) {
        return fail(fileio::kTooLargeMessage);
    } catch (const MatchError& error) {
        return fail(error.what());
    }
    if (!rewrite) {
        return;
    }
    // A file read unlocked is locked only now; LockedFile::Apply checks that it did not change
    // since it was opened.
    if (mode.lockBeforeWrite && !file.Lock()) {
        return fail(file.ErrorMessage());
    }
    if (mode.dryRun != nullptr) {
        mode.dryRun->Preview(content, *rewrite);
        file.Close();
        return;
    }
    if (mode.hold != nullptr && mode.record != nullptr && opened.stage == OpenedFile::Stage::Read) {
        HeldRewrite& held = *mode.hold;
        // Copied: the thread's edit buffers stay with it, grown to its largest edits. A held
        // file is a small one.
        try {
            held.tail.Reserve(rewrite->tail.size());
        } catch (const std::exception&) {
            return fail(fileio::kTooLargeMessage);
        }
        std::memcpy(held.tail.data(), rewrite->tail.data(), rewrite->tail.size());
        held.rewrite = {rewrite->offset, {held.tail.data(), rewrite->tail.size()}};
        held.content = content;
        held.held = true;
        return;
    }
    std::optional<journal::RecordedRewrite> recorded;
    if (mode.record != nullptr) {
        recorded.emplace(*mode.record, path, file.Identity(), content, *rewrite);
    }
    if (!file.Apply(content, *rewrite, recorded ? &*recorded : nullptr)) {
        return fail(file.ErrorMessage());
    }
    if (!file.Close() && onError) {
        onError(path, file.ErrorMessage());
    }
}

namespace {

void FailHeld(std::span<const HeldFile> files, std::size_t f, const std::string& message,
              const HeldErrorHandler& onError) {
    std::fill(files[f].statuses.begin(), files[f].statuses.end(), FileStatus::Unchanged);
    files[f].held->held = false;
    files[f].opened->file.Close();
    onError(f, message);
}

void WriteHeldFiles(std::span<const HeldFile> files, journal::RunRecord& record,
                    const HeldErrorHandler& onError) {
    const auto fail = [&](std::size_t f, const std::string& message) {
        FailHeld(files, f, message, onError);
    };
    std::vector<std::optional<journal::RecordedRewrite>> recorded(files.size());
    std::vector<journal::RecordedRewrite*> begin;
    begin.reserve(files.size());
    // Each file is checked as it is written, once the batch is recorded: a file changed since
    // it was read is left (and its record abandoned).
    for (std::size_t f = 0; f < files.size(); ++f) {
        const HeldFile& file = files[f];
        if (!file.held->held) {
            continue;
        }
        LockedFile& locked = file.opened->file;
        recorded[f].emplace(record, *file.path, locked.Identity(), file.held->content,
                            file.held->rewrite);
        begin.push_back(&*recorded[f]);
    }
    std::string message;
    const bool begun = journal::RecordedRewrite::BeginTogether(begin, message);
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!recorded[f]) {
            continue;
        }
        const HeldFile& file = files[f];
        LockedFile& locked = file.opened->file;
        if (!begun) {
            fail(f, message);
        } else if (!locked.Apply(file.held->content, file.held->rewrite, &*recorded[f])) {
            fail(f, locked.ErrorMessage());
        } else {
            file.held->held = false;
            if (!locked.Close()) {
                onError(f, locked.ErrorMessage());
            }
        }
    }
}

}  // namespace

void WriteHeld(std::span<const HeldFile> files, journal::RunRecord& record,
               const HeldErrorHandler& onError) {
    try {
        WriteHeldFiles(files, record, onError);
    } catch (const std::exception&) {
        // Only the memory to record the rewrites can be missing: a file not yet written stays
        // as it was (or, once its old content is recorded, is put back by the next recovery).
        for (std::size_t f = 0; f < files.size(); ++f) {
            if (files[f].held->held) {
                FailHeld(files, f, fileio::kTooLargeMessage, onError);
            }
        }
    }
}

}  // namespace detail

}  // namespace brevanto
