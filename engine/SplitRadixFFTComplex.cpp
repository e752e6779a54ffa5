// The complex core of SplitRadixFFT: table build, splits, fixed kernels,
// leaves, the tree walk and the final permutation.
//
// Blocks of L complex values come in two kinds. A kind-1 block ends up holding
// its positive-exponent DFT, a kind-2 block the odd frequencies of a DFT of
// twice its length; in both, output k sits at block position bitreverse(k)
// until the final permutation. A split turns one block of 4Q values into four
// child blocks of Q values: kinds (1, 2, 1, 1) under a kind-1 block and
// (1, 2, 1, 2) under a kind-2 block.
//
// Table: sub-table T(L) for transform length L floats has L/8 entries and
// starts at entry nw - L/4. Its group g (g = 4, 8, ...) holds cos(g d),
// sin(g d), cos(3g d), -sin(3g d) with d = (pi/4) / (L/8); entry 1 is
// cos(pi/4), entries 2 and 3 the secant factors 0.5/cos(2d), 0.5/cos(6d)
// (or cos(2d), sin(2d) in the four-entry sub-table).

#include "SplitRadixFFT.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>
#include <utility>

namespace SCONVOLUTION
{

namespace
{

inline const float* subTable (const float* table, int32_t nw, int32_t lengthFloats)
{
    return table + (nw - lengthFloats / 4);
}

// ---- tiny blocks, positive exponent, bit-reversed output ----

// Kind-1 block of 4 values at d (8 floats).
inline void dft4Kind1 (float* d)
{
    const float sr = d[0] + d[4], si = d[1] + d[5];
    const float tr = d[0] - d[4], ti = d[1] - d[5];
    const float ur = d[2] + d[6], ui = d[3] + d[7];
    const float vr = d[2] - d[6], vi = d[3] - d[7];
    d[0] = sr + ur;
    d[1] = si + ui;
    d[2] = sr - ur;
    d[3] = si - ui;
    d[4] = tr - vi;
    d[5] = ti + vr; // t + i v
    d[6] = tr + vi;
    d[7] = ti - vr; // t - i v
}

// Kind-2 block of 4 values at d; c = cos(pi/4).
inline void dft4Kind2 (float* d, float c)
{
    // s = d0 + i d2, t = d0 - i d2, u = c (d1 + i d3), v = c (d1 - i d3)
    const float sr = d[0] - d[5], si = d[1] + d[4];
    const float tr = d[0] + d[5], ti = d[1] - d[4];
    const float ar = d[2] - d[7], ai = d[3] + d[6]; // d1 + i d3
    const float br = d[2] + d[7], bi = d[3] - d[6]; // d1 - i d3
    const float ur = c * (ar - ai), ui = c * (ar + ai);
    const float vr = c * (br - bi), vi = c * (br + bi);
    d[0] = sr + ur;
    d[1] = si + ui;
    d[2] = sr - ur;
    d[3] = si - ui;
    d[4] = tr - vi;
    d[5] = ti + vr;
    d[6] = tr + vi;
    d[7] = ti - vr;
}

inline void dft2Kind1 (float* d)
{
    const float r = d[0] - d[2], i = d[1] - d[3];
    d[0] += d[2];
    d[1] += d[3];
    d[2] = r;
    d[3] = i;
}

inline void dft2Kind2 (float* d)
{
    // (d0 + i d1, d0 - i d1)
    const float r0 = d[0] - d[3], i0 = d[1] + d[2];
    const float r1 = d[0] + d[3], i1 = d[1] - d[2];
    d[0] = r0;
    d[1] = i0;
    d[2] = r1;
    d[3] = i1;
}

// One butterfly of a kind-1 split: values at offsets 0, q, 2q, 3q (q in
// floats) with twiddles w1 = omega^p and w3 = omega^{3p}.
inline void butterfly1 (float* d, int32_t q, float w1r, float w1i, float w3r, float w3i)
{
    float* d0 = d;
    float* d1 = d + q;
    float* d2 = d + 2 * q;
    float* d3 = d + 3 * q;
    const float sr = d0[0] + d2[0], si = d0[1] + d2[1];
    const float tr = d0[0] - d2[0], ti = d0[1] - d2[1];
    const float ur = d1[0] + d3[0], ui = d1[1] + d3[1];
    const float vr = d1[0] - d3[0], vi = d1[1] - d3[1];
    d0[0] = sr + ur;
    d0[1] = si + ui;
    d1[0] = sr - ur;
    d1[1] = si - ui;
    const float ar = tr - vi, ai = ti + vr; // t + i v
    const float br = tr + vi, bi = ti - vr; // t - i v
    d2[0] = ar * w1r - ai * w1i;
    d2[1] = ar * w1i + ai * w1r;
    d3[0] = br * w3r - bi * w3i;
    d3[1] = br * w3i + bi * w3r;
}

// One butterfly of a kind-2 split with theta^p = w1, theta^{3p} = w3.
inline void butterfly2 (float* d, int32_t q, float c, float w1r, float w1i, float w3r, float w3i)
{
    float* d0 = d;
    float* d1 = d + q;
    float* d2 = d + 2 * q;
    float* d3 = d + 3 * q;
    const float sr = d0[0] - d2[1], si = d0[1] + d2[0]; // d0 + i d2
    const float tr = d0[0] + d2[1], ti = d0[1] - d2[0]; // d0 - i d2
    const float ar = d1[0] - d3[1], ai = d1[1] + d3[0]; // d1 + i d3
    const float br = d1[0] + d3[1], bi = d1[1] - d3[0]; // d1 - i d3
    const float ur = c * (ar - ai), ui = c * (ar + ai);
    const float vr = c * (br - bi), vi = c * (br + bi);
    const float e0r = sr + ur, e0i = si + ui;
    const float e1r = sr - ur, e1i = si - ui;
    const float e2r = tr - vi, e2i = ti + vr;
    const float e3r = tr + vi, e3i = ti - vr;
    d0[0] = e0r * w1r - e0i * w1i;
    d0[1] = e0r * w1i + e0i * w1r;
    d1[0] = e1r * w1r - e1i * w1i;
    d1[1] = e1r * w1i + e1i * w1r;
    d2[0] = e2r * w3r - e2i * w3i;
    d2[1] = e2r * w3i + e2i * w3r;
    d3[0] = e3r * w3r - e3i * w3i;
    d3[1] = e3r * w3i + e3i * w3r;
}


// ---- two butterflies at once (SSE2, two interleaved complex values per register) ----

inline __m128 loadPair (const float* p) { return _mm_loadu_ps (p); }
inline void storePair (float* p, __m128 v) { _mm_storeu_ps (p, v); }

// Sign masks: lanes 0 and 2 (real parts) or lanes 1 and 3 (imaginary parts).
inline __m128 realSignMask() { return _mm_castsi128_ps (_mm_set_epi32 (0, INT32_MIN, 0, INT32_MIN)); }
inline __m128 imagSignMask() { return _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, 0, INT32_MIN, 0)); }

// i times each complex value.
inline __m128 mulI (__m128 a)
{
    return _mm_xor_ps (_mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 3, 0, 1)), realSignMask());
}

// a times (wr + i wi); wr holds each twiddle's real part over its value's two
// lanes, wiSigned its imaginary part as (-wi, wi), so no sign flip is needed
// per multiplication.
inline __m128 cmul (__m128 a, __m128 wr, __m128 wiSigned)
{
    return _mm_add_ps (_mm_mul_ps (a, wr), _mm_mul_ps (_mm_shuffle_ps (a, a, _MM_SHUFFLE (2, 3, 0, 1)), wiSigned));
}

// Twiddles of two butterflies from two table groups laid out as
// (cos a, sin a, cos 3a, -sin 3a).
struct TwiddlePair
{
    __m128 w1r, w1i, w3r, w3i; // the imaginary parts signed as cmul expects

    // From plain real and imaginary parts (each duplicated over a value's lanes).
    static TwiddlePair fromParts (__m128 w1r, __m128 w1i, __m128 w3r, __m128 w3i)
    {
        return { w1r, _mm_xor_ps (w1i, realSignMask()), w3r, _mm_xor_ps (w3i, realSignMask()) };
    }
};

