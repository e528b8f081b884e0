// SPDX-License-Identifier: MIT
#include "engine/UnifiedDiff.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <xxhash.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/Text.h"

namespace brevanto::diff {

namespace {

// The lines of a content, each with its terminator.
std::vector<std::string_view> SplitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    const char* const base = content.data();
    std::size_t from = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // 16 bytes at a time: each line break in a block ends a line, without a call per line.
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= content.size(); at += 16) {
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at)), lf)));
        while (mask != 0) {
            const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(mask)) + 1;
            lines.emplace_back(base + from, end - from);
            from = end;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < content.size(); ++at) {
        if (base[at] == '\n') {
            lines.emplace_back(base + from, at + 1 - from);
            from = at + 1;
        }
    }
    if (from < content.size()) {
        lines.emplace_back(base + from, content.size() - from);
    }
    return lines;
}

// Beyond this many steps of the search for the middle of an edit path, the best point reached
// so far is taken instead: the result is still a correct difference, no longer a minimal one,
// and the cost of a run stays about linear in the size of the contents.
constexpr std::ptrdiff_t kMaxSearchSteps = 1024;

// Finds which lines of two sequences of line numbers are removed and added. Lines are compared
// by number: equal numbers are equal lines.
class LineMatcher {
public:
    LineMatcher(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
        : m_a(a), m_b(b) {}

    // Marks the lines of a[aLo, aHi) and b[bLo, bHi) that are not on a shortest (or, for very
    // different sequences, a short) edit path.
    void Compare(std::vector<bool>& removed, std::vector<bool>& added) {
        std::vector<Range> pending{{0, Size(m_a), 0, Size(m_b)}};
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            while (r.aLo < r.aHi && r.bLo < r.bHi && m_a[Index(r.aLo)] == m_b[Index(r.bLo)]) {
                ++r.aLo;
                ++r.bLo;
            }
            while (r.aLo < r.aHi && r.bLo < r.bHi &&
                   m_a[Index(r.aHi - 1)] == m_b[Index(r.bHi - 1)]) {
                --r.aHi;
                --r.bHi;
            }
            if (r.aLo == r.aHi || r.bLo == r.bHi) {
                for (std::ptrdiff_t i = r.aLo; i < r.aHi; ++i) {
                    removed[Index(i)] = true;
                }
                for (std::ptrdiff_t j = r.bLo; j < r.bHi; ++j) {
                    added[Index(j)] = true;
                }
                continue;
            }
            const auto [x, y] = Split(r);
            pending.push_back({r.aLo, x, r.bLo, y});
            pending.push_back({x, r.aHi, y, r.bHi});
        }
    }

private:
    struct Range {
        std::ptrdiff_t aLo, aHi, bLo, bHi;
    };

    static std::ptrdiff_t Size(const std::vector<std::uint32_t>& v) {
        return static_cast<std::ptrdiff_t>(v.size());
    }
    static std::size_t Index(std::ptrdiff_t i) { return static_cast<std::size_t>(i); }

    // The least and greatest diagonal of parity `d` within [-d, d] + centre and [lo, hi].
    static std::pair<std::ptrdiff_t, std::ptrdiff_t> Diagonals(std::ptrdiff_t d,
                                                               std::ptrdiff_t centre,
                                                               std::ptrdiff_t lo,
                                                               std::ptrdiff_t hi) {
        std::ptrdiff_t first = centre - d;
        if (first < lo) {
            first = lo + ((lo - first) & 1);
        }
        std::ptrdiff_t last = centre + d;
        if (last > hi) {
            last = hi - ((last - hi) & 1);
        }
        return {first, last};
    }

    // A point (x, y) inside the range, neither of its corners, through which a shortest edit
    // path of the range passes (Myers' middle snake, searched from both ends at once). The
    // range's first lines differ, and so do its last lines.
    std::pair<std::ptrdiff_t, std::ptrdiff_t> Split(const Range& r) {
        const std::ptrdiff_t n = r.aHi - r.aLo;
        const std::ptrdiff_t m = r.bHi - r.bLo;
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonal k = x - y, from -m to n, is stored at k + m + 1; the diagonals just outside
        // hold values that are never taken.
        const auto slot = [m](std::ptrdiff_t k) { return Index(k + m + 1); };
        m_forward.assign(Index(n + m + 3), -1);
        m_backward.assign(Index(n + m + 3), n + 1);
        m_forward[slot(1)] = 0;
        m_backward[slot(delta - 1)] = n;
        const auto same = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
            return m_a[Index(r.aLo + x)] == m_b[Index(r.bLo + y)];
        };

