#include "FftReference.h"
#include "SplitRadixFFT.h"

#include <gtest/gtest.h>

#include <cstring>

using SCONVOLUTION::SplitRadixFFT;
using namespace fftref;

namespace
{

struct Tables
{
    explicit Tables (int32_t n) : work (static_cast<size_t> (n), 0), table (static_cast<size_t> (n), 0.0f) {}
    std::vector<int32_t> work;
    std::vector<float> table;
};

// Input for a stepped transform: a time block (sign < 0) or a packed spectrum
// with junk in its meaningless floats (sign >= 0).
std::vector<float> stepInput (int32_t n, int32_t sign, uint32_t seed)
{
    std::vector<float> v = randomFloats (static_cast<size_t> (n), seed);
    if (sign < 0)
        for (size_t i = 1; i < v.size(); i += 2)
            v[i] = 0.0f;
    return v;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Runs the steps of every transform form for every n from 128 to 32768 and
// compares them with the whole transforms.
void checkStepsAgainstWholeTransforms (bool wide, uint32_t seed)
{
    SplitRadixFFT::setWideVectorsAllowed (wide);
    for (int32_t n = 128; n <= 32768; n *= 2)
    {
        int32_t leaves = 0;
        const int32_t steps = SplitRadixFFT::stepCount (n, leaves);
        for (int32_t sign : { -1, 1 })
        {
            // Whole transforms through the object.
            SplitRadixFFT fft (0, n);
            const std::vector<float> x = stepInput (n, sign, seed++);
            const std::vector<float> y = stepInput (n, sign, seed++);
            std::vector<float> whole = x, wholeA = x, wholeB = y;
            if (sign < 0)
            {
                fft.toSpectrum (whole.data());
                fft.toSpectrumPair (wholeA.data(), wholeB.data());
            }
            else
            {
                fft.fromSpectrum (whole.data());
                fft.fromSpectrumPair (wholeA.data(), wholeB.data());
            }

            // Stepped, on fresh tables shared by single and pair, with an
            // unrelated shorter transform on the same tables between steps.
            Tables t (n);
            std::vector<float> single = x, a = x, b = y;
            for (int32_t step = 0; step < steps; ++step)
            {
                SplitRadixFFT::steppedTransform (step, leaves, n, sign, single.data(), t.work.data(), t.table.data());
                SplitRadixFFT::steppedTransformPair (step, leaves, n, sign, a.data(), b.data(), t.work.data(),
                                                     t.table.data());
                std::vector<float> other = realBlock (static_cast<size_t> (n / 2), static_cast<uint32_t> (step));
                SplitRadixFFT::realTransform (n / 2, -1, other.data(), t.work.data(), t.table.data());
            }
            EXPECT_TRUE (sameBits (single, whole)) << "single n=" << n << " sign=" << sign << " wide=" << wide;
            EXPECT_TRUE (sameBits (a, wholeA)) << "pair a n=" << n << " sign=" << sign << " wide=" << wide;
            EXPECT_TRUE (sameBits (b, wholeB)) << "pair b n=" << n << " sign=" << sign << " wide=" << wide;
        }
    }
}

} // namespace

TEST (SteppedTransform, StepCounts)
{
    struct Case
    {
        int32_t n, steps, leaves;
    };
    for (Case c : { Case{ 1024, 16, 3 }, Case{ 2048, 16, 3 }, Case{ 4096, 17, 15 }, Case{ 8192, 17, 15 },
                    Case{ 16384, 18, 63 }, Case{ 32768, 18, 63 } })
    {
        int32_t leaves = -1;
        EXPECT_EQ (SplitRadixFFT::stepCount (c.n, leaves), c.steps) << c.n;
        EXPECT_EQ (leaves, c.leaves) << c.n;
    }
}

TEST (SteppedTransform, StepsEqualWholeTransformBitForBit)
{
    // Below 1024 floats the whole transform happens in step 0. Both vector
    // paths run where the processor has the 256-bit one.
    struct Restore
    {
        ~Restore() { SplitRadixFFT::setWideVectorsAllowed (true); }
    } restore;
    checkStepsAgainstWholeTransforms (true, 500);
    checkStepsAgainstWholeTransforms (false, 700);
}

TEST (SteppedTransform, IdleStepsOfTheShortestSingleTransform)
{
    const int32_t n = 1024;
    int32_t leaves = 0;
    const int32_t steps = SplitRadixFFT::stepCount (n, leaves);
    Tables t (n);
    std::vector<float> data = stepInput (n, -1, 9);
    for (int32_t step = 0; step < steps; ++step)
    {
        const std::vector<float> before = data;
        SplitRadixFFT::steppedTransform (step, leaves, n, -1, data.data(), t.work.data(), t.table.data());
        const bool idle = step == 0 || step == 4 || step == 5 || step == 9 || step == 10 || step == 11 || step == 13
            || step == 15;
        EXPECT_EQ (sameBits (before, data), idle) << "step " << step;
        if (step == 0)
        {
            EXPECT_EQ (t.work[0], n / 4); // the table is built by the first step
        }
    }
}
