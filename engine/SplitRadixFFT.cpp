#include "SplitRadixFFT.h"

#include "EngineUtilities.h"
#include "MemoryManager.h"

namespace SCONVOLUTION
{

namespace
{

// dst.im[k] = src.re[k] for k < count (interleaved complex arrays).
inline void copyRealToImag(int32_t count, const float* src, float* dst)
{
    for (int32_t k = 0; k < count; ++k)
        dst[2 * k + 1] = src[2 * k];
}

// dst.re[k] = src.im[k] for k < count.
inline void copyImagToReal(int32_t count, const float* src, float* dst)
{
    for (int32_t k = 0; k < count; ++k)
        dst[2 * k] = src[2 * k + 1];
}

// Steps of the complex core in a stepped transform, starting at step `first`:
// first stage, middle splits, first leaf, eight tree groups from first + 5,
// bit reversal at first + 10 + L (after the tree group of the same step).
void complexCoreStep(int32_t step, int32_t first, int32_t leafCount, int32_t n, int32_t sign, float* data,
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
        SplitRadixFFT::firstStage(n, sign, data, table, nw);
        return;
    }
    if (step > first && step <= first + L)
    {
        const int32_t size = n >> (2 * (step - first));
        SplitRadixFFT::splitKind1(size, data + n - size, table, nw);
        return;
    }
    if (step == first + 1 + L)
    {
        SplitRadixFFT::leaf(m, 1, data + n - m, table, nw);
        return;
    }
    const int32_t group = step - (first + 5);
    if (group >= 0 && group < 8)
    {
        const int32_t g = leafCount / 8 + ((leafCount % 8) != 0 ? 1 : 0);
        const int32_t last = (g * (group + 1) < leafCount) ? g * (group + 1) : leafCount;
        for (int32_t k = g * group + 1; k <= last; ++k)
        {
            const int32_t j = n - k * m;
            const int32_t kind = SplitRadixFFT::treeSplits(m, j, k, data, table, nw);
            SplitRadixFFT::leaf(m, kind, data + j - m, table, nw);
        }
    }
    if (step == first + 10 + L)
        SplitRadixFFT::bitReverse(n, sign, workArea, data);
}

} // namespace

SplitRadixFFT::SplitRadixFFT(int32_t f, int32_t n) : manager(new MemoryManager()), flags(f), size(n)
{
    allocateTables();
}

SplitRadixFFT::~SplitRadixFFT()
{
    releaseTables();
}

void SplitRadixFFT::allocateTables()
{
    workArea = static_cast<int32_t*>(manager->allocate(size * 4, "Workarea, Singles: " + numberToString(size)));
    table = static_cast<float*>(manager->allocate(size * 4, "Sintable, Singles: " + numberToString(size)));
    if (workArea != nullptr)
        workArea[0] = 0;
    if (table != nullptr)
        table[0] = 0.0f;
}

void SplitRadixFFT::releaseTables()
{
    manager->release(workArea);
    manager->release(table);
    workArea = nullptr;
    table = nullptr;
}

void SplitRadixFFT::toSpectrum(float* data)
{
    realTransform(size, -1, data, workArea, table);
}

void SplitRadixFFT::fromSpectrum(float* data)
{
    realTransform(size, 1, data, workArea, table);
}

void SplitRadixFFT::toSpectrumPair(float* a, float* b)
{
    copyRealToImag(size / 2, b, a);
    complexTransform(size, -1, a, workArea, table);
    splitPairSpectra(size, a, b);
    reorderToBlocks(a, size);
    reorderToBlocks(b, size);
}

void SplitRadixFFT::fromSpectrumPair(float* a, float* b)
{
    reorderFromBlocks(a, size);
    reorderFromBlocks(b, size);
    combinePairSpectra(size, a, b);
    complexTransform(size, 1, a, workArea, table);
    copyImagToReal(size / 2, a, b);
}

void SplitRadixFFT::realTransform(int32_t n, int32_t sign, float* data, int32_t* workArea, float* table)
{
    if (sign >= 0)
    {
        reorderFromBlocks(data, n);
        complexTransform(n, 1, data, workArea, table);
    }
    else
    {
        complexTransform(n, -1, data, workArea, table);
        reorderToBlocks(data, n);
    }
}

