#include "HeaderScan.h"

#include "HeaderScanWide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace profile {

#if defined(__x86_64__)
// In HeaderScanAvx2.cpp, built for AVX2: run only where the CPU has it.
size_t FindHeadersAvx2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                       uint64_t lengths);
#endif

namespace {

using Finder = size_t (*)(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                         uint64_t lengths);

size_t FindHeadersPlain(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                        uint64_t lengths)
{
    return FindHeadersPlainFrom(d, n, pos, std::string_view::npos, out, 0, max, next, lengths);
}

#if defined(__SSE2__)
struct Sse2Block {
    // 64 bytes as four of 16.
    static __m128i Load(const char* p, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); }
    static bool Has(const char* p, char c)
    {
        const __m128i v = _mm_set1_epi8(c);
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(Load(p, 0), v), _mm_cmpeq_epi8(Load(p, 1), v)),
                                          _mm_or_si128(_mm_cmpeq_epi8(Load(p, 2), v), _mm_cmpeq_epi8(Load(p, 3), v)));
        return _mm_movemask_epi8(hits) != 0;
    }
    static uint64_t Mask(const char* p, char c)
    {
        const __m128i v = _mm_set1_epi8(c);
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k)
            mask |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Load(p, k), v)))) << (16 * k);
        return mask;
    }
};

size_t FindHeadersSse2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                       uint64_t lengths)
{
    return FindHeadersWide<Sse2Block>(d, n, pos, out, max, next, lengths);
}
#endif

bool HasAvx2()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

Finder FinderOf(ScanPath path)
{
    switch (path) {
    case ScanPath::Fastest:
        // The last of ScanPathsOfThisCpu; the CPU's answer is a load of what
        // the C runtime found out at start.
        if (HasAvx2())
            return FinderOf(ScanPath::Avx2);
        return FinderOf(ScanPath::Sse2);
    case ScanPath::Plain:
        break;
    case ScanPath::Sse2:
#if defined(__SSE2__)
        return FindHeadersSse2;
#else
        break;
#endif
    case ScanPath::Avx2:
#if defined(__x86_64__)
        return FindHeadersAvx2;
#else
        break;
#endif
    }
    return FindHeadersPlain;
}

} // namespace

const char* ScanPathName(ScanPath path)
{
    switch (path) {
    case ScanPath::Fastest:
        return "fastest";
    case ScanPath::Plain:
        return "plain";
    case ScanPath::Sse2:
        return "SSE2";
    case ScanPath::Avx2:
        return "AVX2";
    }
    return "?";
}

std::vector<ScanPath> ScanPathsOfThisCpu()
{
    std::vector<ScanPath> paths{ScanPath::Plain};
#if defined(__SSE2__)
    paths.push_back(ScanPath::Sse2);
#endif
    if (HasAvx2())
        paths.push_back(ScanPath::Avx2);
    return paths;
}

size_t FindHeaders(std::string_view text, size_t pos, HeaderSpan* out, size_t max, size_t* next, uint64_t nameLengths,
                   ScanPath path)
{
    return FinderOf(path)(text.data(), text.size(), pos, out, max, next, nameLengths);
}

} // namespace profile