        std::ptrdiff_t bestX = 0;
        std::ptrdiff_t bestY = 0;
        for (std::ptrdiff_t d = 0;; ++d) {
            // Forward paths of d steps: on each diagonal, the furthest x reached.
            const auto [fFirst, fLast] = Diagonals(d, 0, -m, n);
            for (std::ptrdiff_t k = fFirst; k <= fLast; k += 2) {
                std::ptrdiff_t x =
                    k == -d || (k != d && m_forward[slot(k - 1)] < m_forward[slot(k + 1)])
                        ? m_forward[slot(k + 1)]
                        : m_forward[slot(k - 1)] + 1;
                std::ptrdiff_t y = x - k;
                while (x < n && y < m && same(x, y)) {
                    ++x;
                    ++y;
                }
                m_forward[slot(k)] = x;
                if (odd && k - delta >= -(d - 1) && k - delta <= d - 1 &&
                    m_backward[slot(k)] <= x) {
                    return {r.aLo + x, r.bLo + y};
                }
                if (x + y > bestX + bestY) {
                    bestX = x;
                    bestY = y;
                }
            }
            // Backward paths of d steps from the end: on each diagonal, the least x reached.
            const auto [bFirst, bLast] = Diagonals(d, delta, -m, n);
            for (std::ptrdiff_t k = bFirst; k <= bLast; k += 2) {
                std::ptrdiff_t x =
                    k - delta == d ||
                            (k - delta != -d && m_backward[slot(k - 1)] < m_backward[slot(k + 1)])
                        ? m_backward[slot(k - 1)]
                        : m_backward[slot(k + 1)] - 1;
                std::ptrdiff_t y = x - k;
                while (x > 0 && y > 0 && same(x - 1, y - 1)) {
                    --x;
                    --y;
                }
                m_backward[slot(k)] = x;
                if (!odd && k >= -d && k <= d && m_forward[slot(k)] >= x) {
                    return {r.aLo + x, r.bLo + y};
                }
            }
            if (d >= kMaxSearchSteps && bestX + bestY > 0 && (bestX < n || bestY < m)) {
                return {r.aLo + bestX, r.bLo + bestY};
            }
        }
    }

    const std::vector<std::uint32_t>& m_a;
    const std::vector<std::uint32_t>& m_b;
    std::vector<std::ptrdiff_t> m_forward;
    std::vector<std::ptrdiff_t> m_backward;
};

// Which old lines are removed and which new lines are added.
struct LineMarks {
    std::vector<bool> removed;
    std::vector<bool> added;
};

// Numbers the distinct lines of both sides and counts each one's uses on either side: an open
// addressing table of the lines' first occurrences, with no allocation per line (a node-based map
// spent most of a large file's diff allocating and freeing its nodes).
class LineTable {
public:
    struct Uses {
        std::string_view line;
        std::size_t inOld = 0;
        std::size_t inNew = 0;
    };

    explicit LineTable(std::size_t lines) {
        std::size_t size = 16;
        while (size < 2 * lines) {
            size *= 2;
        }
        m_slots.assign(size, kEmpty);
        m_uses.reserve(lines);
    }

    // The number of `line`, from 1 in order of first occurrence.
    std::uint32_t Find(std::string_view line) {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = XXH3_64bits(line.data(), line.size()) & mask;;
             slot = (slot + 1) & mask) {
            const std::uint32_t at = m_slots[slot];
            if (at == kEmpty) {
                m_slots[slot] = static_cast<std::uint32_t>(m_uses.size());
                m_uses.push_back({line, 0, 0});
                return static_cast<std::uint32_t>(m_uses.size());
            }
            if (m_uses[at].line == line) {
                return at + 1;
            }
        }
    }

    Uses& At(std::uint32_t id) { return m_uses[id - 1]; }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::vector<std::uint32_t> m_slots;  // indexes into m_uses
    std::vector<Uses> m_uses;
};

