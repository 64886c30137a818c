#include "TextDiff.h"

#include "OptionKeys.h"
#include "OptionsEdit.h"

#include "ProfileGrammar.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace {

struct Line {
    size_t begin = 0;      // first byte
    size_t contentEnd = 0; // its line end, or the text's end
    size_t end = 0;        // after its line end
};

std::vector<Line> LinesOf(std::string_view text)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t stop = profile::FindLineEnd(text, pos);
        size_t next = stop;
        if (next < text.size())
            next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
        lines.push_back({pos, stop, next});
        pos = next;
    }
    return lines;
}

// The bytes [begin, end) of the text, with the secret ranges in them masked.
std::string MaskedSlice(std::string_view text, size_t begin, size_t end, const Ranges& secrets,
                        std::string_view mask = kSecretMask)
{
    std::string shown;
    size_t pos = begin;
    for (const auto& [from, to] : secrets) {
        if (to <= pos || from >= end || from == to)
            continue;
        const size_t cut = std::max(from, pos);
        shown.append(text.substr(pos, cut - pos)).append(mask);
        pos = std::min(to, end);
    }
    if (pos < end)
        shown.append(text.substr(pos, end - pos));
    return shown;
}

enum class Kind { Same, Removed, Added };
struct Op {
    Kind kind;
    size_t a; // line in before (Same, Removed)
    size_t b; // line in after (Same, Added)
};

// Myers' shortest edit between the line lists, as the diff tools find it,
// in O((N+M)·D) time; beyond maxEdits the middle is shown as removed and
// added whole, which is still a correct diff.
class LineDiff {
public:
    LineDiff(std::string_view before, const std::vector<Line>& a, std::string_view after, const std::vector<Line>& b)
        : m_before(before), m_after(after), m_a(a), m_b(b)
    {
    }

    std::vector<Op> Run(size_t maxEdits = 2000) const
    {
        // Common lines at both ends first: a save changes a few lines.
        size_t head = 0;
        while (head < m_a.size() && head < m_b.size() && Equal(head, head))
            ++head;
        size_t tail = 0;
        while (tail < m_a.size() - head && tail < m_b.size() - head &&
               Equal(m_a.size() - 1 - tail, m_b.size() - 1 - tail))
            ++tail;
        std::vector<Op> ops;
        for (size_t i = 0; i < head; ++i)
            ops.push_back({Kind::Same, i, i});
        Middle(head, m_a.size() - tail, head, m_b.size() - tail, maxEdits, ops);
        for (size_t i = tail; i > 0; --i)
            ops.push_back({Kind::Same, m_a.size() - i, m_b.size() - i});
        return ops;
    }

private:
    bool Equal(size_t i, size_t j) const
    {
        return m_before.substr(m_a[i].begin, m_a[i].end - m_a[i].begin) ==
               m_after.substr(m_b[j].begin, m_b[j].end - m_b[j].begin);
    }

    void Middle(size_t a0, size_t a1, size_t b0, size_t b1, size_t maxEdits, std::vector<Op>& ops) const
    {
        const ptrdiff_t n = ptrdiff_t(a1 - a0), m = ptrdiff_t(b1 - b0);
        const ptrdiff_t limit = std::min<ptrdiff_t>(n + m, ptrdiff_t(maxEdits));
        // v[k + offset]: the furthest x on diagonal k; trace[d] is v before
        // step d, kept for the diagonals that step reads (-d-1 .. d+1).
        const ptrdiff_t offset = limit + 1;
        std::vector<ptrdiff_t> v(size_t(2 * limit + 3), 0);
        std::vector<std::vector<ptrdiff_t>> trace;
        ptrdiff_t found = -1;
        for (ptrdiff_t d = 0; d <= limit && found < 0; ++d) {
            trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
            for (ptrdiff_t k = -d; k <= d; k += 2) {
                ptrdiff_t x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                              : v[offset + k - 1] + 1;
                ptrdiff_t y = x - k;
                while (x < n && y < m && Equal(a0 + size_t(x), b0 + size_t(y)))
                    ++x, ++y;
                v[offset + k] = x;
                if (x >= n && y >= m) {
                    found = d;
                    break;
                }
            }
        }
        if (found < 0) {
            for (size_t i = a0; i < a1; ++i)
                ops.push_back({Kind::Removed, i, b0});
            for (size_t j = b0; j < b1; ++j)
                ops.push_back({Kind::Added, a1, j});
            return;
        }
        std::vector<Op> back;
        ptrdiff_t x = n, y = m;
        for (ptrdiff_t d = found; d >= 0; --d) {
            const std::vector<ptrdiff_t>& t = trace[size_t(d)];
            auto at = [&](ptrdiff_t k) { return t[size_t(k + d + 1)]; };
            const ptrdiff_t k = x - y;
            const ptrdiff_t prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
            const ptrdiff_t prevX = d == 0 ? 0 : at(prevK);
            const ptrdiff_t prevY = d == 0 ? 0 : prevX - prevK;
            while (x > prevX && y > prevY) {
                --x, --y;
                back.push_back({Kind::Same, a0 + size_t(x), b0 + size_t(y)});
            }
            if (d > 0) {
                if (x == prevX)
                    back.push_back({Kind::Added, a0 + size_t(x), b0 + size_t(prevY)});
                else
                    back.push_back({Kind::Removed, a0 + size_t(prevX), b0 + size_t(y)});
            }
            x = prevX, y = prevY;
        }
        ops.insert(ops.end(), back.rbegin(), back.rend());
    }