// omega^p and omega^{3p} straight from the groups.
inline TwiddlePair directTwiddles (__m128 ga, __m128 gb)
{
    TwiddlePair t;
    t.w1r = _mm_shuffle_ps (ga, gb, _MM_SHUFFLE (0, 0, 0, 0));
    t.w1i = _mm_xor_ps (_mm_shuffle_ps (ga, gb, _MM_SHUFFLE (1, 1, 1, 1)), realSignMask());
    t.w3r = _mm_shuffle_ps (ga, gb, _MM_SHUFFLE (2, 2, 2, 2));
    t.w3i = _mm_xor_ps (_mm_shuffle_ps (ga, gb, _MM_SHUFFLE (3, 3, 3, 3)), imagSignMask());
    return t;
}

// omega^{Q-p} = i conj(omega^p) and omega^{3(Q-p)} = -i conj(omega^{3p}).
inline TwiddlePair mirroredTwiddles (__m128 ga, __m128 gb)
{
    TwiddlePair t;
    t.w1r = _mm_shuffle_ps (ga, gb, _MM_SHUFFLE (1, 1, 1, 1));
    t.w1i = _mm_xor_ps (_mm_shuffle_ps (ga, gb, _MM_SHUFFLE (0, 0, 0, 0)), realSignMask());
    t.w3r = _mm_shuffle_ps (ga, gb, _MM_SHUFFLE (3, 3, 3, 3));
    t.w3i = _mm_xor_ps (_mm_shuffle_ps (ga, gb, _MM_SHUFFLE (2, 2, 2, 2)), imagSignMask());
    return t;
}

inline void butterfly1Regs (__m128& x0, __m128& x1, __m128& x2, __m128& x3, const TwiddlePair& w)
{
    const __m128 s = _mm_add_ps (x0, x2), t = _mm_sub_ps (x0, x2);
    const __m128 u = _mm_add_ps (x1, x3);
    const __m128 iv = mulI (_mm_sub_ps (x1, x3));
    x0 = _mm_add_ps (s, u);
    x1 = _mm_sub_ps (s, u);
    x2 = cmul (_mm_add_ps (t, iv), w.w1r, w.w1i);
    x3 = cmul (_mm_sub_ps (t, iv), w.w3r, w.w3i);
}

inline void butterfly2Regs (__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c, const TwiddlePair& w)
{
    const __m128 i2 = mulI (x2), i3 = mulI (x3);
    const __m128 s = _mm_add_ps (x0, i2), t = _mm_sub_ps (x0, i2);
    const __m128 a = _mm_add_ps (x1, i3), b = _mm_sub_ps (x1, i3);
    const __m128 u = _mm_mul_ps (_mm_add_ps (a, mulI (a)), c); // c (1 + i) a
    const __m128 iv = mulI (_mm_mul_ps (_mm_add_ps (b, mulI (b)), c));
    x0 = cmul (_mm_add_ps (s, u), w.w1r, w.w1i);
    x1 = cmul (_mm_sub_ps (s, u), w.w1r, w.w1i);
    x2 = cmul (_mm_add_ps (t, iv), w.w3r, w.w3i);
    x3 = cmul (_mm_sub_ps (t, iv), w.w3r, w.w3i);
}

inline void butterfly1x2 (float* d, int32_t q, const TwiddlePair& w)
{
    __m128 x0 = loadPair (d), x1 = loadPair (d + q), x2 = loadPair (d + 2 * q), x3 = loadPair (d + 3 * q);
    butterfly1Regs (x0, x1, x2, x3, w);
    storePair (d, x0);
    storePair (d + q, x1);
    storePair (d + 2 * q, x2);
    storePair (d + 3 * q, x3);
}

inline void butterfly2x2 (float* d, int32_t q, __m128 c, const TwiddlePair& w)
{
    __m128 x0 = loadPair (d), x1 = loadPair (d + q), x2 = loadPair (d + 2 * q), x3 = loadPair (d + 3 * q);
    butterfly2Regs (x0, x1, x2, x3, c, w);
    storePair (d, x0);
    storePair (d + q, x1);
    storePair (d + 2 * q, x2);
    storePair (d + 3 * q, x3);
}

// (a + b, a - b) of the two values of `low` and `high`'s second value b
// (times i when `timesI`): the closing step of the two- and four-value blocks.
template<bool timesI>
inline __m128 pairButterfly (__m128 low, __m128 high)
{
    const __m128 a = _mm_movelh_ps (low, low);
    __m128 b = _mm_movehl_ps (high, high);
    if (timesI)
        b = mulI (b);
    return _mm_add_ps (a, _mm_xor_ps (b, _mm_castsi128_ps (_mm_set_epi32 (INT32_MIN, INT32_MIN, 0, 0))));
}

// Two-value blocks in one register: kind 1 gives (x0 + x1, x0 - x1), kind 2
// (x0 + i x1, x0 - i x1).
inline __m128 dft2Kind1Reg (__m128 x) { return pairButterfly<false> (x, x); }
inline __m128 dft2Kind2Reg (__m128 x) { return pairButterfly<true> (x, x); }

// Four-value blocks in two registers (values 0,1 in lo and 2,3 in hi).
inline void dft4Kind1Regs (__m128& lo, __m128& hi)
{
    const __m128 s = _mm_add_ps (lo, hi); // (s, u)
    const __m128 t = _mm_sub_ps (lo, hi); // (t, v)
    lo = pairButterfly<false> (s, s);
    hi = pairButterfly<true> (t, t);
}

inline void dft4Kind2Regs (__m128& lo, __m128& hi, __m128 c)
{
    const __m128 ih = mulI (hi);
    const __m128 s = _mm_add_ps (lo, ih); // (s, a)
    const __m128 t = _mm_sub_ps (lo, ih); // (t, b)
    const __m128 u = _mm_mul_ps (_mm_add_ps (s, mulI (s)), c); // second value: c (1 + i) a
    const __m128 v = _mm_mul_ps (_mm_add_ps (t, mulI (t)), c);
    lo = pairButterfly<false> (s, u);
    hi = pairButterfly<true> (t, v);
}

inline __m128 unitGroup() { return _mm_setr_ps (1.0f, 0.0f, 1.0f, 0.0f); }
// The group of angle pi/4, which no sub-table stores.
inline __m128 eighthGroup (float c) { return _mm_setr_ps (c, c, -c, -c); }

// Kind-1 split of 4Q values, Q >= 1, twiddles from T(8Q complex = 2m floats).
void split1 (float* d, int32_t Q, const float* w, float c)
{
    const int32_t q = 2 * Q; // child stride in floats
    if (Q >= 4)
    {
        // Butterflies 0 .. Q/2-1 with their own groups, Q/2 .. Q-1 mirrored.
        const int32_t half = Q / 2;
        __m128 prev = unitGroup();
        for (int32_t p = 0; p < half; p += 2)
        {
            const __m128 next = _mm_loadu_ps (w + 4 * (p + 1));
            butterfly1x2 (d + 2 * p, q, directTwiddles (prev, next));
            prev = (p + 2 < half) ? _mm_loadu_ps (w + 4 * (p + 2)) : eighthGroup (c);
        }
        for (int32_t p = half; p < Q; p += 2)
        {
            const __m128 ga = (p == half) ? eighthGroup (c) : _mm_loadu_ps (w + 4 * (Q - p));
            const __m128 gb = _mm_loadu_ps (w + 4 * (Q - p - 1));
            butterfly1x2 (d + 2 * p, q, mirroredTwiddles (ga, gb));
        }
        return;
    }
    butterfly1 (d, q, 1.0f, 0.0f, 1.0f, 0.0f);
    if (Q == 1)
        return;
    for (int32_t p = 1; p < Q / 2; ++p)
    {
        const float w1r = w[4 * p], w1i = w[4 * p + 1];
        const float w3r = w[4 * p + 2], w3i = -w[4 * p + 3];
        butterfly1 (d + 2 * p, q, w1r, w1i, w3r, w3i);
        // omega^{Q-p} = i conj(omega^p), omega^{3(Q-p)} = -i conj(omega^{3p})
        butterfly1 (d + 2 * (Q - p), q, w1i, w1r, -w3i, -w3r);
    }
    butterfly1 (d + Q, q, c, c, -c, c);
}

