#include "SplitRadixFFT.h"

#include "EngineUtilities.h"
#include "MemoryManager.h"

#include <climits>
#include <emmintrin.h>
#include <immintrin.h>

namespace SCONVOLUTION
{

namespace
{


// ---- 256-bit forms of the pair passes (AVX, chosen at run time) ----
// Four bins per register, through the same operations as the SSE2 forms, so
// both give the same bits.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #define VQM_FFT_WIDE 1
 #if defined(__clang__)
  #pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
 #else
  #pragma GCC push_options
  #pragma GCC target("avx")
 #endif

namespace wide
{

// dst.im[k] = src.re[k] for k < count; returns how many were done.
int32_t copyRealToImag (int32_t count, const float* src, float* dst)
{
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256 s = _mm256_permute_ps (_mm256_loadu_ps (src + 2 * k), _MM_SHUFFLE (2, 2, 0, 0));
        _mm256_storeu_ps (dst + 2 * k, _mm256_blend_ps (_mm256_loadu_ps (dst + 2 * k), s, 0xAA));
    }
    return k;
}

// dst.re[k] = src.im[k] for k < count; returns how many were done.
int32_t copyImagToReal (int32_t count, const float* src, float* dst)
{
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256 s = _mm256_permute_ps (_mm256_loadu_ps (src + 2 * k), _MM_SHUFFLE (3, 3, 1, 1));
        _mm256_storeu_ps (dst + 2 * k, _mm256_blend_ps (_mm256_loadu_ps (dst + 2 * k), s, 0x55));
    }
    return k;
}

// Bins k .. k+3 of X and Y for k = 1, 5, ... while k + 3 < quarter; returns
// the first bin left to do.
int32_t splitPairSpectra (int32_t n, float* a, float* b, int32_t quarter)
{
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256 ySigns = _mm256_setr_ps (0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f);
    int32_t k = 1;
    for (; k + 3 < quarter; k += 4)
    {
        const __m256 z = _mm256_loadu_ps (a + 2 * k);
        __m256 m = _mm256_loadu_ps (a + n - 2 * k - 6); // bins N-k-3 .. N-k
        m = _mm256_permute2f128_ps (m, m, 0x01);
        m = _mm256_permute_ps (m, _MM_SHUFFLE (1, 0, 3, 2)); // bins N-k .. N-k-3
        const __m256 sum = _mm256_add_ps (z, m);
        const __m256 diff = _mm256_sub_ps (z, m);
        const __m256 xs = _mm256_shuffle_ps (sum, diff, _MM_SHUFFLE (3, 1, 2, 0));
        const __m256 ys = _mm256_shuffle_ps (sum, diff, _MM_SHUFFLE (2, 0, 3, 1));
        _mm256_storeu_ps (b + 2 * k, _mm256_mul_ps (_mm256_permute_ps (ys, _MM_SHUFFLE (3, 1, 2, 0)), ySigns));
        _mm256_storeu_ps (a + 2 * k, _mm256_mul_ps (_mm256_permute_ps (xs, _MM_SHUFFLE (3, 1, 2, 0)), half));
    }
    return k;
}

// a += i b over n floats (a multiple of 8).
void addTimesI (int32_t n, float* a, const float* b)
{
    const __m256 realSigns = _mm256_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f);
    for (int32_t i = 0; i < n; i += 8)
    {
        const __m256 y = _mm256_loadu_ps (b + i);
        const __m256 iy = _mm256_xor_ps (_mm256_permute_ps (y, _MM_SHUFFLE (2, 3, 0, 1)), realSigns);
        _mm256_storeu_ps (a + i, _mm256_add_ps (_mm256_loadu_ps (a + i), iy));
    }
}