LineMarks MarkChanges(const std::vector<std::string_view>& oldLines,
                      const std::vector<std::string_view>& newLines) {
    // Each distinct line gets a number, with a count of its uses on each side.
    LineTable table(oldLines.size() + newLines.size());
    std::vector<std::uint32_t> oldIds;
    std::vector<std::uint32_t> newIds;
    oldIds.reserve(oldLines.size());
    newIds.reserve(newLines.size());
    for (const std::string_view line : oldLines) {
        oldIds.push_back(table.Find(line));
        ++table.At(oldIds.back()).inOld;
    }
    for (const std::string_view line : newLines) {
        newIds.push_back(table.Find(line));
        ++table.At(newIds.back()).inNew;
    }

    // A line found on one side only is certainly removed or added; the others are matched.
    // Setting the former aside first keeps every shortest path and makes edits that change
    // every line (adding to each line) cost nothing to compare.
    LineMarks marks{std::vector<bool>(oldLines.size()), std::vector<bool>(newLines.size())};
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    std::vector<std::size_t> aAt;
    std::vector<std::size_t> bAt;
    for (std::size_t i = 0; i < oldIds.size(); ++i) {
        if (table.At(oldIds[i]).inNew == 0) {
            marks.removed[i] = true;
        } else {
            a.push_back(oldIds[i]);
            aAt.push_back(i);
        }
    }
    for (std::size_t j = 0; j < newIds.size(); ++j) {
        if (table.At(newIds[j]).inOld == 0) {
            marks.added[j] = true;
        } else {
            b.push_back(newIds[j]);
            bAt.push_back(j);
        }
    }
    std::vector<bool> removed(a.size());
    std::vector<bool> added(b.size());
    LineMatcher(a, b).Compare(removed, added);
    for (std::size_t i = 0; i < a.size(); ++i) {
        marks.removed[aAt[i]] = removed[i];
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        marks.added[bAt[j]] = added[j];
    }
    return marks;
}

// One change of the edit script: old lines [oldFrom, oldFrom + removed) give way to new lines
// [newFrom, newFrom + added). Between two changes, and before the first and after the last, the
// lines are unchanged, as many on each side. Within a change the removed lines come first.
struct Change {
    std::size_t oldFrom = 0;
    std::size_t removed = 0;
    std::size_t newFrom = 0;
    std::size_t added = 0;
};

// The changes that `marks` make, in order.
std::vector<Change> ChangesOf(const LineMarks& marks) {
    std::vector<Change> changes;
    const std::size_t n = marks.removed.size();
    const std::size_t m = marks.added.size();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if ((i < n && marks.removed[i]) || (j < m && marks.added[j])) {
            Change change{i, 0, j, 0};
            while (i < n && marks.removed[i]) {
                ++i;
            }
            while (j < m && marks.added[j]) {
                ++j;
            }
            change.removed = i - change.oldFrom;
            change.added = j - change.newFrom;
            changes.push_back(change);
        } else {
            ++i;
            ++j;
        }
    }
    return changes;
}

// The same changes, found more quickly for contents that differ in few lines here and there, as
// an edit's old and new contents do: the lines are walked side by side, and where they differ,
// the nearest pair of equal lines (the fewest lines skipped on both sides together) ends the
// change. When every line so skipped occurs nowhere on the other side, these are the changes
// that MarkChanges gives: it sets those lines aside, and what is left is the same on both sides.
// Nothing otherwise, or when a change is longer than kMaxAlignedChange lines on both sides
// together; the contents are then compared in full.
constexpr std::size_t kMaxAlignedChange = 16;