// Kind-2 split of 4Q values, twiddles from T(16Q complex = 4m floats).
void split2 (float* d, int32_t Q, const float* w, float c)
{
    const int32_t q = 2 * Q;
    if (Q >= 2)
    {
        const __m128 cv = _mm_set1_ps (c);
        butterfly2x2 (d, q, cv, directTwiddles (unitGroup(), _mm_loadu_ps (w + 4)));
        for (int32_t p = 2; p < Q; p += 2)
            butterfly2x2 (d + 2 * p, q, cv, directTwiddles (_mm_loadu_ps (w + 4 * p), _mm_loadu_ps (w + 4 * p + 4)));
        return;
    }
    butterfly2 (d, q, c, 1.0f, 0.0f, 1.0f, 0.0f);
    for (int32_t p = 1; p < Q; ++p)
        butterfly2 (d + 2 * p, q, c, w[4 * p], w[4 * p + 1], w[4 * p + 2], -w[4 * p + 3]);
}

// ---- fixed kernels ----

// The twiddles of the fixed kernels, gathered once per leaf from T(32)
// (cos and sin of pi/8 in entries 2, 3) and T(128).
struct KernelTwiddles
{
    __m128 c; // cos(pi/4) in every lane
    TwiddlePair k16Kind1[2]; // omega = e^{i pi/8}: butterflies 0, 1 and 2, 3
    TwiddlePair k16Kind2[2]; // theta = e^{i pi/16}: butterflies 0, 1 and 2, 3
    TwiddlePair k8Kind1; // omega = e^{i pi/4}: butterflies 0, 1
    TwiddlePair k8Kind2; // theta = e^{i pi/8}: butterflies 0, 1

    KernelTwiddles (const float* table, int32_t nw, bool withKind2Of16)
    {
        const float cs = table[1];
        c = _mm_set1_ps (cs);
        k8Kind1 = TwiddlePair::fromParts (_mm_setr_ps (1.0f, 1.0f, cs, cs), _mm_setr_ps (0.0f, 0.0f, cs, cs),
                                          _mm_setr_ps (1.0f, 1.0f, -cs, -cs), _mm_setr_ps (0.0f, 0.0f, cs, cs));
        if (nw < 8)
            return; // only the 8-value kind-1 kernel is used
        const float* w32 = subTable (table, nw, 32);
        const float c1 = w32[2], s1 = w32[3];
        k16Kind1[0] = TwiddlePair::fromParts (_mm_setr_ps (1.0f, 1.0f, c1, c1), _mm_setr_ps (0.0f, 0.0f, s1, s1),
                                              _mm_setr_ps (1.0f, 1.0f, s1, s1), _mm_setr_ps (0.0f, 0.0f, c1, c1));
        k16Kind1[1] = TwiddlePair::fromParts (_mm_setr_ps (cs, cs, s1, s1), _mm_setr_ps (cs, cs, c1, c1),
                                              _mm_setr_ps (-cs, -cs, -c1, -c1), _mm_setr_ps (cs, cs, -s1, -s1));
        k8Kind2 = k16Kind1[0]; // the same angles: theta^p, theta^{3p} for theta = e^{i pi/8}
        if (withKind2Of16)
        {
            const float* w128 = subTable (table, nw, 128);
            k16Kind2[0] = directTwiddles (unitGroup(), _mm_loadu_ps (w128 + 4));
            k16Kind2[1] = directTwiddles (_mm_loadu_ps (w128 + 8), _mm_loadu_ps (w128 + 12));
        }
    }
};

// 16-value kind-1 block.
inline void kernel16Kind1 (float* d, const KernelTwiddles& k)
{
    __m128 x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = loadPair (d + 4 * i);
    butterfly1Regs (x[0], x[2], x[4], x[6], k.k16Kind1[0]);
    butterfly1Regs (x[1], x[3], x[5], x[7], k.k16Kind1[1]);
    dft4Kind1Regs (x[0], x[1]);
    dft4Kind2Regs (x[2], x[3], k.c);
    dft4Kind1Regs (x[4], x[5]);
    dft4Kind1Regs (x[6], x[7]);
    for (int i = 0; i < 8; ++i)
        storePair (d + 4 * i, x[i]);
}

// 16-value kind-2 block.
inline void kernel16Kind2 (float* d, const KernelTwiddles& k)
{
    __m128 x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = loadPair (d + 4 * i);
    butterfly2Regs (x[0], x[2], x[4], x[6], k.c, k.k16Kind2[0]);
    butterfly2Regs (x[1], x[3], x[5], x[7], k.c, k.k16Kind2[1]);
    dft4Kind1Regs (x[0], x[1]);
    dft4Kind2Regs (x[2], x[3], k.c);
    dft4Kind1Regs (x[4], x[5]);
    dft4Kind2Regs (x[6], x[7], k.c);
    for (int i = 0; i < 8; ++i)
        storePair (d + 4 * i, x[i]);
}

// 8-value kind-1 block.
inline void kernel8Kind1 (float* d, const KernelTwiddles& k)
{
    __m128 x0 = loadPair (d), x1 = loadPair (d + 4), x2 = loadPair (d + 8), x3 = loadPair (d + 12);
    butterfly1Regs (x0, x1, x2, x3, k.k8Kind1);
    storePair (d, dft2Kind1Reg (x0));
    storePair (d + 4, dft2Kind2Reg (x1));
    storePair (d + 8, dft2Kind1Reg (x2));
    storePair (d + 12, dft2Kind1Reg (x3));
}

// 8-value kind-2 block.
inline void kernel8Kind2 (float* d, const KernelTwiddles& k)
{
    __m128 x0 = loadPair (d), x1 = loadPair (d + 4), x2 = loadPair (d + 8), x3 = loadPair (d + 12);
    butterfly2Regs (x0, x1, x2, x3, k.c, k.k8Kind2);
    storePair (d, dft2Kind1Reg (x0));
    storePair (d + 4, dft2Kind2Reg (x1));
    storePair (d + 8, dft2Kind1Reg (x2));
    storePair (d + 12, dft2Kind2Reg (x3));
}

// Runs fixed kernels on the four quarters of a block of m floats (m = 128
// or 64) whose own split is done; kind decides the last quarter's kind.
inline void quarterKernels (int32_t m, int32_t kind, float* d, const KernelTwiddles& k)
{
    const int32_t quarter = m / 4;
    if (m == 128)
    {
        kernel16Kind1 (d, k);
        kernel16Kind2 (d + quarter, k);
        kernel16Kind1 (d + 2 * quarter, k);
        if (kind == 1)
            kernel16Kind1 (d + 3 * quarter, k);
        else
            kernel16Kind2 (d + 3 * quarter, k);
    }
    else
    {
        kernel8Kind1 (d, k);
        kernel8Kind2 (d + quarter, k);
        kernel8Kind1 (d + 2 * quarter, k);
        if (kind == 1)
            kernel8Kind1 (d + 3 * quarter, k);
        else
            kernel8Kind2 (d + 3 * quarter, k);
    }
}

// The first stage's table T(n) stores only even butterflies: group g holds
// omega^{2g} and conj(omega^{6g}). An odd butterfly's twiddles are the sum of
// its two even neighbours times the secant factors (the half-angle relation).
template<bool conjugateInput>
void firstStageImpl (int32_t n, float* d, const float* table, int32_t nw)
{
    const int32_t Q = n / 8;
    const int32_t q = 2 * Q;
    const float* w = subTable (table, nw, n);
    const float c = w[1];
    const __m128 secants = _mm_setr_ps (w[2], w[2], w[3], w[3]);
    const int32_t quarter = Q / 4; // group index of butterfly Q/2

    auto group = [&] (int32_t g) { return g == 0 ? unitGroup() : (g == quarter ? eighthGroup (c) : _mm_loadu_ps (w + 4 * g)); };
    auto conj = [&] (float* p) {
        if (conjugateInput)
        {
            const __m128 m = imagSignMask();
            storePair (p, _mm_xor_ps (loadPair (p), m));
            storePair (p + q, _mm_xor_ps (loadPair (p + q), m));
            storePair (p + 2 * q, _mm_xor_ps (loadPair (p + 2 * q), m));
            storePair (p + 3 * q, _mm_xor_ps (loadPair (p + 3 * q), m));
        }
    };

    // Butterflies p, p+1 (p even, below Q/2): groups p/2 and the odd one
    // between p/2 and p/2 + 1.
    for (int32_t g = 0; g < quarter; ++g)
    {
        const __m128 even = group (g);
        const __m128 odd = _mm_mul_ps (_mm_add_ps (even, group (g + 1)), secants);
        float* p = d + 4 * g;
        conj (p);
        butterfly1x2 (p, q, directTwiddles (even, odd));
    }
    // Butterflies Q - 2g, Q - 2g + 1 for g = quarter down to 1: mirrored
    // twiddles of the even butterfly 2g and the odd one below it.
    for (int32_t g = quarter; g >= 1; --g)
    {
        const __m128 even = group (g);
        const __m128 odd = _mm_mul_ps (_mm_add_ps (group (g - 1), even), secants);
        float* p = d + 2 * (Q - 2 * g);
        conj (p);
        butterfly1x2 (p, q, mirroredTwiddles (even, odd));
    }
}

