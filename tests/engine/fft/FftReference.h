#pragma once

// Double-precision reference transforms and helpers for the FFT tests.

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace fftref
{

using cd = std::complex<double>;

// Naive DFT of interleaved single-precision complex values:
// X[k] = sum_j x[j] e^{sign 2 pi i jk/N}.
inline std::vector<cd> naiveDft (const std::vector<float>& interleaved, int sign)
{
    const size_t N = interleaved.size() / 2;
    std::vector<cd> roots (N);
    const double pi = 3.14159265358979323846;
    for (size_t k = 0; k < N; ++k)
        roots[k] = std::polar (1.0, sign * 2.0 * pi * static_cast<double> (k) / static_cast<double> (N));
    std::vector<cd> out (N);
    for (size_t k = 0; k < N; ++k)
    {
        cd sum = 0.0;
        size_t idx = 0;
        for (size_t j = 0; j < N; ++j)
        {
            sum += cd (interleaved[2 * j], interleaved[2 * j + 1]) * roots[idx];
            idx += k;
            if (idx >= N)
                idx -= N;
        }
        out[k] = sum;
    }
    return out;
}

inline std::vector<float> randomFloats (size_t count, uint32_t seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (float& x : v)
        x = dist (gen);
    return v;
}

// A real block in time-block layout (samples at even floats, odd floats 0).
inline std::vector<float> realBlock (size_t n, uint32_t seed)
{
    std::vector<float> v = randomFloats (n, seed);
    for (size_t i = 1; i < n; i += 2)
        v[i] = 0.0f;
    return v;
}

// Bin k of a packed spectrum.
inline cd packedBin (const float* packed, size_t k)
{
    const size_t block = k / 4, lane = k % 4;
    return cd (packed[8 * block + lane], packed[8 * block + 4 + lane]);
}

// Relative error: max |got - want| over the largest |want|.
struct ErrorMeter
{
    double maxError = 0.0;
    double maxRef = 0.0;
    void add (cd got, cd want)
    {
        maxError = std::max (maxError, std::abs (got - want));
        maxRef = std::max (maxRef, std::abs (want));
    }
    double relative() const { return maxRef > 0.0 ? maxError / maxRef : maxError; }
};

// Tolerance for a single-precision split-radix transform of N values.
inline double tolerance (size_t N)
{
    return 2e-6 * std::log2 (static_cast<double> (N) + 1.0) + 1e-6;
}

} // namespace fftref