// The packed blocks from float 0 to i of reorderFromBlocks, two at a time
// while the mirrored conjugates stay above the packed blocks and the block
// after the pair is still packed; returns i, where the SSE2 form goes on.
int32_t reorderFromBlocks (float* data, int32_t n)
{
    const int32_t h = n / 2;
    const __m256 imagSigns = _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
    // Bins of blocks at d and d + 8, interleaved: bins 4b .. 4b+3 in a, 4b+4 .. 4b+7 in b.
    auto interleave = [] (const float* d, __m256& a, __m256& b) {
        const __m256 x0 = _mm256_loadu_ps (d), x1 = _mm256_loadu_ps (d + 8);
        const __m256 re = _mm256_permute2f128_ps (x0, x1, 0x20), im = _mm256_permute2f128_ps (x0, x1, 0x31);
        const __m256 lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
        a = _mm256_permute2f128_ps (lo, hi, 0x20);
        b = _mm256_permute2f128_ps (lo, hi, 0x31);
    };
    // Conjugates of bins 1 .. 4 of (a, b) in reverse order: bins 4, 3, 2, 1.
    auto mirror = [&] (__m256 a, __m256 b) {
        const __m256 shifted = _mm256_shuffle_ps (a, _mm256_permute2f128_ps (a, b, 0x21), _MM_SHUFFLE (1, 0, 3, 2));
        const __m256 reversed = _mm256_permute_ps (_mm256_permute2f128_ps (shifted, shifted, 0x01), _MM_SHUFFLE (1, 0, 3, 2));
        return _mm256_xor_ps (reversed, imagSigns);
    };
    if (h < 32)
        return 0;
    __m256 a, b;
    interleave (data, a, b);
    int32_t i = 0;
    for (; i + 24 <= h; i += 16)
    {
        __m256 c, d;
        interleave (data + i + 16, c, d);
        _mm256_storeu_ps (data + i, a);
        _mm256_storeu_ps (data + i + 8, b);
        float* m = data + n - i;
        _mm256_storeu_ps (m - 8, mirror (a, b));
        _mm256_storeu_ps (m - 16, mirror (b, c));
        a = c;
        b = d;
    }
    return i;
}

} // namespace wide

 #if defined(__clang__)
  #pragma clang attribute pop
 #else
  #pragma GCC pop_options
 #endif
#endif

inline bool useWide()
{
#if defined(VQM_FFT_WIDE)
    return SplitRadixFFT::usesWideVectors();
#else
    return false;
#endif
}

// dst.im[k] = src.re[k] for k < count (interleaved complex arrays; count is
// a multiple of 2 or 1).
inline void copyRealToImag (int32_t count, const float* src, float* dst)
{
    int32_t k = 0;
#if defined(VQM_FFT_WIDE)
    if (useWide())
        k = wide::copyRealToImag (count, src, dst);
#endif
    for (; k + 2 <= count; k += 2)
    {
        const __m128 s = _mm_loadu_ps (src + 2 * k);
        const __m128 d = _mm_loadu_ps (dst + 2 * k);
        // (d.re0, s.re0, d.re1, s.re1)
        const __m128 re = _mm_shuffle_ps (d, s, _MM_SHUFFLE (2, 0, 2, 0)); // d0 d2 s0 s2
        _mm_storeu_ps (dst + 2 * k, _mm_shuffle_ps (re, re, _MM_SHUFFLE (3, 1, 2, 0)));
    }
    for (; k < count; ++k)
        dst[2 * k + 1] = src[2 * k];
}

// dst.re[k] = src.im[k] for k < count.
inline void copyImagToReal (int32_t count, const float* src, float* dst)
{
    int32_t k = 0;
#if defined(VQM_FFT_WIDE)
    if (useWide())
        k = wide::copyImagToReal (count, src, dst);
#endif
    for (; k + 2 <= count; k += 2)
    {
        const __m128 s = _mm_loadu_ps (src + 2 * k);
        const __m128 d = _mm_loadu_ps (dst + 2 * k);
        const __m128 mix = _mm_shuffle_ps (s, d, _MM_SHUFFLE (3, 1, 3, 1)); // s1 s3 d1 d3
        _mm_storeu_ps (dst + 2 * k, _mm_shuffle_ps (mix, mix, _MM_SHUFFLE (3, 1, 2, 0)));
    }
    for (; k < count; ++k)
        dst[2 * k] = src[2 * k + 1];
}

