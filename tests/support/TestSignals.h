// Test input signals.
#pragma once

#include <random>
#include <vector>

namespace TestSignals
{
/** Uniform noise in [-0.5, 0.5): channels x samples, the same for the same seed. */
inline std::vector<std::vector<float>> noise (int channels, int samples, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<std::vector<float>> v ((size_t) channels, std::vector<float> ((size_t) samples));
    for (auto& ch : v)
        for (auto& x : ch)
            x = dist (gen);
    return v;
}
}
