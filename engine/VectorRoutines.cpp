/*
 * Converts between plain real arrays and interleaved complex arrays of n values. realToComplex
 * widens real samples with zero imaginary parts, and the two part-copying routines move one part
 * into the other slot of each value while leaving the unnamed slot untouched. The last four read
 * real parts back into a real array of n floats, scaled and optionally summed from two arrays, and
 * either overwrite out or add into it.
 */
#include "VectorRoutines.h"

namespace SCONVOLUTION
{

// out must hold 2n floats; in is read at indices 0 to n - 1 only.
void realToComplex (int32_t n, const float* in, float* out)
{
    int32_t k = 0;
    // With n = 6 this loop runs once for values 0 to 3, leaving k = 4, and the loop after it
    // handles values 4 and 5; with n below 4 it does not run at all.
    for (; k + 4 <= n; k += 4)
    {
        const float a = in[k], b = in[k + 1], c = in[k + 2], d = in[k + 3];
        out[2 * k] = a;
        out[2 * k + 1] = 0.0f;
        out[2 * k + 2] = b;
        out[2 * k + 3] = 0.0f;
        out[2 * k + 4] = c;
        out[2 * k + 5] = 0.0f;
        out[2 * k + 6] = d;
        out[2 * k + 7] = 0.0f;
    }
    for (; k < n; ++k)
    {
        out[2 * k] = in[k];
        out[2 * k + 1] = 0.0f;
    }
}

// Only the odd (imaginary) floats of dst change; its real parts keep whatever they held.
void realToImagParts (int32_t n, const float* src, float* dst)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        dst[2 * k + 1] = src[2 * k];
        dst[2 * k + 3] = src[2 * k + 2];
        dst[2 * k + 5] = src[2 * k + 4];
        dst[2 * k + 7] = src[2 * k + 6];
    }
    for (; k < n; ++k)
        dst[2 * k + 1] = src[2 * k];
}

void imagToRealParts (int32_t n, const float* src, float* dst)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        dst[2 * k] = src[2 * k + 1];
        dst[2 * k + 2] = src[2 * k + 3];
        dst[2 * k + 4] = src[2 * k + 5];
        dst[2 * k + 6] = src[2 * k + 7];
    }
    for (; k < n; ++k)
        dst[2 * k] = src[2 * k + 1];
}

void scaleRealParts (int32_t n, const float* in, float* out, float scale)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        out[k] = in[2 * k] * scale;
        out[k + 1] = in[2 * k + 2] * scale;
        out[k + 2] = in[2 * k + 4] * scale;
        out[k + 3] = in[2 * k + 6] * scale;
    }
    for (; k < n; ++k)
        out[k] = in[2 * k] * scale;
}

// out must already hold values, since each is added to rather than set.
void addScaledRealParts (int32_t n, const float* in, float* out, float scale)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        out[k] += in[2 * k] * scale;
        out[k + 1] += in[2 * k + 2] * scale;
        out[k + 2] += in[2 * k + 4] * scale;
        out[k + 3] += in[2 * k + 6] * scale;
    }
    for (; k < n; ++k)
        out[k] += in[2 * k] * scale;
}

// With a.re[k] = 1, b.re[k] = 3 and scale 0.5, out[k] becomes 2.
void scaleSummedRealParts (int32_t n, const float* a, const float* b, float* out, float scale)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        out[k] = (a[2 * k] + b[2 * k]) * scale;
        out[k + 1] = (a[2 * k + 2] + b[2 * k + 2]) * scale;
        out[k + 2] = (a[2 * k + 4] + b[2 * k + 4]) * scale;
        out[k + 3] = (a[2 * k + 6] + b[2 * k + 6]) * scale;
    }
    for (; k < n; ++k)
        out[k] = (a[2 * k] + b[2 * k]) * scale;
}

void addScaledSummedRealParts (int32_t n, const float* a, const float* b, float* out, float scale)
{
    int32_t k = 0;
    for (; k + 4 <= n; k += 4)
    {
        out[k] += (a[2 * k] + b[2 * k]) * scale;
        out[k + 1] += (a[2 * k + 2] + b[2 * k + 2]) * scale;
        out[k + 2] += (a[2 * k + 4] + b[2 * k + 4]) * scale;
        out[k + 3] += (a[2 * k + 6] + b[2 * k + 6]) * scale;
    }
    for (; k < n; ++k)
        out[k] += (a[2 * k] + b[2 * k]) * scale;
}

} // namespace SCONVOLUTION