void naturalBitReverse (int32_t complexCount, float* d)
{
    int32_t j = 0;
    for (int32_t i = 0; i < complexCount - 1; ++i)
    {
        if (i < j)
        {
            std::swap (d[2 * i], d[2 * j]);
            std::swap (d[2 * i + 1], d[2 * j + 1]);
        }
        int32_t bit = complexCount >> 1;
        while (j & bit)
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

constexpr unsigned char reverseByte (unsigned v)
{
    unsigned r = 0;
    for (int b = 0; b < 8; ++b)
        r |= ((v >> b) & 1u) << (7 - b);
    return static_cast<unsigned char> (r);
}

struct ByteReversal
{
    unsigned char r[256];
    constexpr ByteReversal() : r()
    {
        for (unsigned i = 0; i < 256; ++i)
            r[i] = reverseByte (i);
    }
};

constexpr ByteReversal byteReversal;

inline uint32_t reverseBits (uint32_t v, int32_t bits)
{
    const uint32_t r = (static_cast<uint32_t> (byteReversal.r[v & 255u]) << 24)
        | (static_cast<uint32_t> (byteReversal.r[(v >> 8) & 255u]) << 16)
        | (static_cast<uint32_t> (byteReversal.r[(v >> 16) & 255u]) << 8)
        | static_cast<uint32_t> (byteReversal.r[v >> 24]);
    return r >> (32 - bits);
}

// ---- 256-bit forms (AVX, chosen at run time) ----
//
// Four butterflies per register in the splits and the first stage, and two
// fixed-kernel blocks side by side (one per 128-bit half) in the leaves.
// Every value goes through exactly the operations of the SSE2 forms above,
// in the same order, and no multiply-add is fused, so both paths give the
// same bits.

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

using V = __m256;

inline V realSigns() { return _mm256_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f); }
inline V imagSigns() { return _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f); }
inline V swapParts (V a) { return _mm256_permute_ps (a, _MM_SHUFFLE (2, 3, 0, 1)); }
inline V mulI (V a) { return _mm256_xor_ps (swapParts (a), realSigns()); }
inline V cmul (V a, V wr, V wiSigned) { return _mm256_add_ps (_mm256_mul_ps (a, wr), _mm256_mul_ps (swapParts (a), wiSigned)); }
inline V join (__m128 low, __m128 high) { return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1); }
inline V both (__m128 x) { return join (x, x); }

struct Twiddles
{
    V w1r, w1i, w3r, w3i;

    static Twiddles of (const TwiddlePair& t) { return { both (t.w1r), both (t.w1i), both (t.w3r), both (t.w3i) }; }
};

// Groups of butterflies p, p+1 | p+2, p+3 as a = (G_p | G_p+2), b = (G_p+1 | G_p+3).
inline Twiddles directTwiddles (V a, V b)
{
    return { _mm256_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 0, 0)),
             _mm256_xor_ps (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (1, 1, 1, 1)), realSigns()),
             _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 2, 2, 2)),
             _mm256_xor_ps (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 3, 3, 3)), imagSigns()) };
}

inline Twiddles mirroredTwiddles (V a, V b)
{
    return { _mm256_shuffle_ps (a, b, _MM_SHUFFLE (1, 1, 1, 1)),
             _mm256_xor_ps (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 0, 0)), realSigns()),
             _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 3, 3, 3)),
             _mm256_xor_ps (_mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 2, 2, 2)), imagSigns()) };
}

inline void butterfly1Regs (V& x0, V& x1, V& x2, V& x3, const Twiddles& w)
{
    const V s = _mm256_add_ps (x0, x2), t = _mm256_sub_ps (x0, x2);
    const V u = _mm256_add_ps (x1, x3);
    const V iv = mulI (_mm256_sub_ps (x1, x3));
    x0 = _mm256_add_ps (s, u);
    x1 = _mm256_sub_ps (s, u);
    x2 = cmul (_mm256_add_ps (t, iv), w.w1r, w.w1i);
    x3 = cmul (_mm256_sub_ps (t, iv), w.w3r, w.w3i);
}

inline void butterfly2Regs (V& x0, V& x1, V& x2, V& x3, V c, const Twiddles& w)
{
    const V i2 = mulI (x2), i3 = mulI (x3);
    const V s = _mm256_add_ps (x0, i2), t = _mm256_sub_ps (x0, i2);
    const V a = _mm256_add_ps (x1, i3), b = _mm256_sub_ps (x1, i3);
    const V u = _mm256_mul_ps (_mm256_add_ps (a, mulI (a)), c);
    const V iv = mulI (_mm256_mul_ps (_mm256_add_ps (b, mulI (b)), c));
    x0 = cmul (_mm256_add_ps (s, u), w.w1r, w.w1i);
    x1 = cmul (_mm256_sub_ps (s, u), w.w1r, w.w1i);
    x2 = cmul (_mm256_add_ps (t, iv), w.w3r, w.w3i);
    x3 = cmul (_mm256_sub_ps (t, iv), w.w3r, w.w3i);
}

inline void butterfly1x4 (float* d, int32_t q, const Twiddles& w)
{
    V x0 = _mm256_loadu_ps (d), x1 = _mm256_loadu_ps (d + q), x2 = _mm256_loadu_ps (d + 2 * q),
      x3 = _mm256_loadu_ps (d + 3 * q);
    butterfly1Regs (x0, x1, x2, x3, w);
    _mm256_storeu_ps (d, x0);
    _mm256_storeu_ps (d + q, x1);
    _mm256_storeu_ps (d + 2 * q, x2);
    _mm256_storeu_ps (d + 3 * q, x3);
}

inline void butterfly2x4 (float* d, int32_t q, V c, const Twiddles& w)
{
    V x0 = _mm256_loadu_ps (d), x1 = _mm256_loadu_ps (d + q), x2 = _mm256_loadu_ps (d + 2 * q),
      x3 = _mm256_loadu_ps (d + 3 * q);
    butterfly2Regs (x0, x1, x2, x3, c, w);
    _mm256_storeu_ps (d, x0);
    _mm256_storeu_ps (d + q, x1);
    _mm256_storeu_ps (d + 2 * q, x2);
    _mm256_storeu_ps (d + 3 * q, x3);
}

// Kind-1 split of 4Q values, Q >= 8 (a multiple of 8).
void split1 (float* d, int32_t Q, const float* w, float c)
{
    const int32_t q = 2 * Q;
    const int32_t half = Q / 2;
    for (int32_t p = 0; p < half; p += 4)
    {
        const __m128 g0 = p == 0 ? unitGroup() : _mm_loadu_ps (w + 4 * p);
        const V a = join (g0, _mm_loadu_ps (w + 4 * (p + 2)));
        const V b = _mm256_loadu2_m128 (w + 4 * (p + 3), w + 4 * (p + 1));
        butterfly1x4 (d + 2 * p, q, directTwiddles (a, b));
    }
    for (int32_t p = half; p < Q; p += 4)
    {
        const __m128 g0 = p == half ? eighthGroup (c) : _mm_loadu_ps (w + 4 * (Q - p));
        const V a = join (g0, _mm_loadu_ps (w + 4 * (Q - p - 2)));
        const V b = _mm256_loadu2_m128 (w + 4 * (Q - p - 3), w + 4 * (Q - p - 1));
        butterfly1x4 (d + 2 * p, q, mirroredTwiddles (a, b));
    }
}