    std::string_view m_before, m_after;
    const std::vector<Line>& m_a;
    const std::vector<Line>& m_b;
};

// The header of the section that holds line i: "[name]" of the last header
// line at or before it, or nothing before the first header. Only the name
// is shown, never what follows the "]" on that line.
std::string SectionOf(std::string_view text, const std::vector<Line>& lines, size_t i)
{
    for (size_t j = std::min(i + 1, lines.size()); j-- > 0;) {
        const std::string_view content = text.substr(lines[j].begin, lines[j].contentEnd - lines[j].begin);
        if (!content.empty() && content.front() == '[') {
            const size_t close = content.find(']');
            return std::string(close == std::string_view::npos ? content : content.substr(0, close + 1));
        }
    }
    return {};
}

std::string Range(size_t start, size_t count)
{
    // As diff -u writes it: ",1" left out; an empty side names the line before it.
    std::string text = std::to_string(count == 0 ? start : start + 1);
    if (count != 1)
        text.append(",").append(std::to_string(count));
    return text;
}

} // namespace

Ranges SecretValues(std::string_view text)
{
    // Every line of a secret key (OptionKeys.h), as a lookup reads them.
    struct Visitor {
        Ranges& found;
        int Section(std::string_view name) const
        {
            for (const OptionKey& key : kOptionKeys)
                if (key.secret && key.Section() == name)
                    return 0;
            return -1;
        }
        bool Key(int, std::string_view key, size_t begin, size_t end)
        {
            for (const OptionKey& known : kOptionKeys)
                if (known.secret && known.Key() == key)
                    found.emplace_back(begin, end);
            return false; // every one of them
        }
        void End(int, const profile::SectionEnd&) {}
    };
    Ranges found;
    Visitor visitor{found};
    profile::ScanProfile(text, visitor);
    std::sort(found.begin(), found.end());
    return found;
}

std::string Masked(std::string_view text, const Ranges& secrets, std::string_view mask)
{
    return MaskedSlice(text, 0, text.size(), secrets, mask);
}

std::pair<std::string, std::string> SecretMasks(std::string_view before, const Ranges& beforeSecrets,
                                                std::string_view after, const Ranges& afterSecrets)
{
    bool same = beforeSecrets.size() == afterSecrets.size();
    for (size_t i = 0; same && i < beforeSecrets.size(); ++i)
        same = before.substr(beforeSecrets[i].first, beforeSecrets[i].second - beforeSecrets[i].first) ==
               after.substr(afterSecrets[i].first, afterSecrets[i].second - afterSecrets[i].first);
    if (same)
        return {std::string(kSecretMask), std::string(kSecretMask)};
    return {std::string(kSecretMask) + " (old)", std::string(kSecretMask) + " (new)"};
}

