// The header search 32 bytes at a time. This unit alone is built for AVX2
// (options/CMakeLists.txt); HeaderScan.cpp calls it only on a CPU that has it.

#include "HeaderScanWide.h"

#include <immintrin.h>

namespace profile {

namespace {

struct Avx2Block {
    static constexpr size_t kWidth = 32;
    static void Masks(const char* p, uint64_t& opens, uint64_t& closes)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        opens = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('['))));
        closes = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(']'))));
    }
};

} // namespace

size_t FindHeadersAvx2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next);

size_t FindHeadersAvx2(const char* d, size_t n, size_t pos, HeaderSpan* out, size_t max, size_t* next)
{
    return FindHeadersWide<Avx2Block>(d, n, pos, out, max, next);
}

} // namespace profile
