#pragma once

#include <cstdint>

namespace SCONVOLUTION
{

// Routines on interleaved complex arrays of n values (floats 2k and 2k + 1 are
// the real and imaginary part of value k). Each works through groups of four
// values and then the remaining n mod 4 one at a time; the results equal the
// plain loops described below. Source and destination may be the same array.

// out.re[k] = in[k], out.im[k] = 0.
void realToComplex (int32_t n, const float* in, float* out);

// dst.im[k] = src.re[k].
void realToImagParts (int32_t n, const float* src, float* dst);

// dst.re[k] = src.im[k].
void imagToRealParts (int32_t n, const float* src, float* dst);

// out[k] = in.re[k] * scale.
void scaleRealParts (int32_t n, const float* in, float* out, float scale);

// out[k] += in.re[k] * scale.
void addScaledRealParts (int32_t n, const float* in, float* out, float scale);

// out[k] = (a.re[k] + b.re[k]) * scale.
void scaleSummedRealParts (int32_t n, const float* a, const float* b, float* out, float scale);

// out[k] += (a.re[k] + b.re[k]) * scale.
void addScaledSummedRealParts (int32_t n, const float* a, const float* b, float* out, float scale);

} // namespace SCONVOLUTION