// Steps of the complex core in a stepped transform, starting at step `first`:
// first stage, middle splits, first leaf, eight tree groups from first + 5,
// bit reversal at first + 10 + L (after the tree group of the same step).
void complexCoreStep (int32_t step, int32_t first, int32_t leafCount, int32_t n, int32_t sign, float* data,
                      const int32_t* workArea, const float* table)
{
    const int32_t nw = workArea[0];
    int32_t m = n;
    int32_t L = 0;
    while (m > 512)
    {
        m >>= 2;
        ++L;
    }

    if (step == first)
    {
        SplitRadixFFT::firstStage (n, sign, data, table, nw);
        return;
    }
    if (step > first && step <= first + L)
    {
        const int32_t size = n >> (2 * (step - first));
        SplitRadixFFT::splitKind1 (size, data + n - size, table, nw);
        return;
    }
    if (step == first + 1 + L)
    {
        SplitRadixFFT::leaf (m, 1, data + n - m, table, nw);
        return;
    }
    const int32_t group = step - (first + 5);
    if (group >= 0 && group < 8)
    {
        const int32_t g = leafCount / 8 + ((leafCount % 8) != 0 ? 1 : 0);
        const int32_t last = (g * (group + 1) < leafCount) ? g * (group + 1) : leafCount;
        SplitRadixFFT::treeUnits (n, m, g * group + 1, last, data, table, nw);
    }
    if (step == first + 10 + L)
        SplitRadixFFT::bitReverse (n, sign, workArea, data);
}

} // namespace

SplitRadixFFT::SplitRadixFFT (int32_t f, int32_t n) : manager (new MemoryManager()), flags (f), size (n)
{
    allocateTables();
}

SplitRadixFFT::~SplitRadixFFT()
{
    releaseTables();
}

void SplitRadixFFT::allocateTables()
{
    workArea = static_cast<int32_t*> (manager->allocate (size * 4, "Workarea, Singles: " + numberToString (size)));
    table = static_cast<float*> (manager->allocate (size * 4, "Sintable, Singles: " + numberToString (size)));
    if (workArea != nullptr)
        workArea[0] = 0;
    if (table != nullptr)
        table[0] = 0.0f;
}

void SplitRadixFFT::releaseTables()
{
    manager->release (workArea);
    manager->release (table);
    workArea = nullptr;
    table = nullptr;
}

void SplitRadixFFT::toSpectrum (float* data)
{
    realTransform (size, -1, data, workArea, table);
}

void SplitRadixFFT::fromSpectrum (float* data)
{
    realTransform (size, 1, data, workArea, table);
}

void SplitRadixFFT::toSpectrumPair (float* a, float* b)
{
    copyRealToImag (size / 2, b, a);
    complexTransform (size, -1, a, workArea, table);
    splitPairSpectra (size, a, b);
    reorderToBlocks (a, size);
    reorderToBlocks (b, size);
}

void SplitRadixFFT::fromSpectrumPair (float* a, float* b)
{
    reorderFromBlocks (a, size);
    reorderFromBlocks (b, size);
    combinePairSpectra (size, a, b);
    complexTransform (size, 1, a, workArea, table);
    copyImagToReal (size / 2, a, b);
}

void SplitRadixFFT::realTransform (int32_t n, int32_t sign, float* data, int32_t* workArea, float* table)
{
    if (sign >= 0)
    {
        reorderFromBlocks (data, n);
        complexTransform (n, 1, data, workArea, table);
    }
    else
    {
        complexTransform (n, -1, data, workArea, table);
        reorderToBlocks (data, n);
    }
}

