#pragma once

// The one grammar of options.ini, shared by the reader, the options table
// and the writer, so that a save always edits the line a lookup reads.
//
//  - A header is "[" at the start of the text or right after a line end
//    (CR or LF); its name runs to the next "]", across line ends if need be.
//  - After the "]" every white-space byte is skipped (the rest of the header
//    line, blank lines, the indentation of the first line); the body starts
//    there and ends at the next header.
//  - A body line runs to the next CR, LF or the end of the text. Empty lines
//    and lines starting with ";" are skipped. Otherwise the key text is
//    everything before the line's first "=" (no trimming) and the value
//    everything after it; a line starting with "=" or without one is skipped.
//  - Names match byte for byte. The first matching line of the first
//    matching section wins; later sections of the same name are searched
//    too. Lines before the first header belong to no section.
//  - A zero byte is an ordinary byte.
//  - A UTF-8 byte-order mark (EF BB BF) at the very start of the text is not
//    part of the first line: a header right after it is at a line start.
//    Its bytes are kept as they are.

#include "HeaderScan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace profile {

inline bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// The UTF-8 byte-order mark that some editors write at a file's start.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

inline bool StartsWithByteOrderMark(std::string_view text)
{
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

// Whether pos is at the start of a line: the text's start, right after a
// line end, or right after a leading byte-order mark.
inline bool AtLineStart(std::string_view text, size_t pos)
{
    return pos == 0 || IsLineEnd(text[pos - 1]) ||
           (pos == kByteOrderMark.size() && StartsWithByteOrderMark(text));
}

inline bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first CR or LF at or after pos, or the text's size: byte by byte.
// This is the whole search where there is no SSE2 (ARM), and the tail of it
// where there is.
inline size_t FindLineEndPlain(std::string_view text, size_t pos)
{
    const char* d = text.data();
    const size_t n = text.size();
    while (pos < n && !IsLineEnd(d[pos]))
        ++pos;
    return pos;
}

// The same, 16 bytes at a time where SSE2 is there (unaligned loads).
inline size_t FindLineEnd(std::string_view text, size_t pos)
{
#if defined(__SSE2__)
    const char* d = text.data();
    const size_t n = text.size();
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; pos + 16 <= n; pos += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (hits != 0)
            return pos + size_t(__builtin_ctz(unsigned(hits)));
    }
#endif
    return FindLineEndPlain(text, pos);
}

// Where a key line can be added to a section: just after the line end of
// its last line that is not blank (its header line when it has no other).
struct SectionEnd {
    size_t insertAt = 0;
    bool needsLineEnd = false; // that line is the text's last and has no line end
};

struct ScanResult {
    bool stopped = false;          // the visitor asked to stop
    bool endsInOpenHeader = false; // the text ends inside a header with no "]"
};

