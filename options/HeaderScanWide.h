#pragma once

// The header search of HeaderScan.h over blocks of Block::kWidth bytes, for
// the translation units that compile it for one instruction set each. Its
// names are local to each of those units on purpose: one built for AVX2
// must never stand in for the same inline code of another unit.

#include "HeaderScan.h"

#include <cstdint>
#include <cstring>

namespace profile {
namespace {

// NameLengthBit of HeaderScan.h, again here: see above.
inline uint64_t LengthBit(size_t length)
{
    return uint64_t(1) << (length < 63 ? length : 63);
}

inline bool IsHeaderStart(const char* d, size_t p)
{
    return p == 0 || d[p - 1] == '\r' || d[p - 1] == '\n' ||
           (p == 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0); // right after a byte-order mark
}

// The plain search from pos; open is a "[" whose "]" is still to be found,
// or npos. lengths: as FindHeaders's nameLengths.
inline size_t FindHeadersPlainFrom(const char* d, size_t n, size_t pos, size_t open, HeaderSpan* out, size_t count,
                                   size_t max, size_t* next, uint64_t lengths)
{
    constexpr size_t npos = std::string_view::npos;
    while (count < max) {
        if (open == npos) {
            for (;;) {
                const void* hit = pos < n ? std::memchr(d + pos, '[', n - pos) : nullptr;
                if (!hit) {
                    *next = n;
                    return count;
                }
                pos = size_t(static_cast<const char*>(hit) - d);
                if (IsHeaderStart(d, pos))
                    break;
                ++pos;
            }
            open = pos++;
        }
        const void* hit = pos < n ? std::memchr(d + pos, ']', n - pos) : nullptr;
        if (!hit) {
            out[count++] = {open, npos};
            *next = n;
            return count;
        }
        const size_t close = size_t(static_cast<const char*>(hit) - d);
        if (lengths & LengthBit(close - open - 1))
            out[count++] = {open, close};
        open = npos;
        pos = close + 1;
    }
    *next = pos;
    return count;
}

// The first block at or after pos that holds c, with its bits of c in
// *bits; or the place of the first block that the text does not fill.
// Where Block::Mask takes one instruction per 32 bytes (AVX2), every block's
// bits are made and the last kept: asking each block only whether it holds
// c (Block::Has) and making the bits of the one that does once more took
// longer (paired Loads of 1 MiB: 0.92 of the time). Where the bits take
// more (four parts of 16 bytes, SSE2), blocks are asked first.
template <class Block, char c>
inline size_t SkipBlocksWithout(const char* d, size_t n, size_t pos, uint64_t* bits)
{
    if constexpr (requires { Block::Has(d, c); }) {
        while (pos + 64 <= n && !Block::Has(d + pos, c))
            pos += 64;
        if (pos + 64 <= n)
            *bits = Block::Mask(d + pos, c);
    } else {
        for (; pos + 64 <= n; pos += 64)
            if ((*bits = Block::Mask(d + pos, c)) != 0)
                break;
    }
    return pos;
}

// Over blocks of 64 bytes: Block::Mask(p, c) sets bit k where p[k] is c,
// and Block::Has(p, c), where a Block has it, says whether any of p[0..63]
// is c. A block is first only searched for what is looked for ("[", or "]"
// inside a header); only a "[" found is checked for a line end before it,
// and the "]" of a header is taken from the same block's bits when it is
// there.
template <class Block>
inline size_t FindHeadersWide(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                              uint64_t lengths)
{
    constexpr size_t npos = std::string_view::npos;
    constexpr size_t kBlock = 64;
    size_t count = 0;
    size_t open = npos; // a "[" whose "]" is in a later block
    for (; pos + kBlock <= n; pos += kBlock) {
        // The blocks without what is looked for are passed in a loop of their own.
        uint64_t found = 0;
        pos = open == npos ? SkipBlocksWithout<Block, '['>(d, n, pos, &found)
                           : SkipBlocksWithout<Block, ']'>(d, n, pos, &found);
        if (pos + kBlock > n)
            break;
        const char* const p = d + pos;
        uint64_t opens = open == npos ? found : Block::Mask(p, '[');
        uint64_t closes = open == npos ? Block::Mask(p, ']') : found;
        for (;;) {
            if (open == npos) {
                while (opens != 0 && !IsHeaderStart(d, pos + size_t(__builtin_ctzll(opens))))
                    opens &= opens - 1;
                if (opens == 0)
                    break;
                const unsigned at = unsigned(__builtin_ctzll(opens));
                open = pos + at;
                closes &= ~uint64_t(0) << at; // the "[" itself is no "]"
            }
            if (closes == 0)
                break;
            const unsigned at = unsigned(__builtin_ctzll(closes));
            if (lengths & LengthBit(pos + at - open - 1)) {
                out[count++] = {open, pos + at};
                if (count == max) {
                    *next = pos + at + 1;
                    return count;
                }
            }
            open = npos;
            const uint64_t above = (~uint64_t(0) << at) << 1;
            opens &= above;
            closes &= above;
        }
    }
    return FindHeadersPlainFrom(d, n, pos, open, out, count, max, next, lengths);
}

} // namespace
} // namespace profile