void SplitRadixFFT::splitPairSpectra (int32_t n, float* a, float* b)
{
    const int32_t h = n / 2;
    const int32_t quarter = n / 4; // N/2
    b[0] = a[1];
    b[1] = 0.0f;
    b[h] = a[h + 1];
    b[h + 1] = 0.0f;
    a[1] = 0.0f;
    // Bins k and k + 1 against bins N - k and N - k - 1, two at a time.
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 ySigns = _mm_setr_ps (0.5f, -0.5f, 0.5f, -0.5f);
    int32_t k = 1;
#if defined(VQM_FFT_WIDE)
    if (useWide())
        k = wide::splitPairSpectra (n, a, b, quarter);
#endif
    for (; k + 1 < quarter; k += 2)
    {
        const __m128 z = _mm_loadu_ps (a + 2 * k);
        __m128 m = _mm_loadu_ps (a + n - 2 * k - 2);
        m = _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)); // bins N-k, N-k-1
        const __m128 sum = _mm_add_ps (z, m);
        const __m128 diff = _mm_sub_ps (z, m);
        const __m128 xs = _mm_shuffle_ps (sum, diff, _MM_SHUFFLE (3, 1, 2, 0)); // sr0 sr1 di0 di1
        const __m128 ys = _mm_shuffle_ps (sum, diff, _MM_SHUFFLE (2, 0, 3, 1)); // si0 si1 dr0 dr1
        _mm_storeu_ps (b + 2 * k, _mm_mul_ps (_mm_shuffle_ps (ys, ys, _MM_SHUFFLE (3, 1, 2, 0)), ySigns));
        _mm_storeu_ps (a + 2 * k, _mm_mul_ps (_mm_shuffle_ps (xs, xs, _MM_SHUFFLE (3, 1, 2, 0)), half));
    }
    for (; k < quarter; ++k)
    {
        const float zr = a[2 * k], zi = a[2 * k + 1];
        const float mr = a[n - 2 * k], mi = a[n - 2 * k + 1];
        b[2 * k] = (zi + mi) * 0.5f;
        b[2 * k + 1] = (zr - mr) * -0.5f;
        a[2 * k] = (zr + mr) * 0.5f;
        a[2 * k + 1] = (zi - mi) * 0.5f;
    }
    a[h + 1] = 0.0f;
}

void SplitRadixFFT::combinePairSpectra (int32_t n, float* a, float* b)
{
    const int32_t h = n / 2;
    // Z = X + iY everywhere, then bins 0 and N/2 take the real parts only.
    const float x0 = a[0], xh = a[h], y0 = b[0], yh = b[h];
    const __m128 realSigns = _mm_castsi128_ps (_mm_set_epi32 (0, INT32_MIN, 0, INT32_MIN));
    int32_t start = 0;
#if defined(VQM_FFT_WIDE)
    if (useWide() && n % 8 == 0)
    {
        wide::addTimesI (n, a, b);
        start = n;
    }
#endif
    for (int32_t i = start; i < n; i += 4)
    {
        const __m128 y = _mm_loadu_ps (b + i);
        const __m128 iy = _mm_xor_ps (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 3, 0, 1)), realSigns);
        _mm_storeu_ps (a + i, _mm_add_ps (_mm_loadu_ps (a + i), iy));
    }
    a[0] = x0;
    a[1] = y0;
    a[h] = xh;
    a[h + 1] = yh;
}

void SplitRadixFFT::reorderToBlocks (float* data, int32_t n)
{
    const int32_t end = n / 2 + 8;
    for (int32_t i = 0; i < end; i += 8)
    {
        const __m128 x = _mm_loadu_ps (data + i), y = _mm_loadu_ps (data + i + 4);
        _mm_storeu_ps (data + i, _mm_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (data + i + 4, _mm_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1)));
    }
}

void SplitRadixFFT::reorderFromBlocks (float* data, int32_t n)
{
    const int32_t h = n / 2;
    const __m128 imagSigns = _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, 0, INT32_MIN, 0));
    int32_t start = 0;
#if defined(VQM_FFT_WIDE)
    if (useWide())
        start = wide::reorderFromBlocks (data, n);