std::string UnifiedDiff(std::string_view label, std::string_view before, const Ranges& beforeSecrets,
                        std::string_view after, const Ranges& afterSecrets, size_t context,
                        const std::pair<std::string, std::string>& masks)
{
    if (before == after)
        return {};
    const std::vector<Line> a = LinesOf(before), b = LinesOf(after);
    const std::vector<Op> ops = LineDiff(before, a, after, b).Run();

    // Lines of before and after ahead of each op, for the hunks' numbers.
    std::vector<size_t> aAt(ops.size() + 1, 0), bAt(ops.size() + 1, 0);
    for (size_t i = 0; i < ops.size(); ++i) {
        aAt[i + 1] = aAt[i] + (ops[i].kind != Kind::Added);
        bAt[i + 1] = bAt[i] + (ops[i].kind != Kind::Removed);
    }
    auto nextChange = [&](size_t from) {
        while (from < ops.size() && ops[from].kind == Kind::Same)
            ++from;
        return from;
    };
    auto showLine = [](std::string& out, char mark, std::string_view text, const Line& line, const Ranges& secrets,
                       std::string_view mask) {
        out += mark;
        out += MaskedSlice(text, line.begin, line.contentEnd, secrets, mask);
        out += '\n';
        if (line.contentEnd == line.end)
            out += "\\ No newline at end of file\n";
    };

    std::string out;
    out.append("--- ").append(label).append("\n+++ ").append(label).append("\n");
    size_t i = nextChange(0);
    while (i < ops.size()) {
        const size_t start = i > context ? i - context : 0;
        size_t last = i; // the hunk's last change
        for (size_t next = nextChange(last + 1); next < ops.size() && next - last - 1 <= 2 * context;
             next = nextChange(last + 1))
            last = next;
        const size_t end = std::min(ops.size(), last + 1 + context);
        const Op& first = ops[i];
        const std::string section =
            first.kind == Kind::Removed ? SectionOf(before, a, first.a) : SectionOf(after, b, first.b);
        out.append("@@ -")
            .append(Range(aAt[start], aAt[end] - aAt[start]))
            .append(" +")
            .append(Range(bAt[start], bAt[end] - bAt[start]))
            .append(" @@");
        if (!section.empty())
            out.append(" ").append(section);
        out += '\n';
        for (size_t j = start; j < end; ++j) {
            const Op& op = ops[j];
            if (op.kind == Kind::Added)
                showLine(out, '+', after, b[op.b], afterSecrets, masks.second);
            else
                showLine(out, op.kind == Kind::Same ? ' ' : '-', before, a[op.a], beforeSecrets, masks.first);
        }
        i = nextChange(end);
    }
    return out;
}

namespace {

// A line as the diff shows it: its mark, its bytes with the secret ranges
// (sorted, relative to bytes) masked, and the note for a last line without
// a line end.
std::string ShownLine(char mark, std::string_view content, bool hasEnd, const Ranges& secrets, size_t firstSecret,
                      std::string_view mask)
{
    std::string out(1, mark);
    size_t pos = 0;
    for (size_t i = firstSecret; i < secrets.size(); ++i) {
        const auto [from, to] = secrets[i];
        if (from >= content.size())
            break;
        if (to <= pos || from == to)
            continue;
        const size_t cut = std::max(from, pos);
        out.append(content.substr(pos, cut - pos)).append(mask);
        pos = std::min(to, content.size());
    }
    out.append(content.substr(pos)).append("\n");
    if (!hasEnd)
        out += "\\ No newline at end of file\n";
    return out;
}

std::string HeaderOf(std::string_view content)
{
    const size_t close = content.find(']');
    return std::string(close == std::string_view::npos ? content : content.substr(0, close + 1));
}

} // namespace

struct EditDiff::State {
    std::string label;
    const std::vector<PlannedEdit>& edits;
    size_t next = 0; // the next edit to meet
    bool showSecrets = false;
    std::pair<std::string, std::string> masks;
    size_t context = 3;
    uint64_t line = 0;  // before's lines so far
    int64_t shift = 0;  // after's lines less before's, so far
    std::string header; // of before's last line that starts with "["

    // The change being gathered: before's lines it removes (shown) and the
    // bytes that stand in their place.
    bool inBlock = false;
    uint64_t blockLine = 0;
    std::vector<std::string> removed;
    std::string headerAtRemoved; // the section of its first removed line
    std::string headerBefore;    // the section ahead of it
    std::string added;
    Ranges addedSecrets;

    // The hunk being written.
    bool open = false;
    uint64_t aStart = 0, bStart = 0, aCount = 0, bCount = 0;
    std::string section, body;
    std::vector<std::string> held; // unchanged lines since the last change, past the context shown after it
    size_t same = 0;               // unchanged lines since the last change
    std::vector<std::string> ring; // the last unchanged lines, for the next hunk's context
    // The newest of them, still in the piece being read: shown only if a
    // change comes before they are passed (most lines never are).
    struct Unshown {
        size_t pos, stop;
        bool hasEnd;
    };
    std::vector<Unshown> unshown;
    std::string out;

    State(std::string l, const std::vector<PlannedEdit>& e) : label(std::move(l)), edits(e) {}