namespace detail {

inline SectionEnd AfterLine(std::string_view text, size_t stop)
{
    if (stop >= text.size())
        return {text.size(), true};
    if (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
        return {stop + 2, false};
    return {stop + 1, false};
}

inline bool IsBlank(std::string_view text, size_t begin, size_t end)
{
    for (size_t k = begin; k < end; ++k) {
        const char c = text[k];
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f')
            return false;
    }
    return true;
}

// The text's headers in order, found in batches (HeaderScan.h).
class HeaderCursor {
public:
    // Only headers whose name's length is in nameLengths, found by the
    // search path takes (HeaderScan.h).
    HeaderCursor(std::string_view text, uint64_t nameLengths, ScanPath path)
        : m_text(text), m_lengths(nameLengths), m_path(path)
    {
    }

    // The first header whose "[" is at or after pos, pos being outside any
    // header's name; its open is the text's size when there is none.
    HeaderSpan From(size_t pos)
    {
        for (;;) {
            for (; m_at < m_count; ++m_at)
                if (m_spans[m_at].open >= pos)
                    return m_spans[m_at];
            if (m_next >= m_text.size())
                return {m_text.size(), std::string_view::npos};
            m_count = FindHeaders(m_text, pos > m_next ? pos : m_next, m_spans, kBatch, &m_next, m_lengths, m_path);
            m_at = 0;
        }
    }

private:
    static constexpr size_t kBatch = 64;
    std::string_view m_text;
    uint64_t m_lengths;
    ScanPath m_path;
    HeaderSpan m_spans[kBatch]; // m_count of them found, m_at the next
    size_t m_count = 0;
    size_t m_at = 0;
    size_t m_next = 0; // where the search goes on
};

// The start of the last header in the text that begins after pos, or npos.
inline size_t LastHeaderAfter(std::string_view text, size_t pos)
{
    for (size_t end = text.size(); end > pos + 1;) {
        const void* hit = ::memrchr(text.data() + pos + 1, '[', end - pos - 1);
        if (!hit)
            return std::string_view::npos;
        const size_t at = size_t(static_cast<const char*>(hit) - text.data());
        if (IsLineEnd(text[at - 1]))
            return at;
        end = at;
    }
    return std::string_view::npos;
}

} // namespace detail

// Walks the text's sections and key lines as a lookup reads them.
//
// The visitor provides:
//   int  Section(std::string_view name)   a tag >= 0 to read the section's
//                                         lines, < 0 to pass over it
//   bool Key(int tag, std::string_view key, size_t valueBegin, size_t valueEnd)
//                                         true stops the scan
//   void End(int tag, const SectionEnd&)  after each section that was read
//                                         to its end
// and may provide
//   uint64_t NameLengths()                the lengths of the names it may read
//                                         (NameLengthBit): Section is asked
//                                         of no other header
// path: which header search finds the headers (HeaderScan.h); all give the
// same.
template <class Visitor>
ScanResult ScanProfile(std::string_view text, Visitor& visitor, ScanPath path = ScanPath::Fastest)
{
    const size_t n = text.size();
    ScanResult result;
    // A visitor that knows the lengths of the names it reads is given no other
    // header: a section it passes over is only searched through.
    uint64_t lengths = kAnyNameLength;
    if constexpr (requires { visitor.NameLengths(); })
        lengths = visitor.NameLengths();
    detail::HeaderCursor headers(text, lengths, path);
    HeaderSpan header = headers.From(0);
    while (header.open < n) {
        const size_t close = header.close;
        if (close == std::string_view::npos) {
            result.endsInOpenHeader = true;
            return result;
        }
        const int tag = visitor.Section(text.substr(header.open + 1, close - header.open - 1));
        size_t j = close + 1;
        if (tag < 0) {
            header = headers.From(j);
            continue;
        }
        SectionEnd end = detail::AfterLine(text, FindLineEnd(text, j));
        while (j < n && IsWhite(text[j]))
            ++j;
        while (j < n) {
            if (text[j] == '[' && IsLineEnd(text[j - 1]))
                break; // the next header
            const size_t stop = FindLineEnd(text, j);
            if (stop > j && text[j] != ';' && text[j] != '=') {
                const void* eq = std::memchr(text.data() + j + 1, '=', stop - j - 1);
                if (eq) {
                    const size_t e = size_t(static_cast<const char*>(eq) - text.data());
                    if (visitor.Key(tag, text.substr(j, e - j), e + 1, stop)) {
                        result.stopped = true;
                        return result;
                    }
                }
            }
            if (!detail::IsBlank(text, j, stop))
                end = detail::AfterLine(text, stop);
            j = stop + 1;
        }
        visitor.End(tag, end);
        header = headers.From(j < n ? j : n);
    }
    return result;
}

// A scan of text that lies base bytes into a whole text: 0 for a whole
// text, a piece's offset for a piece of a file (ScanInPieces,
// PieceReader.h). The visitor is told first, by SetText(text, base), so
// that it can keep what it finds as positions in the whole or as bytes of
// text; a visitor that scans the pieces of one file keeps its findings
// from one piece to the next.
template <class Visitor>
ScanResult ScanAt(std::string_view text, uint64_t base, Visitor& visitor, ScanPath path = ScanPath::Fastest)
{
    visitor.SetText(text, base);
    return ScanProfile(text, visitor, path);
}

// Where one key is, as a scan of a whole text or of a file a piece at a
// time found it, and what an edit needs to know of the text beside it.
// Positions count from the start of the whole text.
struct KeyLocation {
    bool found = false;
    uint64_t valueBegin = 0; // when found: the value's bytes
    uint64_t valueEnd = 0;
    std::string value;
    bool sectionFound = false; // when not found: the first section of that name
    uint64_t insertAt = 0;     // and where a new key line goes in it
    bool needsLineEnd = false; // that place is after a last line without a line end
    bool endsInOpenHeader = false;
};

// The visitor that finds one key (scanned by ScanAt). It keeps its
// findings in where, as positions in the whole text, so that a scan of the
// next piece goes on from what the pieces before it found.
class KeyLocator {
public:
    KeyLocator(std::string_view section, std::string_view key, KeyLocation& where)
        : m_section(section), m_key(key), m_where(where)
    {
    }

