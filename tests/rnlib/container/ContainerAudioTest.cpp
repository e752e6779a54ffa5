// The container with the real engine: what reaches the host outputs over
// irregular blocks equals a double-precision direct convolution of the routed
// inputs plus the dry path.
#include "SConvContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct FixedGenerator : RnLib::ConvBufferGenerator
{
    std::vector<std::vector<float>> impulses;
    int blockSize = 64;
    int rebuilt = 0;

    void generateConvBuffer (ConvBufferSettings& s) override
    {
        s.numInputChannels = 2;
        s.numOutputChannels = 2;
        s.blockSize = blockSize;
        // Host input 0 through impulses 0 and 1, input 1 through 2 and 3, to
        // the left (0) and right (1) host outputs.
        s.parameter.matrix.set (0, 0, 0);
        s.parameter.matrix.set (0, 1, 1);
        s.parameter.matrix.set (1, 2, 0);
        s.parameter.matrix.set (1, 3, 1);
        s.impulses = std::make_unique<juce::AudioSampleBuffer> ((int) impulses.size(), (int) impulses[0].size());
        for (int k = 0; k < (int) impulses.size(); ++k)
            s.impulses->copyFrom (k, 0, impulses[(size_t) k].data(), (int) impulses[(size_t) k].size());
        s.dryMix.set (1, 0, 0.25f);
    }
    void engineRebuilt() override { ++rebuilt; }
};

} // namespace

TEST (ContainerAudio, OutputsMatchADirectConvolutionOverIrregularBlocks)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);

    FixedGenerator g;
    const int length = 3000; // spans the short and the middle partitions at block size 64
    for (int k = 0; k < 4; ++k)
    {
        std::vector<float> h ((size_t) length);
        for (int i = 0; i < length; ++i)
            h[(size_t) i] = uni (rng) * std::exp (-(float) i / 700.0f) * 0.5f;
        g.impulses.push_back (h);
    }

    RnLib::SConvContainer container (100, 8192);
    container.setGenerator (&g);
    container.requestRebuild (true);
    ASSERT_TRUE (container.getErrorText().isEmpty()) << container.getErrorText();
    ASSERT_TRUE (container.getStatus().enginePresent);

    const int total = 12000;
    std::vector<float> x[2];
    for (auto& ch : x)
    {
        ch.resize ((size_t) total);
        for (auto& v : ch)
            v = uni (rng);
    }

    std::vector<float> y[2] = { std::vector<float> ((size_t) total), std::vector<float> ((size_t) total) };
    const int blocks[] = { 64, 37, 512, 1, 200, 4096, 64, 63, 65, 1000 };
    int done = 0;
    for (int b = 0; done < total; ++b)
    {
        const int n = std::min (blocks[b % 10], total - done);
        juce::AudioSampleBuffer buffer (2, n);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x[c].data() + done, n);
        container.process (buffer, 2, 2, 1.0f, 0.0f, 1.0f, 0.0f);
        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, y[c].data() + done);
        done += n;
    }

    // Reference: left = x0 * h0 + x1 * h2 + 0.25 x1, right = x0 * h1 + x1 * h3.
    double worst = 0.0;
    for (int n = 0; n < total; ++n)
    {
        double ref[2] = { 0.25 * x[1][(size_t) n], 0.0 };
        for (int k = 0; k <= std::min (n, length - 1); ++k)
        {
            const double a = x[0][(size_t) (n - k)], b = x[1][(size_t) (n - k)];
            ref[0] += a * g.impulses[0][(size_t) k] + b * g.impulses[2][(size_t) k];
            ref[1] += a * g.impulses[1][(size_t) k] + b * g.impulses[3][(size_t) k];
        }
        for (int c = 0; c < 2; ++c)
            worst = std::max (worst, std::abs (ref[c] - (double) y[c][(size_t) n]));
    }
    EXPECT_LT (worst, 5e-5);
}