#endif
    for (int32_t i = start; i < h; i += 8)
    {
        float* d = data + i;
        const __m128 re = _mm_loadu_ps (d), im = _mm_loadu_ps (d + 4);
        const __m128 lo = _mm_unpacklo_ps (re, im); // bins 4b, 4b+1
        const __m128 hi = _mm_unpackhi_ps (re, im); // bins 4b+2, 4b+3
        _mm_storeu_ps (d, lo);
        _mm_storeu_ps (d + 4, hi);
        if (i < h - 8)
        {
            // Mirror bins 4b+1 .. 4b+4 (the last from the next, still packed block)
            // as conjugates into bins N-4b-1 .. N-4b-4.
            float* m = data + n - i;
            _mm_storeu_ps (m - 4, _mm_xor_ps (_mm_shuffle_ps (hi, lo, _MM_SHUFFLE (3, 2, 1, 0)), imagSigns));
            const __m128 next = _mm_setr_ps (d[8], d[12], 0.0f, 0.0f); // bin 4b+4
            _mm_storeu_ps (m - 8, _mm_xor_ps (_mm_movelh_ps (next, _mm_movehl_ps (hi, hi)), imagSigns));
        }
    }
    // Bin N/2, then bins N/2+1 .. N/2+3 as conjugates of N/2-1 .. N/2-3.
    data[h + 1] = data[h + 4];
    data[h + 2] = data[h - 2];
    data[h + 3] = -data[h - 1];
    data[h + 4] = data[h - 4];
    data[h + 5] = -data[h - 3];
    data[h + 6] = data[h - 6];
    data[h + 7] = -data[h - 5];
}

int32_t SplitRadixFFT::stepCount (int32_t n, int32_t& leafCount)
{
    int32_t m = n;
    int32_t L = 0;
    while (m > 512)
    {
        m >>= 2;
        ++L;
    }
    leafCount = n / m - 1;
    return 15 + L;
}

void SplitRadixFFT::steppedTransform (int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* data,
                                      int32_t* workArea, float* table)
{
    if (4 * workArea[0] < n)
        buildTable (n / 4, workArea, table);

    if (n < 1024)
    {
        // Short transforms are not spread: step 0 does the whole of it.
        if (step == 0)
            realTransform (n, sign < 0 ? -1 : 1, data, workArea, table);
        return;
    }

    int32_t L = 0;
    for (int32_t m = n; m > 512; m >>= 2)
        ++L;

    if (sign < 0)
    {
        complexCoreStep (step, 1, leafCount, n, -1, data, workArea, table);
        if (step == 13 + L)
            reorderToBlocks (data, n);
    }
    else
    {
        if (step == 0)
            reorderFromBlocks (data, n);
        complexCoreStep (step, 3, leafCount, n, 1, data, workArea, table);
    }
}

void SplitRadixFFT::steppedTransformPair (int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* a,
                                          float* b, int32_t* workArea, float* table)
{
    if (4 * workArea[0] < n)
        buildTable (n / 4, workArea, table);

    if (n < 1024)
    {
        if (step == 0)
        {
            if (sign < 0)
            {
                copyRealToImag (n / 2, b, a);
                complexTransform (n, -1, a, workArea, table);
                splitPairSpectra (n, a, b);
                reorderToBlocks (a, n);
                reorderToBlocks (b, n);
            }
            else
            {
                reorderFromBlocks (a, n);
                reorderFromBlocks (b, n);
                combinePairSpectra (n, a, b);
                complexTransform (n, 1, a, workArea, table);
                copyImagToReal (n / 2, a, b);
            }
        }
        return;
    }

    int32_t L = 0;
    for (int32_t m = n; m > 512; m >>= 2)
        ++L;

    if (sign < 0)
    {
        if (step == 0)
            copyRealToImag (n / 2, b, a);
        complexCoreStep (step, 1, leafCount, n, -1, a, workArea, table);
        if (step == 12 + L)
            splitPairSpectra (n, a, b);
        else if (step == 13 + L)
            reorderToBlocks (a, n);
        else if (step == 14 + L)
            reorderToBlocks (b, n);
    }
    else
    {
        if (step == 0)
            reorderFromBlocks (a, n);
        else if (step == 1)
            reorderFromBlocks (b, n);
        else if (step == 2)
            combinePairSpectra (n, a, b);
        complexCoreStep (step, 3, leafCount, n, 1, a, workArea, table);
        if (step == 14 + L)
            copyImagToReal (n / 2, a, b);
    }
}

} // namespace SCONVOLUTION
