/*
 * Checks SplitRadixFFT::complexTransform, which transforms n floats in place as n/2 interleaved
 * complex values using a caller-supplied work array and trig table. Results are compared with the
 * double-precision naiveDft, and the transform is run back with the opposite sign. Further tests
 * cover exact unit-impulse results and the table contents after a first transform. They also check
 * that the table is reused for shorter transforms and rebuilt for longer ones, with work[0]
 * holding n/4 of the transform it was built for. The last test requires the wide and narrow vector
 * paths to agree bit for bit.
 */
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
    // Both arrays get 16 entries beyond n and start at zero, so work[0] reads 0 until some call
    // builds a table.
    explicit Tables (int32_t n) : work (static_cast<size_t> (n) + 16, 0), table (static_cast<size_t> (n) + 16, 0.0f) {}
    std::vector<int32_t> work;
    std::vector<float> table;
};

// Converts one random block and checks it against the naive DFT of the same n/2 complex values,
// with sign >= 0 mapped to +1 and anything else to -1. The error is taken relative to the largest
// reference bin.
void checkAgainstNaive (int32_t n, int32_t sign, Tables& t, uint32_t seed)
{
    const std::vector<float> input = randomFloats (static_cast<size_t> (n), seed);
    std::vector<float> data = input;
    SplitRadixFFT::complexTransform (n, sign, data.data(), t.work.data(), t.table.data());

    const std::vector<cd> want = naiveDft (input, sign >= 0 ? 1 : -1);
    ErrorMeter err;
    for (size_t k = 0; k < want.size(); ++k)
        err.add (cd (data[2 * k], data[2 * k + 1]), want[k]);
    EXPECT_LT (err.relative(), tolerance (want.size())) << "n=" << n << " sign=" << sign;

    // The other sign brings back N times the input.
    SplitRadixFFT::complexTransform (n, -sign, data.data(), t.work.data(), t.table.data());
    ErrorMeter back;
    for (int32_t i = 0; i < n; i += 2)
        back.add (cd (data[i], data[i + 1]), cd (input[i], input[i + 1]) * static_cast<double> (n / 2));
    // Twice the tolerance, because the rounding of two transforms adds up.
    EXPECT_LT (back.relative(), 2.0 * tolerance (want.size())) << "round trip n=" << n << " sign=" << sign;
}

} // namespace

TEST (ComplexTransform, EverySizeAndSignMatchesNaiveDft)
{
    // Fresh tables for each size, and one table built for the longest size
    // serving all shorter ones (its sub-tables sit at other offsets).
    Tables shared (32768);
    // buildTable takes a quarter of the longest transform size, and it leaves 8192 in work[0], as
    // checked at the end.
    SplitRadixFFT::buildTable (32768 / 4, shared.work.data(), shared.table.data());
    uint32_t seed = 1;
    for (int32_t n = 4; n <= 32768; n *= 2)
    {
        for (int32_t sign : { 1, -1 })
        {
            Tables fresh (n);
            checkAgainstNaive (n, sign, fresh, seed++);
            // The shared table is exercised only up to 4096 floats.
            if (n <= 4096)
                checkAgainstNaive (n, sign, shared, seed++);
        }
    }
    // The shorter transforms run on the shared table did not overwrite the size it was built for.
    EXPECT_EQ (shared.work[0], 32768 / 4);
}

TEST (ComplexTransform, UnitImpulseGivesAllOnesAndTinySizes)
{
    for (int32_t n = 4; n <= 32768; n *= 2)
        for (int32_t sign : { 1, -1 })
        {
            Tables t (n);
            std::vector<float> data (static_cast<size_t> (n), 0.0f);
            // A single 1 + 0i at the first complex value. Every bin must come out exactly 1 + 0i
            // for either sign, with no rounding allowed.
            data[0] = 1.0f;
            SplitRadixFFT::complexTransform (n, sign, data.data(), t.work.data(), t.table.data());
            for (int32_t i = 0; i < n; i += 2)
            {
                ASSERT_EQ (data[i], 1.0f) << "n=" << n << " sign=" << sign << " bin " << i / 2;
                ASSERT_EQ (data[i + 1], 0.0f) << "n=" << n << " sign=" << sign << " bin " << i / 2;
            }
        }

    Tables t (8);
    float two[2] = { 3.0f, -2.0f };
    // n = 2 is a single complex value, whose DFT is itself.
    SplitRadixFFT::complexTransform (2, 1, two, t.work.data(), t.table.data());
    EXPECT_EQ (two[0], 3.0f);
    EXPECT_EQ (two[1], -2.0f);
    EXPECT_EQ (t.work[0], 0); // nothing built for a transform that does nothing
}