// A cheap key of a line for the check that a skipped line occurs nowhere on the other side: its
// length and its first and last 8 bytes.
std::uint64_t LineKey(std::string_view line) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (line.size() >= 8) {
        std::memcpy(&first, line.data(), 8);
        std::memcpy(&last, line.data() + line.size() - 8, 8);
    } else {
        std::memcpy(&first, line.data(), line.size());
    }
    std::uint64_t key =
        (first ^ ((last << 32) | (last >> 32)) ^ line.size()) * 0x9E3779B97F4A7C15ULL;
    key ^= key >> 32;
    key *= 0xC2B2AE3D27D4EB4FULL;
    return key ^ (key >> 29);
}

// The lines that the changes skip, looked for among the unchanged lines and on the other side of
// the changes: a sparse table of their keys, so that a line that is none of them (nearly every
// line) is told by one look.
class SkippedLines {
public:
    SkippedLines(const std::vector<std::string_view>& oldLines,
                 const std::vector<std::string_view>& newLines,
                 const std::vector<Change>& changes) {
        for (const Change& change : changes) {
            for (std::size_t k = 0; k < change.removed; ++k) {
                m_lines.push_back({oldLines[change.oldFrom + k], false});
            }
            for (std::size_t k = 0; k < change.added; ++k) {
                m_lines.push_back({newLines[change.newFrom + k], true});
            }
        }
        std::size_t size = 64;
        while (size < 8 * m_lines.size()) {
            size *= 2;
        }
        m_mask = size - 1;
        m_keys.assign(size, 0);
        m_at.resize(size);
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const std::uint64_t key = LineKey(m_lines[i].line) | 1;
            std::size_t slot = key & m_mask;
            while (m_keys[slot] != 0) {
                slot = (slot + 1) & m_mask;
            }
            m_keys[slot] = key;
            m_at[slot] = static_cast<std::uint32_t>(i);
        }
    }

    // Whether a skipped line is `line` (of a change's other side when `onlyRemoved`).
    bool Holds(std::string_view line, bool onlyRemoved) const {
        const std::uint64_t key = LineKey(line) | 1;
        for (std::size_t slot = key & m_mask; m_keys[slot] != 0; slot = (slot + 1) & m_mask) {
            const Skipped& skipped = m_lines[m_at[slot]];
            if (m_keys[slot] == key && !(onlyRemoved && skipped.added) && skipped.line == line) {
                return true;
            }
        }
        return false;
    }

private:
    struct Skipped {
        std::string_view line;
        bool added;
    };
    std::vector<Skipped> m_lines;
    std::vector<std::uint64_t> m_keys;  // 0: an empty slot; keys are odd
    std::vector<std::uint32_t> m_at;    // where the slot's line is in m_lines
    std::size_t m_mask = 0;
};

