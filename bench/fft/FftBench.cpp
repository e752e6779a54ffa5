// Forward plus inverse real transform: our SplitRadixFFT against FFTW 3
// (single precision, r2c/c2r, FFTW_MEASURE), side by side in one run.
//
// Sizes are our transform lengths n in floats; a block holds N = n/2 real
// samples, which is the length FFTW transforms. Every timed round restores
// the input first (the round trip scales by N), for both contenders.
// Usage: vqm_fft_bench [seconds per measurement, default 0.2] [sse2]
// ("sse2" keeps our transforms on their SSE2 path on a processor with AVX.)

#include "MemoryManager.h"
#include "SplitRadixFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Best time of one call of each round, in microseconds. The contenders are
// timed in alternating batches, so that load from other processes on the
// machine falls on all of them alike; the best batch of each counts.
std::vector<double> timeRounds (const std::vector<std::function<void()>>& rounds, double secondsPerMeasurement)
{
    std::vector<int> batch (rounds.size(), 1);
    for (size_t r = 0; r < rounds.size(); ++r)
    {
        for (;;)
        {
            const auto start = Clock::now();
            for (int i = 0; i < batch[r]; ++i)
                rounds[r]();
            const double s = std::chrono::duration<double> (Clock::now() - start).count();
            if (s > secondsPerMeasurement / 20.0 || batch[r] > (1 << 24))
                break;
            batch[r] *= 2;
        }
    }
    std::vector<double> best (rounds.size(), 1e30);
    for (int rep = 0; rep < 20; ++rep)
    {
        for (size_t r = 0; r < rounds.size(); ++r)
        {
            const auto start = Clock::now();
            for (int i = 0; i < batch[r]; ++i)
                rounds[r]();
            const double s = std::chrono::duration<double> (Clock::now() - start).count();
            best[r] = std::min (best[r], s / batch[r]);
        }
    }
    for (double& b : best)
        b *= 1e6;
    return best;
}

volatile float sink = 0.0f;

} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 0.2;
    if (argc > 2 && std::strcmp (argv[2], "sse2") == 0)
        SCONVOLUTION::SplitRadixFFT::setWideVectorsAllowed (false);
    std::mt19937 gen (42);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    std::printf ("Forward + inverse real transform, best time per round (microseconds)\n");
    std::printf ("ours single: toSpectrum + fromSpectrum of one block\n");
    std::printf ("ours pair:   toSpectrumPair + fromSpectrumPair, per block (half a pair round)\n");
    std::printf ("FFTW:        fftwf r2c + c2r of N real samples, FFTW_MEASURE\n");
    std::printf ("our vector path: %s\n\n", SCONVOLUTION::SplitRadixFFT::usesWideVectors() ? "256-bit AVX" : "SSE2");
    std::printf ("%7s %7s | %12s %12s %12s | %12s %12s\n", "n", "N", "ours single", "ours pair", "FFTW",
                 "single/FFTW", "pair/FFTW");
    std::printf ("----------------+----------------------------------------+--------------------------\n");

    for (int32_t n = 1024; n <= 32768; n *= 2)
    {
        const int32_t N = n / 2;
        std::vector<float> samples (static_cast<size_t> (N)), samples2 (static_cast<size_t> (N));
        for (float& s : samples)
            s = dist (gen);
        for (float& s : samples2)
            s = dist (gen);

        // Ours: time blocks with the samples at even floats.
        SCONVOLUTION::MemoryManager memory;
        SCONVOLUTION::SplitRadixFFT fft (0, n);
        float* input = static_cast<float*> (memory.allocate (4 * n, "input"));
        float* input2 = static_cast<float*> (memory.allocate (4 * n, "input2"));
        float* a = static_cast<float*> (memory.allocate (4 * n, "a"));
        float* b = static_cast<float*> (memory.allocate (4 * n, "b"));
        for (int32_t k = 0; k < N; ++k)
        {
            input[2 * k] = samples[static_cast<size_t> (k)];
            input2[2 * k] = samples2[static_cast<size_t> (k)];
        }
        const size_t blockBytes = static_cast<size_t> (n) * sizeof (float);

        // FFTW.
        float* in = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<size_t> (N)));
        float* work = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<size_t> (N)));
        fftwf_complex* spectrum =
            static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * static_cast<size_t> (N / 2 + 1)));
        fftwf_plan forward = fftwf_plan_dft_r2c_1d (N, work, spectrum, FFTW_MEASURE);
        fftwf_plan inverse = fftwf_plan_dft_c2r_1d (N, spectrum, work, FFTW_MEASURE);
        std::copy (samples.begin(), samples.end(), in);
        const size_t realBytes = static_cast<size_t> (N) * sizeof (float);

        const std::vector<double> t = timeRounds (
            { [&] {
                 std::memcpy (a, input, blockBytes);
                 fft.toSpectrum (a);
                 fft.fromSpectrum (a);
                 sink = sink + a[2];
             },
              [&] {
                  std::memcpy (a, input, blockBytes);
                  std::memcpy (b, input2, blockBytes);
                  fft.toSpectrumPair (a, b);
                  fft.fromSpectrumPair (a, b);
                  sink = sink + a[2] + b[2];
              },
              [&] {
                  std::memcpy (work, in, realBytes);
                  fftwf_execute (forward);
                  fftwf_execute (inverse);
                  sink = sink + work[1];
              } },
            seconds);
        const double oursSingle = t[0];
        const double oursPair = t[1] / 2.0;
        const double fftw = t[2];

        // Both must compute the same thing: compare the round trips once.
        std::memcpy (a, input, blockBytes);
        fft.toSpectrum (a);
        fft.fromSpectrum (a);
        std::memcpy (work, in, realBytes);
        fftwf_execute (forward);
        fftwf_execute (inverse);
        double maxDiff = 0.0;
        for (int32_t k = 0; k < N; ++k)
            maxDiff = std::max (maxDiff, static_cast<double> (std::abs (a[2 * k] - work[k])) / N);

        std::printf ("%7d %7d | %12.2f %12.2f %12.2f | %12.2f %12.2f%s\n", n, N, oursSingle, oursPair, fftw,
                     oursSingle / fftw, oursPair / fftw, maxDiff > 1e-4 ? "  (RESULTS DIFFER)" : "");

        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
        fftwf_free (in);
        fftwf_free (work);
        fftwf_free (spectrum);
    }
    std::printf ("\nratio = our time / FFTW time (below 1: ours is faster)\n");
    return 0;
}