    const std::string& Mask(bool after) const { return after ? masks.second : masks.first; }

    void Begin()
    {
        if (inBlock)
            return;
        inBlock = true;
        blockLine = line;
        headerBefore = header;
        removed.clear();
        added.clear();
        addedSecrets.clear();
    }

    void AddBytes(std::string_view bytes, const Ranges& secrets)
    {
        if (!showSecrets)
            for (const auto& [from, to] : secrets)
            addedSecrets.emplace_back(added.size() + from, added.size() + to);
        added.append(bytes);
    }

    void Same(std::string shown)
    {
        ++same;
        if (open && same <= context) {
            body += shown;
            ++aCount, ++bCount;
            return;
        }
        if (open) {
            held.push_back(std::move(shown));
            if (same > 2 * context) // too far for the next change to join this hunk
                Close();
            return;
        }
        ring.push_back(std::move(shown));
        if (ring.size() > context)
            ring.erase(ring.begin());
    }

    // An unchanged line while no hunk is open: kept unshown.
    void SameUnshown(const Unshown& unchanged)
    {
        ++same;
        unshown.push_back(unchanged);
        if (ring.size() + unshown.size() > context) {
            if (!ring.empty())
                ring.erase(ring.begin());
            else
                unshown.erase(unshown.begin());
        }
    }

    void Close()
    {
        out.append("@@ -")
            .append(Range(aStart, aCount))
            .append(" +")
            .append(Range(bStart, bCount))
            .append(" @@");
        if (!section.empty())
            out.append(" ").append(section);
        out.append("\n").append(body);
        open = false;
        body.clear();
        // The lines held past this hunk's context lead the next one's.
        ring.clear();
        for (size_t i = held.size() > context ? held.size() - context : 0; i < held.size(); ++i)
            ring.push_back(std::move(held[i]));
        held.clear();
    }

    void Flush()
    {
        if (!inBlock)
            return;
        inBlock = false;
        // The added bytes as lines, as the grammar ends them.
        std::vector<std::string> shownAdded;
        std::sort(addedSecrets.begin(), addedSecrets.end());
        size_t firstSecret = 0;
        for (size_t pos = 0; pos < added.size();) {
            const size_t stop = profile::FindLineEnd(added, pos);
            size_t end = stop;
            if (end < added.size())
                end += added[end] == '\r' && end + 1 < added.size() && added[end + 1] == '\n' ? 2 : 1;
            Ranges secrets;
            for (size_t i = firstSecret; i < addedSecrets.size(); ++i)
                if (addedSecrets[i].second > pos && addedSecrets[i].first < stop)
                    secrets.emplace_back(std::max(addedSecrets[i].first, pos) - pos,
                                         std::min(addedSecrets[i].second, stop) - pos);
            while (firstSecret < addedSecrets.size() && addedSecrets[firstSecret].second <= end)
                ++firstSecret;
            shownAdded.push_back(ShownLine('+', std::string_view(added).substr(pos, stop - pos), stop < added.size(),
                                           secrets, 0, Mask(true)));
            pos = end;
        }
        const uint64_t aLines = removed.size(), bLines = shownAdded.size();
        if (open) {
            for (std::string& h : held)
                body += h;
            aCount += held.size(), bCount += held.size();
            held.clear();
        } else {
            open = true;
            aStart = blockLine - ring.size();
            bStart = uint64_t(int64_t(blockLine) + shift) - ring.size();
            aCount = bCount = ring.size();
            body.clear();
            for (std::string& r : ring)
                body += r;
            ring.clear();
            if (!removed.empty())
                section = headerAtRemoved;
            else if (!added.empty() && added.front() == '[')
                section = HeaderOf(std::string_view(added).substr(0, profile::FindLineEnd(added, 0)));
            else
                section = headerBefore;
        }
        for (std::string& r : removed)
            body += r;
        for (std::string& a : shownAdded)
            body += a;
        aCount += aLines, bCount += bLines;
        shift += int64_t(bLines) - int64_t(aLines);
        same = 0;
    }
};

EditDiff::EditDiff(std::string label, const std::vector<PlannedEdit>& edits, bool secretChanged, bool showSecrets,
                   size_t context)
    : m_state(std::make_unique<State>(std::move(label), edits))
{
    m_state->showSecrets = showSecrets;
    m_state->context = context;
    m_state->masks = secretChanged
                         ? std::pair<std::string, std::string>{std::string(kSecretMask) + " (old)",
                                                               std::string(kSecretMask) + " (new)"}
                         : std::pair<std::string, std::string>{std::string(kSecretMask), std::string(kSecretMask)};
}