// Whether a line skipped by `changes` occurs on the other side: among the unchanged lines (the
// same on both sides), or on the other side of a change.
bool SkippedLineOnBothSides(const std::vector<std::string_view>& oldLines,
                            const std::vector<std::string_view>& newLines,
                            const std::vector<Change>& changes) {
    const SkippedLines skipped(oldLines, newLines, changes);
    std::size_t i = 0;
    for (const Change& change : changes) {
        for (; i < change.oldFrom; ++i) {
            if (skipped.Holds(oldLines[i], false)) {
                return true;
            }
        }
        i += change.removed;
    }
    for (; i < oldLines.size(); ++i) {
        if (skipped.Holds(oldLines[i], false)) {
            return true;
        }
    }
    for (const Change& change : changes) {
        for (std::size_t k = 0; k < change.added; ++k) {
            if (skipped.Holds(newLines[change.newFrom + k], true)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::vector<Change>> AlignedChanges(std::string_view oldContent,
                                                  std::string_view newContent,
                                                  const std::vector<std::string_view>& oldLines,
                                                  const std::vector<std::string_view>& newLines) {
    const std::size_t n = oldLines.size();
    const std::size_t m = newLines.size();
    if (n > UINT32_MAX || m > UINT32_MAX) {
        return std::nullopt;
    }
    std::vector<Change> changes;
    // Lines x and y are equal, or both sides have ended.
    const auto same = [&](std::size_t x, std::size_t y) {
        return x < n && y < m ? oldLines[x] == newLines[y] : x >= n && y >= m;
    };
    // Where line x of a side ends in its content.
    const auto oldEnd = [&](std::size_t x) {
        return static_cast<std::size_t>(oldLines[x].data() - oldContent.data()) +
               oldLines[x].size();
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m) {
            // The bytes the two sides share from here hold the lines they share from here.
            const std::size_t oldAt =
                static_cast<std::size_t>(oldLines[i].data() - oldContent.data());
            const std::size_t newAt =
                static_cast<std::size_t>(newLines[j].data() - newContent.data());
            const std::size_t shared =
                oldAt + CommonPrefixLength(oldContent.substr(oldAt), newContent.substr(newAt));
            // (A last line without a line break may be only the start of the other side's.)
            while (i < n && j < m && oldEnd(i) <= shared &&
                   oldLines[i].size() == newLines[j].size()) {
                ++i;
                ++j;
            }
        }
        if (same(i, j)) {
            ++i;
            ++j;
            continue;
        }
        bool found = false;
        for (std::size_t d = 1; d <= kMaxAlignedChange && !found; ++d) {
            for (std::size_t onNew = 0; onNew <= d; ++onNew) {
                const std::size_t onOld = d - onNew;
                if (i + onOld <= n && j + onNew <= m && same(i + onOld, j + onNew)) {
                    changes.push_back({i, onOld, j, onNew});
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return std::nullopt;
        }
        i += changes.back().removed;
        j += changes.back().added;
    }
    if (SkippedLineOnBothSides(oldLines, newLines, changes)) {
        return std::nullopt;
    }
    return changes;
}

std::size_t HeaderStart(std::size_t firstIndex, std::size_t count) {
    return count == 0 ? firstIndex : firstIndex + 1;
}

bool NeedsCString(std::string_view path) {
    if (path.empty() || path.front() == ' ' || path.back() == ' ') {
        return true;
    }
    return std::any_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '"' || c == '\\';
    });
}

void AppendPath(std::string& out, std::string_view path) {
    if (!NeedsCString(path)) {
        out += path;
        if (path.find(' ') != std::string_view::npos) {
            out += '\t';
        }
        return;
    }
    out += '"';
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char octal[5];
                    std::snprintf(octal, sizeof octal, "\\%03o", byte);
                    out += octal;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Gives each hunk that turns `oldContent` into `newContent` to `take`, in order, in one Hunk that
// `take` may empty or move from.
// Tells each hunk that turns `oldContent` into `newContent` to `take`, in order: its header (its
// starts and counts, no lines) and a function that gives its lines, in order, to the function
// it is given.
template <class Take>
void MakeHunks(std::string_view oldContent, std::string_view newContent, std::size_t context,
               Take take) {
    if (oldContent == newContent) {
        return;
    }
    const std::vector<std::string_view> oldLines = SplitLines(oldContent);
    const std::vector<std::string_view> newLines = SplitLines(newContent);
    std::optional<std::vector<Change>> found =
        AlignedChanges(oldContent, newContent, oldLines, newLines);
    const std::vector<Change> changes =
        found ? std::move(*found) : ChangesOf(MarkChanges(oldLines, newLines));

    // A hunk is a run of changes each at most 2 * context unchanged lines from the one before,
    // with up to `context` unchanged lines before its first and after its last.
    std::size_t doneOld = 0;  // the old lines before the end of the last hunk
    for (std::size_t first = 0; first < changes.size();) {
        std::size_t last = first;
        std::size_t removed = changes[first].removed;
        std::size_t added = changes[first].added;
        std::size_t between = 0;  // unchanged lines between its changes
        while (last + 1 < changes.size()) {
            const std::size_t gap =
                changes[last + 1].oldFrom - (changes[last].oldFrom + changes[last].removed);
            if (gap > 2 * context) {
                break;
            }
            ++last;
            between += gap;
            removed += changes[last].removed;
            added += changes[last].added;
        }
        const std::size_t lead = std::min(context, changes[first].oldFrom - doneOld);
        const std::size_t afterLast = changes[last].oldFrom + changes[last].removed;
        const std::size_t trail = std::min(
            context,
            (last + 1 < changes.size() ? changes[last + 1].oldFrom : oldLines.size()) - afterLast);
        Hunk header;
        header.oldCount = lead + removed + between + trail;
        header.newCount = lead + added + between + trail;
        header.oldStart = HeaderStart(changes[first].oldFrom - lead, header.oldCount);
        header.newStart = HeaderStart(changes[first].newFrom - lead, header.newCount);
        const auto lines = [&](const auto& line) {
            const auto unchanged = [&](std::size_t from, std::size_t count) {
                for (std::size_t k = from; k < from + count; ++k) {
                    line(DiffLine{DiffLine::Kind::Context, oldLines[k]});
                }
            };
            unchanged(changes[first].oldFrom - lead, lead);
            for (std::size_t c = first; c <= last; ++c) {
                const Change& change = changes[c];
                for (std::size_t k = 0; k < change.removed; ++k) {
                    line(DiffLine{DiffLine::Kind::Removed, oldLines[change.oldFrom + k]});
                }
                for (std::size_t k = 0; k < change.added; ++k) {
                    line(DiffLine{DiffLine::Kind::Added, newLines[change.newFrom + k]});
                }
                const std::size_t after = change.oldFrom + change.removed;
                unchanged(after, c < last ? changes[c + 1].oldFrom - after : trail);
            }
        };
        take(header, lines);
        doneOld = afterLast + trail;
        first = last + 1;
    }
}

}  // namespace

std::vector<Hunk> DiffHunks(std::string_view oldContent, std::string_view newContent,
                            std::size_t context) {
    std::vector<Hunk> hunks;
    MakeHunks(oldContent, newContent, context, [&hunks](const Hunk& header, const auto& lines) {
        Hunk& hunk = hunks.emplace_back(header);
        hunk.lines.reserve(header.oldCount + header.newCount);
        lines([&hunk](const DiffLine& line) { hunk.lines.push_back(line); });
    });
    return hunks;
}

void AppendFileHeader(std::string& out, std::string_view path) {
    out += "--- ";
    AppendPath(out, path);
    out += "\n+++ ";
    AppendPath(out, path);
    out += '\n';
}

void AppendHunkHeader(std::string& out, const Hunk& hunk) {
    const auto range = [&out](std::size_t start, std::size_t count) {
        out += std::to_string(start);
        if (count != 1) {
            out += ',';
            out += std::to_string(count);
        }
    };
    out += "@@ -";
    range(hunk.oldStart, hunk.oldCount);
    out += " +";
    range(hunk.newStart, hunk.newCount);
    out += " @@\n";
}

void AppendHunkLine(std::string& out, const DiffLine& line) {
    out += static_cast<char>(line.kind);
    out += line.text;
    if (line.text.empty() || line.text.back() != '\n') {
        out += kNoNewlineAtEnd;
    }
}

void AppendUnifiedDiff(std::string& out, std::string_view path, std::string_view oldContent,
                       std::string_view newContent, std::size_t context) {
    // Written as the hunks are found, each line straight from the contents.
    bool first = true;
    MakeHunks(oldContent, newContent, context, [&](const Hunk& header, const auto& lines) {
        if (first) {
            AppendFileHeader(out, path);
            first = false;
        }
        AppendHunkHeader(out, header);
        // Room for the whole hunk at once, rather than the string growing (and copying what it
        // holds) as its lines come.
        std::size_t bytes = 0;
        lines([&bytes](const DiffLine& line) { bytes += 1 + line.text.size(); });
        out.reserve(out.size() + bytes + 2 * kNoNewlineAtEnd.size());
        lines([&out](const DiffLine& line) { AppendHunkLine(out, line); });
    });
}

LineChange ChangedPart(std::string_view oldLine, std::string_view newLine) {
    LineChange change;
    const std::size_t shorter = std::min(oldLine.size(), newLine.size());
    while (change.commonPrefix < shorter &&
           oldLine[change.commonPrefix] == newLine[change.commonPrefix]) {
        ++change.commonPrefix;
    }
    while (change.commonSuffix < shorter - change.commonPrefix &&
           oldLine[oldLine.size() - 1 - change.commonSuffix] ==
               newLine[newLine.size() - 1 - change.commonSuffix]) {
        ++change.commonSuffix;
    }
    return change;
}

}  // namespace brevanto::diff