// Kind-2 split of 4Q values, Q >= 4 (a multiple of 4).
void split2 (float* d, int32_t Q, const float* w, float c)
{
    const int32_t q = 2 * Q;
    const V cv = _mm256_set1_ps (c);
    for (int32_t p = 0; p < Q; p += 4)
    {
        const __m128 g0 = p == 0 ? unitGroup() : _mm_loadu_ps (w + 4 * p);
        const V a = join (g0, _mm_loadu_ps (w + 4 * (p + 2)));
        const V b = _mm256_loadu2_m128 (w + 4 * (p + 3), w + 4 * (p + 1));
        butterfly2x4 (d + 2 * p, q, cv, directTwiddles (a, b));
    }
}

// First stage for n >= 64 floats (see firstStageImpl).
template<bool conjugateInput>
void firstStage (int32_t n, float* d, const float* table, int32_t nw)
{
    const int32_t Q = n / 8;
    const int32_t q = 2 * Q;
    const float* w = subTable (table, nw, n);
    const float c = w[1];
    const V secants = _mm256_setr_ps (w[2], w[2], w[3], w[3], w[2], w[2], w[3], w[3]);
    const int32_t quarter = Q / 4;

    auto group = [&] (int32_t g) { return g == 0 ? unitGroup() : (g == quarter ? eighthGroup (c) : _mm_loadu_ps (w + 4 * g)); };
    auto run = [&] (float* p, const Twiddles& t) {
        V x0 = _mm256_loadu_ps (p), x1 = _mm256_loadu_ps (p + q), x2 = _mm256_loadu_ps (p + 2 * q),
          x3 = _mm256_loadu_ps (p + 3 * q);
        if (conjugateInput)
        {
            x0 = _mm256_xor_ps (x0, imagSigns());
            x1 = _mm256_xor_ps (x1, imagSigns());
            x2 = _mm256_xor_ps (x2, imagSigns());
            x3 = _mm256_xor_ps (x3, imagSigns());
        }
        butterfly1Regs (x0, x1, x2, x3, t);
        _mm256_storeu_ps (p, x0);
        _mm256_storeu_ps (p + q, x1);
        _mm256_storeu_ps (p + 2 * q, x2);
        _mm256_storeu_ps (p + 3 * q, x3);
    };

    // Butterflies 2g .. 2g+3: even groups g, g+1 and the odd ones after them.
    __m128 e0 = group (0);
    for (int32_t g = 0; g < quarter; g += 2)
    {
        const __m128 e1 = group (g + 1), e2 = group (g + 2);
        const V even = join (e0, e1);
        const V odd = _mm256_mul_ps (_mm256_add_ps (even, join (e1, e2)), secants);
        run (d + 4 * g, directTwiddles (even, odd));
        e0 = e2;
    }
    // Butterflies Q-2g .. Q-2g+3 for g = quarter, quarter-2, ... 2: mirrored
    // even groups g, g-1 and the odd ones below them.
    e0 = group (quarter);
    for (int32_t g = quarter; g >= 2; g -= 2)
    {
        const __m128 e1 = group (g - 1), e2 = group (g - 2);
        const V even = join (e0, e1);
        const V odd = _mm256_mul_ps (_mm256_add_ps (join (e1, e2), even), secants);
        run (d + 2 * (Q - 2 * g), mirroredTwiddles (even, odd));
        e0 = e2;
    }
}

// Two fixed-kernel blocks side by side: value pair i of block A in the low
// half of x[i], of block B in the high half.
template<int count>
inline void loadBlocks (V* x, const float* a, const float* b)
{
    for (int i = 0; i < count; ++i)
        x[i] = _mm256_loadu2_m128 (b + 4 * i, a + 4 * i);
}

template<int count>
inline void storeBlocks (const V* x, float* a, float* b)
{
    for (int i = 0; i < count; ++i)
        _mm256_storeu2_m128 (b + 4 * i, a + 4 * i, x[i]);
}

// The closing two-value step of two registers at once: outA holds, in each
// half, (f.v0 + s.v1, f.v0 - s.v1) of (f, s) = (firstA, secondA), and outB
// the same of (firstB, secondB). A caller passes i times a value as second
// for the kind-2 step (f.v0 + i v1, f.v0 - i v1). Same bits as the SSE2
// pairButterfly, which adds the negated value where this subtracts.
inline void dft2Pair (V& outA, V& outB, V firstA, V secondA, V firstB, V secondB)
{
    const V f = _mm256_shuffle_ps (firstA, firstB, _MM_SHUFFLE (1, 0, 1, 0));
    const V s = _mm256_shuffle_ps (secondA, secondB, _MM_SHUFFLE (3, 2, 3, 2));
    const V sum = _mm256_add_ps (f, s), diff = _mm256_sub_ps (f, s);
    outA = _mm256_shuffle_ps (sum, diff, _MM_SHUFFLE (1, 0, 1, 0));
    outB = _mm256_shuffle_ps (sum, diff, _MM_SHUFFLE (3, 2, 3, 2));
}

inline void dft4Kind1Regs (V& lo, V& hi)
{
    const V s = _mm256_add_ps (lo, hi);
    const V t = _mm256_sub_ps (lo, hi);
    dft2Pair (lo, hi, s, s, t, mulI (t));
}

inline void dft4Kind2Regs (V& lo, V& hi, V c)
{
    const V ih = mulI (hi);
    const V s = _mm256_add_ps (lo, ih);
    const V t = _mm256_sub_ps (lo, ih);
    const V u = _mm256_mul_ps (_mm256_add_ps (s, mulI (s)), c);
    const V v = _mm256_mul_ps (_mm256_add_ps (t, mulI (t)), c);
    dft2Pair (lo, hi, s, u, t, mulI (v));
}

struct KernelTwiddles
{
    V c;
    Twiddles k16Kind1[2], k16Kind2[2], k8Kind1, k8Kind2;

    // The twiddles of the 16-value kernels or of the 8-value ones.
    KernelTwiddles (const SCONVOLUTION::KernelTwiddles& k, bool sixteen) : c (both (k.c))
    {
        if (sixteen)
        {
            k16Kind1[0] = Twiddles::of (k.k16Kind1[0]);
            k16Kind1[1] = Twiddles::of (k.k16Kind1[1]);
            k16Kind2[0] = Twiddles::of (k.k16Kind2[0]);
            k16Kind2[1] = Twiddles::of (k.k16Kind2[1]);
        }
        else
        {
            k8Kind1 = Twiddles::of (k.k8Kind1);
            k8Kind2 = Twiddles::of (k.k8Kind2);
        }
    }
};

template<int kind>
inline void kernel16 (float* a, float* b, const KernelTwiddles& k)
{
    V x[8];
    loadBlocks<8> (x, a, b);
    if (kind == 1)
    {
        butterfly1Regs (x[0], x[2], x[4], x[6], k.k16Kind1[0]);
        butterfly1Regs (x[1], x[3], x[5], x[7], k.k16Kind1[1]);
    }
    else
    {
        butterfly2Regs (x[0], x[2], x[4], x[6], k.c, k.k16Kind2[0]);
        butterfly2Regs (x[1], x[3], x[5], x[7], k.c, k.k16Kind2[1]);
    }
    dft4Kind1Regs (x[0], x[1]);
    dft4Kind2Regs (x[2], x[3], k.c);
    dft4Kind1Regs (x[4], x[5]);
    if (kind == 1)
        dft4Kind1Regs (x[6], x[7]);
    else
        dft4Kind2Regs (x[6], x[7], k.c);
    storeBlocks<8> (x, a, b);
}

template<int kind>
inline void kernel8 (float* a, float* b, const KernelTwiddles& k)
{
    V x[4];
    loadBlocks<4> (x, a, b);
    if (kind == 1)
        butterfly1Regs (x[0], x[1], x[2], x[3], k.k8Kind1);
    else
        butterfly2Regs (x[0], x[1], x[2], x[3], k.c, k.k8Kind2);
    dft2Pair (x[0], x[2], x[0], x[0], x[2], x[2]);
    dft2Pair (x[1], x[3], x[1], mulI (x[1]), x[3], kind == 1 ? x[3] : mulI (x[3]));
    storeBlocks<4> (x, a, b);
}

