#pragma once

// The search for section headers that a scan of an options file spends
// most of its time in: every "[" at a line start (ProfileGrammar.h) and the
// "]" that ends its name, found in one pass over the bytes, many headers a
// call. Where the CPU has them, the bytes are compared 32 at a time (AVX2,
// chosen when the program runs) or 16 at a time (SSE2), in blocks of 64;
// elsewhere a plain search does it. All give the same headers.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace profile {

struct HeaderSpan {
    size_t open;  // the "["
    size_t close; // the "]" that ends the name; npos when the text ends first
};

// Bit k of a set of name lengths: names of k bytes (bit 63: of 63 or more).
inline uint64_t NameLengthBit(size_t length)
{
    return uint64_t(1) << (length < 63 ? length : 63);
}

inline constexpr uint64_t kAnyNameLength = ~uint64_t(0);

// Which search a scan takes: Fastest (the default) is the fastest this CPU
// has, the last of ScanPathsOfThisCpu, asked of the CPU once; a caller may
// name any one of those (tests run each).
enum class ScanPath { Fastest, Plain, Sse2, Avx2 };

const char* ScanPathName(ScanPath path);

// The paths this CPU can run, the plain one first, the fastest last.
std::vector<ScanPath> ScanPathsOfThisCpu();

// Up to max headers of text, the first at or after pos, pos being outside
// any header's name, into out; returns how many. Only headers whose name's
// length is in nameLengths are given (a header with no "]" always is): the
// others are passed over. *next is where the next call goes on (the text's
// size when no header follows, or after a header with no "]"). path:
// Fastest or one of ScanPathsOfThisCpu.
size_t FindHeaders(std::string_view text, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                   uint64_t nameLengths = kAnyNameLength, ScanPath path = ScanPath::Fastest);

} // namespace profile
