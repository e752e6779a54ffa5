/*
 * Builds deterministic test signals, runs the engine over them and measures how far it is from an
 * exact result. The generators seed std::mt19937 from the caller's seed, so equal seeds give equal
 * signals on every run. convolve() sums products of the non-zero samples only, in double
 * precision, which keeps long sparse impulses cheap. runEngine() feeds SConvolution the same setup
 * in slices chosen by Calls. compare() then reduces engine and reference outputs to one worst
 * error and a peak. The reference must use the delay that matches the engine's latency mode.
 */
#include "ConvolutionReference.h"

#include "SConvolution.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ConvolutionReference
{

// The envelope exp(-3t/length) falls from 1 at t = 0 to about e^-3, roughly 0.05, at the last
// sample, whatever the length.
std::vector<float> denseImpulse (int length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> h ((size_t) length);
    for (int t = 0; t < length; ++t)
        h[(size_t) t] = u (rng) * std::exp (-3.0f * (float) t / (float) length);
    return h;
}

std::vector<float> sparseImpulse (int length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> h ((size_t) length, 0.0f);

    // length - 1 and length - 2 are negative for lengths below 2; such positions are dropped
    // below, as are boundary positions past the end, e.g. 49152 ± 1 for a 20000-sample impulse.
    std::vector<int> positions{ 0, 1, 2, 3, length - 1, length - 2 };
    // Every head, middle and tail boundary, with and without a latency.
    for (int b : { 64, 128, 256, 512, 1024, 2048, 4096, 8192, 12288, 14336, 15360, 15872, 16384,
                   24576, 32768, 40960, 49152 })
        for (int d : { -1, 0, 1 })
            positions.push_back (b + d);
    // std::max keeps the range valid for length 0, where (0, -1) would be an empty interval.
    std::uniform_int_distribution<int> anywhere (0, std::max (0, length - 1));
    for (int i = 0; i < 24; ++i)
        positions.push_back (anywhere (rng));

    // Duplicate positions each draw a new value and the last draw wins; each position still
    // consumes a draw, so the values depend on the whole list.
    for (int p : positions)
        if (p >= 0 && p < length)
            h[(size_t) p] = u (rng);
    return h;
}

std::vector<float> noise (int length, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    for (float& v : x)
        v = u (rng);
    return x;
}

namespace
{
struct Tap
{
    int64_t at;
    double value;
};

// Only exact zeros are skipped; taps come out in ascending order of position.
std::vector<Tap> nonZero (const std::vector<float>& v)
{
    std::vector<Tap> taps;
    for (size_t t = 0; t < v.size(); ++t)
        if (v[t] != 0.0f)
            taps.push_back ({ (int64_t) t, (double) v[t] });
    return taps;
}
} // namespace

std::vector<std::vector<double>> convolve (const EngineSetup& setup, int delay)
{
    // Input 0 sets the output length for every output, so all inputs are taken to be that long; an
    // empty setup gives empty outputs.
    const int64_t length = setup.inputs.empty() ? 0 : (int64_t) setup.inputs[0].size();
    std::vector<std::vector<double>> y ((size_t) setup.numOutputs, std::vector<double> ((size_t) length, 0.0));

    std::vector<std::vector<Tap>> x, h;
    for (const auto& in : setup.inputs)
        x.push_back (nonZero (in));
    for (const auto& imp : setup.impulses)
        h.push_back (nonZero (imp));

    for (const Route& r : setup.routes)
    {
        auto& out = y[(size_t) r.output];
        for (const Tap& xi : x[(size_t) r.input])
            for (const Tap& hk : h[(size_t) r.impulse])
            {
                // E.g. an input tap at 10, an impulse tap at 1024 and delay 512 land at t = 1546;
                // sums falling at or past the input length are dropped, because the engine's
                // output is only that long.
                const int64_t t = xi.at + hk.at + delay;
                if (t < length)
                    out[(size_t) t] += xi.value * hk.value;
            }
    }
    return y;
}

int runEngine (const EngineSetup& setup, int blockSize, int latencyMode, Calls calls,
               std::vector<std::vector<float>>& outputs, int vectorLayout)
{
    // Routes go in before init(), which checks that every output is routed.
    SConvolution engine;
    for (const Route& r : setup.routes)
        engine.setRouting (r.input, r.impulse, r.output);

    std::vector<const float*> impulses;
    for (const auto& imp : setup.impulses)
        impulses.push_back (imp.data());

    // Impulse 0 sets the length passed for all impulses; -1 fills the routing-scheme position, so
    // the routes set above are used.
    const int length = setup.impulses.empty() ? 0 : (int) setup.impulses[0].size();
    const int code = engine.init (setup.numInputs, setup.numImpulses, setup.numOutputs, blockSize, -1,
                                  length, impulses.data(), vectorLayout, true, latencyMode);
    if (code != 0)
        return code;

    const int64_t total = (int64_t) setup.inputs[0].size();
    // Samples the engine never writes stay at 1e30 and show up in compare() as huge errors.
    outputs.assign ((size_t) setup.numOutputs, std::vector<float> ((size_t) total, 1.0e30f));

    std::mt19937 rng (1234);
    // 0 is included, so Calls::random also makes empty process calls.
    std::uniform_int_distribution<int> randomSize (0, blockSize);
    std::vector<const float*> in ((size_t) setup.numInputs);
    std::vector<float*> out ((size_t) setup.numOutputs);

    int64_t done = 0;
    for (int call = 0; done < total; ++call)
    {
        int64_t n = blockSize;
        switch (calls)
        {
            case Calls::exact: break;
            case Calls::smaller: n = std::max (1, blockSize / 3); break;
            case Calls::random: n = randomSize (rng); break;
            // Call index 3, the fourth call, asks for 20000 samples at once.
            case Calls::longCall: n = call == 3 ? 20000 : blockSize; break;
        }
        // The last call is shortened to what is left, so the loop stops exactly at the input
        // length.
        n = std::min (n, total - done);

        for (int i = 0; i < setup.numInputs; ++i)
            in[(size_t) i] = setup.inputs[(size_t) i].data() + done;
        for (int o = 0; o < setup.numOutputs; ++o)
            out[(size_t) o] = outputs[(size_t) o].data() + done;

        engine.process (true, (int) n, in.data(), out.data());
        done += n;
    }
    return 0;
}

Comparison compare (const std::vector<std::vector<float>>& engine,
                    const std::vector<std::vector<double>>& reference)
{
    Comparison c;
    for (size_t o = 0; o < reference.size(); ++o)
        for (size_t t = 0; t < reference[o].size(); ++t)
        {
            // The peak is taken from the reference only, so engine garbage cannot inflate the
            // tolerance derived from it.
            c.peak = std::max (c.peak, std::abs (reference[o][t]));
            const double e = std::abs ((double) engine[o][t] - reference[o][t]);
            // Every comparison with NaN is false, so a NaN error always enters here; storing it as
            // 1e30 keeps it the worst, because any later finite error is <= 1e30.
            if (! (e <= c.maxError)) // NaN counts as the worst error
            {
                c.maxError = std::isnan (e) ? 1.0e30 : e;
                c.worstOutput = (int) o;
                c.worstSample = (int64_t) t;
            }
        }
    return c;
}

} // namespace ConvolutionReference