void SplitRadixFFT::splitPairSpectra(int32_t n, float* a, float* b)
{
    const int32_t h = n / 2;
    b[0] = a[1];
    b[1] = 0.0f;
    b[h] = a[h + 1];
    b[h + 1] = 0.0f;
    a[1] = 0.0f;
    for (int32_t k = 1; k < n / 4; ++k)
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

void SplitRadixFFT::combinePairSpectra(int32_t n, float* a, float* b)
{
    const int32_t h = n / 2;
    a[1] = b[0];
    a[h + 1] = b[h];
    for (int32_t k = 1; k < n / 2; ++k)
    {
        if (2 * k == h)
            continue;
        a[2 * k] -= b[2 * k + 1];
        a[2 * k + 1] += b[2 * k];
    }
}

void SplitRadixFFT::reorderToBlocks(float* data, int32_t n)
{
    const int32_t end = n / 2 + 8;
    for (int32_t i = 0; i < end; i += 8)
    {
        float* d = data + i;
        const float d1 = d[1], d2 = d[2], d3 = d[3], d4 = d[4], d5 = d[5], d6 = d[6];
        d[1] = d2;
        d[2] = d4;
        d[3] = d6;
        d[4] = d1;
        d[5] = d3;
        d[6] = d5;
    }
}

void SplitRadixFFT::reorderFromBlocks(float* data, int32_t n)
{
    const int32_t h = n / 2;
    for (int32_t i = 0; i < h; i += 8)
    {
        float* d = data + i;
        const float r0 = d[0], r1 = d[1], r2 = d[2], r3 = d[3];
        const float i0 = d[4], i1 = d[5], i2 = d[6], i3 = d[7];
        d[0] = r0; d[1] = i0;
        d[2] = r1; d[3] = i1;
        d[4] = r2; d[5] = i2;
        d[6] = r3; d[7] = i3;
        if (i < h - 8)
        {
            // Mirror bins 4b+1 .. 4b+4 (the last from the next, still packed block).
            const int32_t j = i / 2; // bin 4b
            float* m = data + n - 2 * j;
            m[-2] = r1; m[-1] = -i1; // bin N - (4b+1)
            m[-4] = r2; m[-3] = -i2;
            m[-6] = r3; m[-5] = -i3;
            m[-8] = d[8]; m[-7] = -d[12];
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

int32_t SplitRadixFFT::stepCount(int32_t n, int32_t& leafCount)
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

void SplitRadixFFT::steppedTransform(int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* data,
                                     int32_t* workArea, float* table)
{
    if (4 * workArea[0] < n)
        buildTable(n / 4, workArea, table);

    if (n < 1024)
    {
        // Short transforms are not spread: step 0 does the whole of it.
        if (step == 0)
            realTransform(n, sign < 0 ? -1 : 1, data, workArea, table);
        return;
    }

    int32_t L = 0;
    for (int32_t m = n; m > 512; m >>= 2)
        ++L;

    if (sign < 0)
    {
        complexCoreStep(step, 1, leafCount, n, -1, data, workArea, table);
        if (step == 13 + L)
            reorderToBlocks(data, n);
    }
    else
    {
        if (step == 0)
            reorderFromBlocks(data, n);
        complexCoreStep(step, 3, leafCount, n, 1, data, workArea, table);
    }
}

void SplitRadixFFT::steppedTransformPair(int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* a,
                                         float* b, int32_t* workArea, float* table)
{
    if (4 * workArea[0] < n)
        buildTable(n / 4, workArea, table);

    if (n < 1024)
    {
        if (step == 0)
        {
            if (sign < 0)
            {
                copyRealToImag(n / 2, b, a);
                complexTransform(n, -1, a, workArea, table);
                splitPairSpectra(n, a, b);
                reorderToBlocks(a, n);
                reorderToBlocks(b, n);
            }
            else
            {
                reorderFromBlocks(a, n);
                reorderFromBlocks(b, n);
                combinePairSpectra(n, a, b);
                complexTransform(n, 1, a, workArea, table);
                copyImagToReal(n / 2, a, b);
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
            copyRealToImag(n / 2, b, a);
        complexCoreStep(step, 1, leafCount, n, -1, a, workArea, table);
        if (step == 12 + L)
            splitPairSpectra(n, a, b);
        else if (step == 13 + L)
            reorderToBlocks(a, n);
        else if (step == 14 + L)
            reorderToBlocks(b, n);
    }
    else
    {
        if (step == 0)
            reorderFromBlocks(a, n);
        else if (step == 1)
            reorderFromBlocks(b, n);
        else if (step == 2)
            combinePairSpectra(n, a, b);
        complexCoreStep(step, 3, leafCount, n, 1, a, workArea, table);
        if (step == 14 + L)
            copyImagToReal(n / 2, a, b);
    }
}

} // namespace SCONVOLUTION
