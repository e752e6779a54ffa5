/*
 * Checks the SplitRadixFFT object's real transforms, single and pair, in both directions. A time
 * block holds n floats with samples at even floats and zeros at odd ones. A spectrum is packed in
 * groups of four bins: four real parts followed by four imaginary parts, covering bins 0..N/2
 * where N = n/2. Forward results are compared with a naive complex DFT of the samples, and
 * inverses must return N times the input. Further tests cover junk in the unused packed floats,
 * unit impulses, the two block reorder helpers, and the object's two tables allocated through its
 * MemoryManager.
 */
#include "FftReference.h"
#include "MemoryManager.h"
#include "SplitRadixFFT.h"

#include <gtest/gtest.h>

#include <cstring>

using SCONVOLUTION::SplitRadixFFT;
using namespace fftref;

namespace
{

// Spectrum bins 0..N/2 of real samples (even floats of a time block).
std::vector<cd> naiveRealSpectrum (const std::vector<float>& block)
{
    // The samples become real parts and the imaginary parts stay 0, so this is an N-point complex
    // DFT with the forward sign -1.
    std::vector<float> complexInput (block.size(), 0.0f);
    for (size_t i = 0; i < block.size(); i += 2)
        complexInput[i] = block[i];
    std::vector<cd> full = naiveDft (complexInput, -1);
    // Only bins 0..N/2 are kept, because the rest of a real signal's spectrum mirrors them. For n
    // = 256, N = 128 and 65 bins are kept.
    full.resize (full.size() / 2 + 1);
    return full;
}

void expectPackedMatches (const float* packed, const std::vector<cd>& want, const char* what, int32_t n)
{
    ErrorMeter err;
    for (size_t k = 0; k < want.size(); ++k)
        err.add (packedBin (packed, k), want[k]);
    // want.size() * 2 is close to N: for n = 256, 65 bins give a tolerance for 130.
    EXPECT_LT (err.relative(), tolerance (want.size() * 2)) << what << " n=" << n;
}

// Makes packed spectra of a real block: the packed layout filled from the reference.
std::vector<float> packFromReference (const std::vector<cd>& bins, size_t n, float junk)
{
    // Every float the bins do not cover keeps the junk value.
    std::vector<float> packed (n, junk);
    for (size_t k = 0; k < bins.size(); ++k)
    {
        // Bin k sits in block k / 4 at lane k % 4, with its imaginary part four floats after its
        // real part. For example, bin 5 has its real part at float 9 and its imaginary part at
        // float 13.
        packed[8 * (k / 4) + k % 4] = static_cast<float> (bins[k].real());
        packed[8 * (k / 4) + 4 + k % 4] = static_cast<float> (bins[k].imag());
    }
    return packed;
}

// Two random real blocks of n floats and their reference spectra.
struct RealPair
{
    std::vector<float> x, y;
    std::vector<cd> X, Y;
};

// seed is advanced twice, so successive calls in a loop get fresh blocks.
RealPair realPair (int32_t n, uint32_t& seed)
{
    RealPair p;
    p.x = realBlock (static_cast<size_t> (n), seed++);
    p.y = realBlock (static_cast<size_t> (n), seed++);
    p.X = naiveRealSpectrum (p.x);
    p.Y = naiveRealSpectrum (p.y);
    return p;
}

const int32_t objectSizes[] = { 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 };

} // namespace