    void SetText(std::string_view text, uint64_t base)
    {
        m_text = text;
        m_base = base;
    }

    uint64_t NameLengths() const { return NameLengthBit(m_section.size()); }
    int Section(std::string_view name) const { return name == m_section ? 0 : -1; }
    bool Key(int, std::string_view k, size_t begin, size_t end)
    {
        if (k != m_key)
            return false;
        m_where.found = true;
        m_where.valueBegin = m_base + begin;
        m_where.valueEnd = m_base + end;
        m_where.value.assign(m_text.substr(begin, end - begin));
        return true;
    }
    void End(int, const SectionEnd& end)
    {
        if (!m_where.sectionFound) {
            m_where.sectionFound = true;
            m_where.insertAt = m_base + end.insertAt;
            m_where.needsLineEnd = end.needsLineEnd;
        }
    }

private:
    std::string_view m_section;
    std::string_view m_key;
    KeyLocation& m_where;
    std::string_view m_text;
    uint64_t m_base = 0;
};

// Where the key is in a whole text.
inline KeyLocation LocateKey(std::string_view text, std::string_view section, std::string_view key,
                             ScanPath path = ScanPath::Fastest)
{
    KeyLocation where;
    KeyLocator locator(section, key, where);
    where.endsInOpenHeader = ScanAt(text, 0, locator, path).endsInOpenHeader;
    return where;
}

// The visitor that finds the first value of each of several keys in one
// scan. Each name is "section/key" (a name without "/" is never found);
// found(index, value) is called once for each name the text holds, index
// being its place among the names wanted, value its bytes in the text.
template <class Found>
class FirstValues {
public:
    explicit FirstValues(Found found) : m_found(std::move(found)) {}

    // Room for as many Want calls, made at once.
    void Reserve(size_t names)
    {
        m_sections.reserve(names);
        m_wanted.reserve(names);
    }

    void Want(std::string_view name)
    {
        const size_t index = m_names++;
        const size_t slash = name.find('/');
        if (slash == std::string_view::npos)
            return;
        const std::string_view section = name.substr(0, slash);
        size_t group = 0;
        while (group < m_sections.size() && m_sections[group] != section)
            ++group;
        if (group == m_sections.size()) {
            m_sections.push_back(section);
            m_lengths |= NameLengthBit(section.size());
        }
        m_wanted.push_back({int(group), name.substr(slash + 1), index, false});
        ++m_remaining;
    }

    bool Done() const { return m_remaining == 0; }

    // The text that the positions of the next Key calls are in. Values are
    // given as bytes, not positions: where the text lies does not matter.
    void SetText(std::string_view text, uint64_t /*base*/) { m_text = text; }

    // Most headers of a long file are other software's: their length alone
    // tells most of them apart, and the scan passes over them.
    uint64_t NameLengths() const { return m_lengths; }

    int Section(std::string_view name) const
    {
        for (size_t group = 0; group < m_sections.size(); ++group) {
            const std::string_view wanted = m_sections[group];
            if (wanted.size() == name.size() && (wanted.empty() || wanted[0] == name[0]) && wanted == name)
                return int(group);
        }
        return -1;
    }

    bool Key(int group, std::string_view key, size_t begin, size_t end)
    {
        for (Wanted& w : m_wanted) {
            if (w.group == group && !w.found && w.key == key) {
                w.found = true;
                m_found(w.index, m_text.substr(begin, end - begin));
                return --m_remaining == 0;
            }
        }
        return false;
    }

    void End(int, const SectionEnd&) {}

private:
    struct Wanted {
        int group;
        std::string_view key;
        size_t index;
        bool found;
    };
    Found m_found;
    std::vector<std::string_view> m_sections;
    uint64_t m_lengths = 0; // of the wanted sections' names (NameLengthBit)
    std::vector<Wanted> m_wanted;
    size_t m_names = 0;
    size_t m_remaining = 0;
    std::string_view m_text;
};

} // namespace profile