// A leaf of m = 512 or 256 floats (see SplitRadixFFT::leaf). The twiddles of
// the child splits are gathered once for all four children, and the sixteen
// fixed kernels run two by two where two blocks of one kind are ready.
template<int grand>
struct LeafTwiddles
{
    static constexpr int32_t child = 4 * grand; // floats
    static constexpr int32_t Q = child / 8;
    Twiddles t1[Q / 4], t2[Q / 4]; // child splits of kind 1 and 2
    V cv;
    KernelTwiddles k;
    const SCONVOLUTION::KernelTwiddles& narrow;

    LeafTwiddles (const float* table, int32_t nw, const SCONVOLUTION::KernelTwiddles& kernels)
        : cv (_mm256_set1_ps (table[1])), k (kernels, grand == 32), narrow (kernels)
    {
        constexpr int32_t half = Q / 2;
        const float* w1 = subTable (table, nw, 2 * child);
        const float* w2 = subTable (table, nw, 4 * child);
        const float c = table[1];
        for (int32_t p = 0; p < half; p += 4)
        {
            const __m128 g0 = p == 0 ? unitGroup() : _mm_loadu_ps (w1 + 4 * p);
            t1[p / 4] = directTwiddles (join (g0, _mm_loadu_ps (w1 + 4 * (p + 2))),
                                        _mm256_loadu2_m128 (w1 + 4 * (p + 3), w1 + 4 * (p + 1)));
        }
        for (int32_t p = half; p < Q; p += 4)
        {
            const __m128 g0 = p == half ? eighthGroup (c) : _mm_loadu_ps (w1 + 4 * (Q - p));
            t1[p / 4] = mirroredTwiddles (join (g0, _mm_loadu_ps (w1 + 4 * (Q - p - 2))),
                                          _mm256_loadu2_m128 (w1 + 4 * (Q - p - 3), w1 + 4 * (Q - p - 1)));
        }
        for (int32_t p = 0; p < Q; p += 4)
        {
            const __m128 g0 = p == 0 ? unitGroup() : _mm_loadu_ps (w2 + 4 * p);
            t2[p / 4] = directTwiddles (join (g0, _mm_loadu_ps (w2 + 4 * (p + 2))),
                                        _mm256_loadu2_m128 (w2 + 4 * (p + 3), w2 + 4 * (p + 1)));
        }
    }
};

template<int grand>
void leafImpl (int32_t kind, float* block, const LeafTwiddles<grand>& tw)
{
    constexpr int32_t child = LeafTwiddles<grand>::child;
    constexpr int32_t Q = LeafTwiddles<grand>::Q;
    constexpr int32_t q = 2 * Q;
    const Twiddles* t1 = tw.t1;
    const Twiddles* t2 = tw.t2;
    const KernelTwiddles& k = tw.k;
    const SCONVOLUTION::KernelTwiddles& narrow = tw.narrow;
    const V cv = tw.cv;
    auto split = [&] (float* d, int32_t childKind) {
        if (childKind == 1)
            for (int32_t p = 0; p < Q; p += 4)
                butterfly1x4 (d + 2 * p, q, t1[p / 4]);
        else
            for (int32_t p = 0; p < Q; p += 4)
                butterfly2x4 (d + 2 * p, q, cv, t2[p / 4]);
    };

    auto pair1 = [&] (float* a, float* b) {
        if (grand == 32)
            kernel16<1> (a, b, k);
        else
            kernel8<1> (a, b, k);
    };
    auto pair2 = [&] (float* a, float* b) {
        if (grand == 32)
            kernel16<2> (a, b, k);
        else
            kernel8<2> (a, b, k);
    };

    // Children of kinds 1, 2, 1, kind; grandchildren (1, 2, 1, 1) under a
    // kind-1 child and (1, 2, 1, 2) under a kind-2 child.
    float* const c0 = block;
    float* const c1 = block + child;
    float* const c2 = block + 2 * child;
    float* const c3 = block + 3 * child;
    split (c0, 1);
    split (c2, 1);
    pair1 (c0, c0 + 2 * grand);
    pair1 (c2, c2 + 2 * grand);
    pair2 (c0 + grand, c2 + grand);
    pair1 (c0 + 3 * grand, c2 + 3 * grand);
    split (c1, 2);
    pair1 (c1, c1 + 2 * grand);
    pair2 (c1 + grand, c1 + 3 * grand);
    split (c3, kind);
    pair1 (c3, c3 + 2 * grand);
    if (kind == 2)
        pair2 (c3 + grand, c3 + 3 * grand);
    else if (grand == 32)
    {
        SCONVOLUTION::kernel16Kind2 (c3 + grand, narrow);
        SCONVOLUTION::kernel16Kind1 (c3 + 3 * grand, narrow);
    }
    else
    {
        SCONVOLUTION::kernel8Kind2 (c3 + grand, narrow);
        SCONVOLUTION::kernel8Kind1 (c3 + 3 * grand, narrow);
    }
}

void leaf (int32_t m, int32_t kind, float* block, const float* table, int32_t nw,
           const SCONVOLUTION::KernelTwiddles& narrow)
{
    if (m == 512)
        leafImpl<32> (kind, block, LeafTwiddles<32> (table, nw, narrow));
    else
        leafImpl<16> (kind, block, LeafTwiddles<16> (table, nw, narrow));
}

// Tree units first .. last of a transform of n floats with leaves of m =
// 32 * grand floats, sharing the leaves' twiddles.
template<int grand>
void treeUnits (int32_t n, int32_t first, int32_t last, float* data, const float* table, int32_t nw,
                const SCONVOLUTION::KernelTwiddles& narrow)
{
    constexpr int32_t m = 16 * grand;
    const LeafTwiddles<grand> tw (table, nw, narrow);
    for (int32_t unit = first; unit <= last; ++unit)
    {
        const int32_t j = n - unit * m;
        const int32_t kind = SplitRadixFFT::treeSplits (m, j, unit, data, table, nw);
        leafImpl<grand> (kind, data + j - m, tw);
    }
}

// The final permutation for N = count >= 64 complex values in 4 x 4 blocks:
// with a value's position split as (row b: top two bits, x, column a: low
// two bits), the block of x, four rows of four consecutive values, maps onto
// the block of reverse(x) with row r' column c' taken from row
// reverse2(c'), column reverse2(r'): a transpose with rows and columns 1
// and 2 swapped.
void bitReverse (int32_t count, int32_t bits, bool conjugate, float* data)
{
    const V mask = conjugate ? imagSigns() : _mm256_setzero_ps();
    const int32_t rowStride = count / 2; // floats between rows
    auto load = [&] (int32_t x, V* r) {
        const float* p = data + 8 * x;
        r[0] = _mm256_xor_ps (_mm256_loadu_ps (p), mask);
        r[2] = _mm256_xor_ps (_mm256_loadu_ps (p + rowStride), mask); // rows 1 and 2 swapped
        r[1] = _mm256_xor_ps (_mm256_loadu_ps (p + 2 * rowStride), mask);
        r[3] = _mm256_xor_ps (_mm256_loadu_ps (p + 3 * rowStride), mask);
    };
    auto store = [&] (int32_t x, const V* j) {
        const __m256d j0 = _mm256_castps_pd (j[0]), j1 = _mm256_castps_pd (j[1]);
        const __m256d j2 = _mm256_castps_pd (j[2]), j3 = _mm256_castps_pd (j[3]);
        const __m256d u0 = _mm256_unpacklo_pd (j0, j1), u1 = _mm256_unpackhi_pd (j0, j1);
        const __m256d u2 = _mm256_unpacklo_pd (j2, j3), u3 = _mm256_unpackhi_pd (j2, j3);
        float* p = data + 8 * x;
        _mm256_storeu_ps (p, _mm256_castpd_ps (_mm256_permute2f128_pd (u0, u2, 0x20)));
        _mm256_storeu_ps (p + rowStride, _mm256_castpd_ps (_mm256_permute2f128_pd (u0, u2, 0x31)));
        _mm256_storeu_ps (p + 2 * rowStride, _mm256_castpd_ps (_mm256_permute2f128_pd (u1, u3, 0x20)));
        _mm256_storeu_ps (p + 3 * rowStride, _mm256_castpd_ps (_mm256_permute2f128_pd (u1, u3, 0x31)));
    };
    auto swapBlocks = [&] (int32_t x, int32_t rx) {
        V a[4], b[4];
        load (x, a);
        load (rx, b);
        store (rx, a);
        store (x, b);
    };
    auto transposeBlock = [&] (int32_t x) {
        V a[4];
        load (x, a);
        store (x, a);
    };

    // Pairs x < reverse(x) over B = bits - 4 bits, as in the SSE2 form.
    const int32_t B = bits - 4;
    const int32_t lowBits = B / 2, highBits = B - lowBits;
    const int32_t middle = highBits - lowBits;
    const int32_t lows = 1 << lowBits;
    int32_t rev[1 << 9];
    for (int32_t i = 0; i < lows; ++i)
        rev[i] = lowBits > 0 ? static_cast<int32_t> (reverseBits (static_cast<uint32_t> (i), lowBits)) : 0;
    for (int32_t l = 0; l < lows; ++l)
    {
        const int32_t rl = rev[l];
        for (int32_t mid = 0; mid <= middle; ++mid)
        {
            const int32_t m = mid << lowBits;
            for (int32_t h = 0; h < rl; ++h)
                swapBlocks ((h << highBits) | m | l, (rl << highBits) | m | rev[h]);
            transposeBlock ((rl << highBits) | m | l);
        }
    }
}

} // namespace wide

 #if defined(__clang__)
  #pragma clang attribute pop
 #else
  #pragma GCC pop_options
 #endif