TEST (RealTransform, SingleAndPairMatchNaiveSpectrumAndRoundTrip)
{
    uint32_t seed = 100;
    for (int32_t n : objectSizes)
    {
        SplitRadixFFT fft (0, n);
        const size_t N = static_cast<size_t> (n / 2);
        const auto [x, y, X, Y] = realPair (n, seed);

        std::vector<float> single = x;
        fft.toSpectrum (single.data());
        expectPackedMatches (single.data(), X, "single", n);

        // The pair ignores its inputs' odd floats.
        std::vector<float> a = x, b = y;
        // The single transform keeps zeros in the odd floats, while the pair gets nonzero values
        // there, which must not change its output.
        for (size_t i = 1; i < a.size(); i += 2)
        {
            a[i] = 9.0f;
            b[i] = -7.0f;
        }
        fft.toSpectrumPair (a.data(), b.data());
        expectPackedMatches (a.data(), X, "pair a", n);
        expectPackedMatches (b.data(), Y, "pair b", n);
        // For a real block, bins 0 and N/2 are real, and the pair must write exactly 0 into their
        // imaginary parts.
        EXPECT_EQ (packedBin (a.data(), 0).imag(), 0.0);
        EXPECT_EQ (packedBin (a.data(), N / 2).imag(), 0.0);
        EXPECT_EQ (packedBin (b.data(), 0).imag(), 0.0);
        EXPECT_EQ (packedBin (b.data(), N / 2).imag(), 0.0);

        // Pair and single agree up to rounding.
        ErrorMeter pairVsSingle;
        for (size_t k = 0; k <= N / 2; ++k)
            pairVsSingle.add (packedBin (a.data(), k), packedBin (single.data(), k));
        EXPECT_LT (pairVsSingle.relative(), tolerance (N)) << n;

        // The inverses return N times the samples at the even floats; the odd floats are not
        // compared.
        fft.fromSpectrum (single.data());
        fft.fromSpectrumPair (a.data(), b.data());
        ErrorMeter backSingle, backA, backB;
        for (size_t i = 0; i < static_cast<size_t> (n); i += 2)
        {
            backSingle.add (single[i], x[i] * static_cast<double> (N));
            backA.add (a[i], x[i] * static_cast<double> (N));
            backB.add (b[i], y[i] * static_cast<double> (N));
        }
        EXPECT_LT (backSingle.relative(), 2 * tolerance (N)) << n;
        EXPECT_LT (backA.relative(), 2 * tolerance (N)) << n;
        EXPECT_LT (backB.relative(), 2 * tolerance (N)) << n;
    }
}

TEST (RealTransform, InverseOfReferenceSpectrumIgnoresMeaninglessBins)
{
    uint32_t seed = 300;
    for (int32_t n : objectSizes)
    {
        SplitRadixFFT fft (0, n);
        const size_t N = static_cast<size_t> (n / 2);
        const auto [x, y, X, Y] = realPair (n, seed);

        // The packed layout holds bins 0..N/2; bins N/2+1..N/2+3 of the last
        // block and everything from n/2 + 8 on are junk that must not matter.
        std::vector<float> clean = packFromReference (X, static_cast<size_t> (n), 0.0f);
        // The same bins with 1e6 in every unused float, to show that junk cannot leak into the
        // output.
        std::vector<float> dirty = packFromReference (X, static_cast<size_t> (n), 1e6f);
        // Imaginary parts of bins 0 and N/2 are meaningless for a real block too.
        dirty[4] = 5.0f;
        // Bin N/2 is lane 0 of block N/8, so its imaginary part is at 8 * (N / 8) + 4. For n =
        // 256, that is float 132.
        dirty[8 * (N / 8) + 4] = -3.0f;
        fft.fromSpectrum (clean.data());
        fft.fromSpectrum (dirty.data());
        ErrorMeter err;
        for (size_t i = 0; i < static_cast<size_t> (n); i += 2)
        {
            // Exact equality: the junk may not change the output even through rounding.
            ASSERT_EQ (clean[i], dirty[i]) << "n=" << n << " sample " << i / 2;
            err.add (clean[i], x[i] * static_cast<double> (N));
        }
        EXPECT_LT (err.relative(), 2 * tolerance (N)) << n;

        std::vector<float> a = packFromReference (X, static_cast<size_t> (n), 0.0f);
        std::vector<float> b = packFromReference (Y, static_cast<size_t> (n), 0.0f);
        std::vector<float> ad = packFromReference (X, static_cast<size_t> (n), -4e5f);
        std::vector<float> bd = packFromReference (Y, static_cast<size_t> (n), 3e5f);
        // Junk is placed in the imaginary part of bin 0 of a and of bin N/2 of b, with different
        // fill values in each, so each input of the pair is tested on its own.
        ad[4] = 1.0f;
        bd[8 * (N / 8) + 4] = 2.0f;
        fft.fromSpectrumPair (a.data(), b.data());
        fft.fromSpectrumPair (ad.data(), bd.data());
        ErrorMeter ea, eb;
        for (size_t i = 0; i < static_cast<size_t> (n); i += 2)
        {
            ASSERT_EQ (a[i], ad[i]) << "n=" << n;
            ASSERT_EQ (b[i], bd[i]) << "n=" << n;
            ea.add (a[i], x[i] * static_cast<double> (N));
            eb.add (b[i], y[i] * static_cast<double> (N));
        }
        EXPECT_LT (ea.relative(), 2 * tolerance (N)) << n;
        EXPECT_LT (eb.relative(), 2 * tolerance (N)) << n;
    }
}

