// The header search 32 bytes at a time. This unit alone is built for AVX2
// (options/CMakeLists.txt); HeaderScan.cpp calls it only on a CPU that has it.

#include "HeaderScanWide.h"

#include <immintrin.h>

namespace profile {

namespace {

struct Avx2Block {
    // 64 bytes as two of 32.
    static uint64_t Mask(const char* p, char c)
    {
        const __m256i v = _mm256_set1_epi8(c);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        return uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, v)))) |
               uint64_t(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, v)))) << 32;
    }
};

} // namespace

size_t FindHeadersAvx2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                       uint64_t lengths);

size_t FindHeadersAvx2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next,
                       uint64_t lengths)
{
    return FindHeadersWide<Avx2Block>(d, n, pos, out, max, next, lengths);
}

} // namespace profile