#endif

bool processorHasAvx()
{
#if defined(VQM_FFT_WIDE)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

std::atomic<bool> wideAllowed{ true };

inline bool useWide()
{
    static const bool available = processorHasAvx();
    return available && wideAllowed.load (std::memory_order_relaxed);
}

} // namespace

namespace
{

// The SSE2 leaf with the kernels' twiddles gathered by the caller.
void narrowLeaf (int32_t m, int32_t kind, float* block, const float* table, int32_t nw, const KernelTwiddles& k)
{
    const int32_t child = m / 4;
    for (int32_t c = 0; c < 4; ++c)
    {
        const int32_t childKind = (c == 1) ? 2 : (c == 3 ? kind : 1);
        float* d = block + c * child;
        if (childKind == 1)
            SplitRadixFFT::splitKind1 (child, d, table, nw);
        else
            SplitRadixFFT::splitKind2 (child, d, table, nw);
        quarterKernels (child, childKind, d, k);
    }
}

} // namespace

void SplitRadixFFT::setWideVectorsAllowed (bool allowed)
{
    wideAllowed.store (allowed, std::memory_order_relaxed);
}

bool SplitRadixFFT::usesWideVectors()
{
    return useWide();
}

void SplitRadixFFT::buildBitReversal (int32_t nw, int32_t* workArea)
{
    int32_t* ip = workArea;
    ip[2] = 0;
    ip[3] = 16;
    int32_t m = 2;
    for (int32_t l = nw; l > 32; l >>= 2)
    {
        const int32_t m2 = m << 1;
        const int32_t q = m2 << 3;
        for (int32_t j = m; j < m2; ++j)
        {
            const int32_t p = ip[j] << 2;
            ip[m + j] = p;
            ip[m2 + j] = p + q;
        }
        m = m2;
    }
}

void SplitRadixFFT::buildTable (int32_t nw, int32_t* workArea, float* table)
{
    workArea[0] = nw;
    workArea[1] = 1;
    if (nw <= 2)
        return;

    int32_t E = nw >> 1;
    const float delta = static_cast<float> (0.7853981633974483 / E);
    float* w = table;
    w[0] = 1.0f;
    w[1] = std::cos (static_cast<float> (E) * delta);
    if (E == 4)
    {
        w[2] = std::cos (delta * 2.0f);
        w[3] = std::sin (delta * 2.0f);
    }
    else if (E > 4)
    {
        buildBitReversal (nw, workArea);
        w[2] = static_cast<float> (0.5 / std::cos (static_cast<double> (delta * 2.0f)));
        w[3] = static_cast<float> (0.5 / std::cos (static_cast<double> (delta * 6.0f)));
        const float delta3 = 3.0f * delta;
        for (int32_t g = 4; g < E; g += 4)
        {
            const float fg = static_cast<float> (g);
            w[g] = std::cos (delta * fg);
            w[g + 1] = std::sin (delta * fg);
            w[g + 2] = std::cos (delta3 * fg);
            w[g + 3] = -std::sin (delta3 * fg);
        }
    }

    int32_t base = 0;
    while (E > 2)
    {
        const int32_t next = base + E;
        E >>= 1;
        w[next] = 1.0f;
        w[next + 1] = w[1];
        if (E == 4)
        {
            w[next + 2] = w[base + 4];
            w[next + 3] = w[base + 5];
        }
        else if (E > 4)
        {
            w[next + 2] = 0.5f / w[base + 4];
            w[next + 3] = 0.5f / w[base + 6];
            for (int32_t g = 4; g < E; g += 4)
            {
                w[next + g] = w[base + 2 * g];
                w[next + g + 1] = w[base + 2 * g + 1];
                w[next + g + 2] = w[base + 2 * g + 2];
                w[next + g + 3] = w[base + 2 * g + 3];
            }
        }
        base = next;
    }
}

void SplitRadixFFT::firstStage (int32_t n, int32_t sign, float* data, const float* table, int32_t nw)
{
#if defined(VQM_FFT_WIDE)
    if (n >= 64 && useWide())
    {
        if (sign < 0)
            wide::firstStage<true> (n, data, table, nw);
        else
            wide::firstStage<false> (n, data, table, nw);
        return;
    }
#endif
    if (sign < 0)
        firstStageImpl<true> (n, data, table, nw);
    else
        firstStageImpl<false> (n, data, table, nw);
}

void SplitRadixFFT::splitKind1 (int32_t m, float* block, const float* table, int32_t nw)
{
#if defined(VQM_FFT_WIDE)
    if (m >= 64 && useWide())
    {
        wide::split1 (block, m / 8, subTable (table, nw, 2 * m), table[1]);
        return;
    }
#endif
    split1 (block, m / 8, subTable (table, nw, 2 * m), table[1]);
}

void SplitRadixFFT::splitKind2 (int32_t m, float* block, const float* table, int32_t nw)
{
#if defined(VQM_FFT_WIDE)
    if (m >= 32 && useWide())
    {
        wide::split2 (block, m / 8, subTable (table, nw, 4 * m), table[1]);
        return;
    }
#endif
    split2 (block, m / 8, subTable (table, nw, 4 * m), table[1]);
}

void SplitRadixFFT::leaf (int32_t m, int32_t kind, float* block, const float* table, int32_t nw)
{
    const int32_t child = m / 4;
    const KernelTwiddles k (table, nw, child == 128);
#if defined(VQM_FFT_WIDE)
    if (useWide())
    {
        wide::leaf (m, kind, block, table, nw, k);
        return;
    }
#endif
    narrowLeaf (m, kind, block, table, nw, k);
}

void SplitRadixFFT::treeUnits (int32_t n, int32_t m, int32_t first, int32_t last, float* data, const float* table,
                               int32_t nw)
{
    if (first > last)
        return;
    const KernelTwiddles k (table, nw, m == 512);
#if defined(VQM_FFT_WIDE)
    if (useWide())
    {
        if (m == 512)
            wide::treeUnits<32> (n, first, last, data, table, nw, k);
        else
            wide::treeUnits<16> (n, first, last, data, table, nw, k);
        return;
    }
#endif
    for (int32_t unit = first; unit <= last; ++unit)
    {
        const int32_t j = n - unit * m;
        const int32_t kind = treeSplits (m, j, unit, data, table, nw);
        narrowLeaf (m, kind, data + j - m, table, nw, k);
    }
}

int32_t SplitRadixFFT::treeSplits (int32_t m, int32_t j, int32_t k, float* data, const float* table, int32_t nw)
{
    if ((k & 3) != 0)
    {
        const int32_t kind = (k & 1) ? 1 : 2;
        if (kind == 1)
            splitKind1 (m, data + j - m, table, nw);
        else
            splitKind2 (m, data + j - m, table, nw);
        return kind;
    }
    int32_t i = k;
    int32_t M = m;
    do
    {
        M <<= 2;
        i >>= 2;
    } while ((i & 3) == 0);
    const int32_t kind = (i & 1) ? 1 : 2;
    for (int32_t size = M; size > 128; size >>= 2)
    {
        if (kind == 1)
            splitKind1 (size, data + j - size, table, nw);
        else
            splitKind2 (size, data + j - size, table, nw);
    }
    return kind;
}