EditDiff::~EditDiff() = default;

void EditDiff::Piece(std::string_view piece, uint64_t offset)
{
    State& s = *m_state;
    // The piece's secret values, found once a line of it is shown.
    std::optional<Ranges> found;
    auto lineSecrets = [&](size_t pos, size_t stop) {
        if (!found)
            found = s.showSecrets ? Ranges() : SecretValues(piece);
        Ranges line;
        for (auto it = std::lower_bound(found->begin(), found->end(), std::pair<size_t, size_t>(pos, 0));
             it != found->end() && it->first <= stop; ++it)
            line.emplace_back(it->first - pos, it->second - pos);
        return line;
    };
    auto shown = [&](char mark, size_t pos, size_t stop, bool hasEnd) {
        return ShownLine(mark, piece.substr(pos, stop - pos), hasEnd, lineSecrets(pos, stop), 0, s.Mask(false));
    };
    // The unshown context lines, shown before a change needs them or the
    // piece goes.
    auto showContext = [&] {
        for (const State::Unshown& unchanged : s.unshown)
            s.ring.push_back(shown(' ', unchanged.pos, unchanged.stop, unchanged.hasEnd));
        s.unshown.clear();
    };
    for (size_t pos = 0; pos < piece.size();) {
        const size_t stop = profile::FindLineEnd(piece, pos);
        size_t next = stop;
        if (next < piece.size())
            next += piece[next] == '\r' && next + 1 < piece.size() && piece[next + 1] == '\n' ? 2 : 1;
        const uint64_t lineBegin = offset + pos, contentEnd = offset + stop, lineEnd = offset + next;
        const std::string_view content = piece.substr(pos, stop - pos);
        // Lines added at this line's start come before it.
        while (s.next < s.edits.size() && s.edits[s.next].edit.at == lineBegin &&
               s.edits[s.next].edit.length == 0) {
            showContext();
            s.Begin();
            s.AddBytes(s.edits[s.next].edit.with, s.edits[s.next].secrets);
            ++s.next;
        }
        // Edits within the line, and, for a last line without a line end,
        // what is added after it.
        const bool last = next == piece.size() && contentEnd == lineEnd;
        const uint64_t reach = last ? lineEnd : contentEnd;
        const bool changed = s.next < s.edits.size() && s.edits[s.next].edit.at <= reach &&
                             (s.edits[s.next].edit.at > lineBegin || last);
        if (!content.empty() && content.front() == '[')
            s.header = HeaderOf(content);
        if (!changed) {
            s.Flush();
            if (s.open)
                s.Same(shown(' ', pos, stop, contentEnd < lineEnd));
            else
                s.SameUnshown({pos, stop, contentEnd < lineEnd});
        } else {
            showContext();
            s.Begin();
            if (s.removed.empty())
                s.headerAtRemoved = s.header;
            s.removed.push_back(shown('-', pos, stop, contentEnd < lineEnd));
            const Ranges secrets = lineSecrets(pos, stop);
            uint64_t at = lineBegin;
            auto keep = [&](uint64_t to) {
                // Before's bytes [at, to) of this line, their secrets with them.
                Ranges kept;
                for (const auto& [from, until] : secrets) {
                    const uint64_t f = lineBegin + from, u = lineBegin + until;
                    if (u > at && f < to)
                        kept.emplace_back(size_t(std::max(f, at) - at), size_t(std::min(u, to) - at));
                }
                s.AddBytes(piece.substr(size_t(at - offset), size_t(to - at)), kept);
            };
            while (s.next < s.edits.size() && s.edits[s.next].edit.at <= reach) {
                const PlannedEdit& e = s.edits[s.next++];
                keep(e.edit.at);
                s.AddBytes(e.edit.with, e.secrets);
                at = e.edit.at + e.edit.length;
            }
            keep(lineEnd);
        }
        ++s.line;
        pos = next;
    }
    showContext();
}

std::string EditDiff::Finish()
{
    State& s = *m_state;
    // Lines added at the end of a text that ends at a line's start.
    while (s.next < s.edits.size()) {
        s.Begin();
        s.AddBytes(s.edits[s.next].edit.with, s.edits[s.next].secrets);
        ++s.next;
    }
    s.Flush();
    if (s.open)
        s.Close();
    if (s.out.empty())
        return {};
    return "--- " + s.label + "\n+++ " + s.label + "\n" + s.out;
}