TEST (RealTransform, UnitImpulse)
{
    for (int32_t n : objectSizes)
    {
        SplitRadixFFT fft (0, n);
        std::vector<float> data (static_cast<size_t> (n), 0.0f);
        data[0] = 1.0f;
        fft.toSpectrum (data.data());
        // n / 4 = N/2 is the last packed bin, and every bin of an impulse must be exactly 1 + 0i.
        for (size_t k = 0; k <= static_cast<size_t> (n / 4); ++k)
            ASSERT_EQ (packedBin (data.data(), k), cd (1.0, 0.0)) << "n=" << n << " bin " << k;
        fft.fromSpectrum (data.data());
        // The unscaled inverse returns N = n/2 at sample 0 and exact zeros at every other sample.
        EXPECT_EQ (data[0], static_cast<float> (n / 2));
        for (size_t i = 2; i < static_cast<size_t> (n); i += 2)
            ASSERT_EQ (data[i], 0.0f) << "n=" << n << " sample " << i / 2;
    }
}

TEST (RealTransform, BlockReorders)
{
    const int32_t n = 256;
    std::vector<float> data (static_cast<size_t> (n));
    for (int32_t i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = static_cast<float> (i);
    // Within each 8-float block, the four real parts (even floats) are moved first and the four
    // imaginary parts (odd floats) after them. The block at n/2, floats 128..135, is included.
    SplitRadixFFT::reorderToBlocks (data.data(), n);
    const float firstBlocks[] = { 0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15 };
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (data[i], firstBlocks[i]) << i;
    // Float 130 moves to float 129 and float 129 moves to float 132 within the block at 128.
    EXPECT_EQ (data[128 + 1], 130.0f); // the block at n/2 is the last one reordered
    EXPECT_EQ (data[128 + 4], 129.0f);
    // Floats from n/2 + 8 onward are left as they were.
    for (int32_t i = n / 2 + 8; i < n; ++i)
        ASSERT_EQ (data[static_cast<size_t> (i)], static_cast<float> (i)) << i;

    for (int32_t i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = static_cast<float> (i);
    // The inverse reorder turns the first 16 blocks back into interleaved pairs. It then fills
    // bins above N/2 as conjugates of the packed bins, using bin N - k = conj(bin k).
    SplitRadixFFT::reorderFromBlocks (data.data(), n);
    for (int32_t b = 0; b < 16; ++b)
    {
        const float base = static_cast<float> (8 * b);
        const float want[] = { base, base + 4, base + 1, base + 5, base + 2, base + 6, base + 3, base + 7 };
        for (int32_t i = 0; i < 8; ++i)
            ASSERT_EQ (data[static_cast<size_t> (8 * b + i)], want[i]) << "float " << 8 * b + i;
    }
    // Bin N/2 = 64 is read from the block at 128, with real part 128 and imaginary part 132.
    EXPECT_EQ (data[128], 128.0f);
    EXPECT_EQ (data[129], 132.0f);
    // Bin 65 mirrors bin 63, which is lane 3 of block 15 (floats 123 and 127), so its imaginary
    // part is negated to -127.
    EXPECT_EQ (data[130], 123.0f);
    EXPECT_EQ (data[131], -127.0f);
    // Bin 127 mirrors bin 1 (floats 1 and 5), giving 1 and -5.
    EXPECT_EQ (data[254], 1.0f);
    EXPECT_EQ (data[255], -5.0f);
    // Bin N - 4 (floats 248, 249) mirrors bin 4, taken from the second, still packed block.
    EXPECT_EQ (data[248], 8.0f);
    // Bin 4 is lane 0 of block 1 (floats 8 and 12), so bin 124 holds 8 and -12.
    EXPECT_EQ (data[249], -12.0f);
}

TEST (RealTransform, ObjectTablesAndMemory)
{
    // Flags 3 and 1024 floats, which means two blocks of 1024 four-byte values.
    SplitRadixFFT fft (3, 1024);
    SCONVOLUTION::MemoryManager* m = fft.getMemoryManager();
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (fft.getFlags(), 3);
    EXPECT_EQ (m->getNumBlocks(), 2);
    // Each block reserves its 4096 bytes plus a 16-byte overhead.
    EXPECT_EQ (m->getTotalBytes(), 2 * (4096 + 16));
    // Releasing the tables returns all their memory to the manager.
    fft.releaseTables();
    EXPECT_EQ (m->getTotalBytes(), 0);
    fft.allocateTables();
    EXPECT_EQ (m->getNumBlocks(), 2);
    // Usable after reallocation (the tables are built by the first transform).
    std::vector<float> data (1024, 0.0f);
    data[0] = 1.0f;
    fft.toSpectrum (data.data());
    // Bin 100 is within 0..n/4 = 256, and an impulse gives exactly 1 + 0i there.
    EXPECT_EQ (packedBin (data.data(), 100), cd (1.0, 0.0));
}