void SplitRadixFFT::bitReverse (int32_t n, int32_t sign, const int32_t* /*workArea*/, float* data)
{
    const int32_t count = n / 2;
    int32_t bits = 0;
    while ((1 << bits) < count)
        ++bits;
#if defined(VQM_FFT_WIDE)
    if (bits >= 6 && bits <= 21 && count < 16384 && useWide())
    {
        wide::bitReverse (count, bits, sign < 0, data);
        return;
    }
#endif
    const __m128 conjMask = sign < 0 ? imagSignMask() : _mm_setzero_ps();
    if (bits < 2 || bits > 19)
    {
        // Tiny, or longer than the engine ever asks: plain per-index reversal.
        for (int32_t i = 0; i < count; ++i)
        {
            const int32_t r = static_cast<int32_t> (reverseBits (static_cast<uint32_t> (i), bits));
            if (i < r)
            {
                std::swap (data[2 * i], data[2 * r]);
                std::swap (data[2 * i + 1], data[2 * r + 1]);
            }
        }
        if (sign < 0)
            for (int32_t i = 0; i < count; ++i)
                data[2 * i + 1] = -data[2 * i + 1];
        return;
    }

    // Values go in 2 x 2 blocks: for x of bits - 2 bits, the block of
    // positions 2x, 2x + 1, 2x + N/2, 2x + N/2 + 1 maps onto the block of
    // x' = reverse(x), transposed (2x -> 2x', 2x + N/2 -> 2x' + 1, ...), so
    // each block moves as two 16-byte halves.
    float* const upper = data + count; // position N/2
    auto swapBlocks = [&] (int32_t x, int32_t rx) {
        float* pa = data + 4 * x;
        float* pb = upper + 4 * x;
        float* ra = data + 4 * rx;
        float* rb = upper + 4 * rx;
        const __m128 a0 = _mm_xor_ps (loadPair (pa), conjMask), b0 = _mm_xor_ps (loadPair (pb), conjMask);
        const __m128 a1 = _mm_xor_ps (loadPair (ra), conjMask), b1 = _mm_xor_ps (loadPair (rb), conjMask);
        storePair (ra, _mm_movelh_ps (a0, b0));
        storePair (rb, _mm_movehl_ps (b0, a0));
        storePair (pa, _mm_movelh_ps (a1, b1));
        storePair (pb, _mm_movehl_ps (b1, a1));
    };
    auto transposeBlock = [&] (int32_t x) {
        float* pa = data + 4 * x;
        float* pb = upper + 4 * x;
        const __m128 a0 = _mm_xor_ps (loadPair (pa), conjMask), b0 = _mm_xor_ps (loadPair (pb), conjMask);
        storePair (pa, _mm_movelh_ps (a0, b0));
        storePair (pb, _mm_movehl_ps (b0, a0));
    };

    // Pairs x < reverse(x) over B = bits - 2 bits, without a test per index:
    // x = (h, m, l) and reverse(x) = (rev l, m, rev h), with h and l of
    // lowBits bits and m the middle bit when B is odd; x < reverse(x)
    // exactly when h < rev l, and x is fixed when h == rev l.
    const int32_t B = bits - 2;
    const int32_t lowBits = B / 2, highBits = B - lowBits;
    const int32_t middle = highBits - lowBits; // 0 or 1
    const int32_t lows = 1 << lowBits;
    int32_t rev[1 << 9];
    for (int32_t i = 0; i < lows; ++i)
        rev[i] = lowBits > 0 ? static_cast<int32_t> (reverseBits (static_cast<uint32_t> (i), lowBits)) : 0;
    if (count >= 16384)
    {
        // Arrays beyond the level-1 cache: tiles of four l (consecutive: x's
        // blocks share cache lines) by four h that differ in their top two
        // bits (reverse(x)'s blocks share cache lines), so every line fetched
        // is used whole, instead of one block of it per pass over h. Shorter
        // arrays go faster with the plain loop below.
        const int32_t shift = lowBits - 2;
        // With l = l0 + i, reverse(l) = (r(i) << shift) | R, R = reverse(l0),
        // r(i) the two-bit reversal of i; with h = (top << shift) | hb,
        // h < reverse(l) when top < r(i), or top == r(i) and hb < R.
        static const int32_t r2[4] = { 0, 2, 1, 3 };
        for (int32_t l0 = 0; l0 < lows; l0 += 4)
        {
            const int32_t R = rev[l0];
            for (int32_t mid = 0; mid <= middle; ++mid)
            {
                const int32_t m = mid << lowBits;
                for (int32_t hb = 0; hb < (1 << shift); ++hb)
                {
                    const int32_t extra = hb < R ? 1 : 0; // top == r(i) swaps too
                    for (int32_t i = 0; i < 4; ++i)
                    {
                        const int32_t l = l0 + i;
                        const int32_t rl = (r2[i] << shift) | R;
                        const int32_t tops = r2[i] + extra;
                        for (int32_t top = 0; top < tops; ++top)
                        {
                            const int32_t h = (top << shift) | hb;
                            swapBlocks ((h << highBits) | m | l, (rl << highBits) | m | rev[h]);
                        }
                        if (hb == R)
                            transposeBlock ((rl << highBits) | m | l);
                    }
                }
            }
        }
        return;
    }
    for (int32_t l = 0; l < lows; ++l)
    {
        const int32_t rl = rev[l];
        for (int32_t mid = 0; mid <= middle; ++mid)
        {
            const int32_t m = mid << lowBits;
            for (int32_t h = 0; h < rl; ++h)
                swapBlocks ((h << highBits) | m | l, (rl << highBits) | m | rev[h]);
            transposeBlock ((rl << highBits) | m | l);
        }
    }
}

void SplitRadixFFT::complexTransform (int32_t n, int32_t sign, float* data, int32_t* workArea, float* table)
{
    if (n < 4)
        return;
    if (4 * workArea[0] < n)
        buildTable (n / 4, workArea, table);
    const int32_t nw = workArea[0];

    if (n == 4)
    {
        dft2Kind1 (data);
        return;
    }
    if (n == 8)
    {
        dft4Kind1 (data);
        // dft4Kind1 leaves X0, X2, X1, X3; put them in natural order, and the
        // negative exponent swaps X1 and X3.
        std::swap (data[2], data[4]);
        std::swap (data[3], data[5]);
        if (sign < 0)
        {
            std::swap (data[2], data[6]);
            std::swap (data[3], data[7]);
        }
        return;
    }
    if (n <= 32)
    {
        if (n == 16)
            kernel8Kind1 (data, KernelTwiddles (table, nw, false));
        else
            kernel16Kind1 (data, KernelTwiddles (table, nw, false));
        const int32_t count = n / 2;
        if (sign >= 0)
            naturalBitReverse (count, data);
        else
        {
            // Output k sits at bitreverse(k); the negative exponent's bin k is
            // the positive one's bin (N - k) mod N.
            float tmp[32];
            int32_t bits = 0;
            while ((1 << bits) < count)
                ++bits;
            for (int32_t k = 0; k < count; ++k)
            {
                const int32_t from = static_cast<int32_t> (reverseBits (static_cast<uint32_t> (k), bits));
                const int32_t to = (count - k) & (count - 1);
                tmp[2 * to] = data[2 * from];
                tmp[2 * to + 1] = data[2 * from + 1];
            }
            for (int32_t i = 0; i < n; ++i)
                data[i] = tmp[i];
        }
        return;
    }

    firstStage (n, sign, data, table, nw);
    if (n <= 128)
        quarterKernels (n, 1, data, KernelTwiddles (table, nw, n == 128));
    else if (n <= 512)
        leaf (n, 1, data, table, nw);
    else
    {
        int32_t m = n;
        while (m > 512)
        {
            m >>= 2;
            splitKind1 (m, data + n - m, table, nw);
        }
        leaf (m, 1, data + n - m, table, nw);
        treeUnits (n, m, 1, n / m - 1, data, table, nw);
    }
    bitReverse (n, sign, workArea, data);
}

} // namespace SCONVOLUTION