TEST (ComplexTransform, TableIsBuiltOnceAndGrowsForLongerTransforms)
{
    Tables t (2048);
    std::vector<float> data = randomFloats (2048, 7);
    SplitRadixFFT::complexTransform (1024, 1, data.data(), t.work.data(), t.table.data());
    // work[0] is n/4 = 256 and work[1] is 1. The same pair is checked as 512 and 1 after the 2048
    // transform below.
    const int32_t expectedWork[] = { 256, 1, 0, 16, 0, 64, 32, 96, 0, 256, 128, 384, 64, 320, 192, 448 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (t.work[static_cast<size_t> (i)], expectedWork[i]) << "entry " << i;

    const float expectedTable[] = { 1.0f, 0.70710677f, 0.50003767f, 0.50033903f,
                                    0.99969882f, 0.02454123f, 0.99729043f, -0.07356457f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (t.table[static_cast<size_t> (i)], expectedTable[i], 2e-7f) << "entry " << i;
    // Sub-table starts: T(512) at 128, T(256) at 192, ... T(16) at 252.
    for (int32_t start : { 128, 192, 224, 240, 248, 252 })
    {
        // Each sub-table starts at 256 - m/4, where 256 is n/4 for this table and m is the
        // sub-table's size. For example, T(512) starts at 256 - 128 = 128 and T(16) at 256 - 4 =
        // 252. Each one begins with 1 followed by the same value as table[1].
        EXPECT_EQ (t.table[static_cast<size_t> (start)], 1.0f) << start;
        EXPECT_EQ (t.table[static_cast<size_t> (start) + 1], t.table[1]) << start;
    }
    // T(32) is the four-entry sub-table: cos and sin of pi/8.
    EXPECT_NEAR (t.table[248 + 2], std::cos (3.14159265358979 / 8), 1e-6);
    EXPECT_NEAR (t.table[248 + 3], std::sin (3.14159265358979 / 8), 1e-6);

    // A shorter transform of the other sign must leave both work[0] and every table float
    // untouched.
    const std::vector<float> before = t.table;
    SplitRadixFFT::complexTransform (512, -1, data.data(), t.work.data(), t.table.data());
    EXPECT_EQ (t.work[0], 256);
    EXPECT_EQ (t.table, before);

    // The longer size rebuilds the table. t was sized for 2048 + 16 entries, so it fits.
    SplitRadixFFT::complexTransform (2048, 1, data.data(), t.work.data(), t.table.data());
    EXPECT_EQ (t.work[0], 512);
    EXPECT_EQ (t.work[1], 1);
}

TEST (ComplexTransform, WideAndNarrowVectorPathsGiveTheSameBits)
{
    // Wide vectors are allowed first, so usesWideVectors reports only whether the processor can
    // run them.
    SplitRadixFFT::setWideVectorsAllowed (true);
    if (! SplitRadixFFT::usesWideVectors())
        GTEST_SKIP() << "no AVX on this processor: only the SSE2 path runs";

    struct Restore
    {
        // Turns the wide path back on when the test ends, even after an assertion returns early,
        // so later tests do not inherit the narrow setting.
        ~Restore() { SplitRadixFFT::setWideVectorsAllowed (true); }
    } restore;

    // Whole complex transforms of every size and sign, and the object's real
    // and pair transforms in both directions, once per path.
    auto run = [] (bool wideAllowed, int32_t n, int32_t sign, uint32_t seed) {
        // The setting is global, so every run picks its path before any transform.
        SplitRadixFFT::setWideVectorsAllowed (wideAllowed);
        Tables t (n);
        std::vector<float> data = randomFloats (static_cast<size_t> (n), seed);
        SplitRadixFFT::complexTransform (n, sign, data.data(), t.work.data(), t.table.data());
        // The object transforms are added only from 128 floats up, the smallest size given to the
        // SplitRadixFFT constructor in these tests.
        if (n >= 128)
        {
            SplitRadixFFT fft (0, n);
            std::vector<float> a = realBlock (static_cast<size_t> (n), seed + 1);
            std::vector<float> b = randomFloats (static_cast<size_t> (n), seed + 2);
            std::vector<float> c = randomFloats (static_cast<size_t> (n), seed + 3);
            // A negative sign runs the forward (to-spectrum) object transforms and any other sign
            // runs the inverse ones, so both directions are covered.
            if (sign < 0)
            {
                fft.toSpectrum (a.data());
                fft.toSpectrumPair (b.data(), c.data());
            }
            else
            {
                fft.fromSpectrum (a.data());
                fft.fromSpectrumPair (b.data(), c.data());
            }
            // All outputs are appended to one vector, so a single comparison covers the complex,
            // single real and pair results.
            data.insert (data.end(), a.begin(), a.end());
            data.insert (data.end(), b.begin(), b.end());
            data.insert (data.end(), c.begin(), c.end());
        }
        return data;
    };
    uint32_t seed = 900;
    for (int32_t n = 4; n <= 32768; n *= 2)
        for (int32_t sign : { 1, -1 })
        {
            // Both paths get the same seed and therefore identical inputs. The seed then advances
            // by 4 because run uses seed through seed + 3.
            const std::vector<float> wide = run (true, n, sign, seed);
            const std::vector<float> narrow = run (false, n, sign, seed);
            seed += 4;
            ASSERT_EQ (wide.size(), narrow.size());
            // memcmp compares raw bits, so even a one-ulp rounding difference or a zero of the
            // other sign fails the test.
            EXPECT_EQ (std::memcmp (wide.data(), narrow.data(), wide.size() * sizeof (float)), 0)
                << "n=" << n << " sign=" << sign;
        }
}
