#include "DefaultBankSynth.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr double speedOfSound = 343.0;
constexpr double fs = DefaultBankSynth::sampleRate;

// The room presets: anechoic first, then rooms of growing size. Four, since
// the plug-in window has room for four preset buttons in a row.
struct RoomModel
{
    const char* name;
    double lx, ly, lz; // room size in metres; 0 = no room
    double distance; // listener to every loudspeaker, metres
    double rt60; // reverberation time, seconds
    double mixingTime; // where the modelled tail takes over from the image sources, seconds
    double lengthSeconds;
};

const RoomModel rooms[] = {
    { "Anechoic", 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0 },
    { "Small Room", 4.2, 3.6, 2.6, 1.4, 0.28, 0.035, 0.5 },
    { "Living Room", 6.0, 4.8, 2.7, 1.9, 0.45, 0.045, 0.8 },
    { "Hall", 22.0, 15.0, 9.0, 3.0, 1.5, 0.08, 2.0 },
};

// Loudspeakers L, R, C, Lfe, Ls, Rs, Lc, Rc; azimuth positive to the left.
const double azimuths[DefaultBankSynth::numSpeakers] = { 30.0, -30.0, 0.0, 0.0, 110.0, -110.0, 15.0, -15.0 };
constexpr int lfeSpeaker = 3;

// Deterministic noise: the same sequence on every platform and library.
struct Noise
{
    uint64_t state;
    explicit Noise (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }
};

void fft (std::vector<std::complex<double>>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * pi / (double) len * (inverse ? 1.0 : -1.0);
        const std::complex<double> wlen (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t j = 0; j < len / 2; ++j)
            {
                const auto u = a[i + j];
                const auto v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

size_t nextPowerOfTwo (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Second-order low-pass section (bilinear transform).
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    Biquad (double cutoff, double q)
    {
        const double k = std::tan (pi * cutoff / fs);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        b0 = k * k * norm;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - k / q + k * k) * norm;
    }
    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Fourth-order Butterworth low-pass for the LFE loudspeaker.
void lowPass120 (std::vector<double>& x)
{
    Biquad first (120.0, 0.5411961), second (120.0, 1.3065630);
    for (auto& v : x)
        v = second.process (first.process (v));
}

void onePoleLowPass (std::vector<double>& x, double cutoff)
{
    const double a = std::exp (-2.0 * pi * cutoff / fs);
    double y = 0.0;
    for (auto& v : x)
        v = y = (1.0 - a) * v + a * y;
}

struct Sofa
{
    MYSOFA_EASY* easy = nullptr;
    int length = 0;
    std::vector<double> equaliser; // linear-phase diffuse-field equaliser
    int equaliserDelay = 0;
    double diffuseEnergy = 0.0; // mean energy of one ear's equalised response over all directions
    ~Sofa()
    {
        if (easy != nullptr)
            mysofa_close (easy);
    }
};

std::vector<double> convolve (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> out (a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0.0)
            for (size_t j = 0; j < b.size(); ++j)
                out[i + j] += a[i] * b[j];
    return out;
}

// The measured responses carry the measuring loudspeaker and the ear canal;
// heard on headphones that sounds hard and thin. Dividing by the mean power
// spectrum over all directions (smoothed, limited to +-12 dB) takes out what
// all directions share and keeps what tells them apart.
void buildEqualiser (Sofa& sofa)
{
    const MYSOFA_HRTF* hrtf = sofa.easy->hrtf;
    const size_t n = 1024;
    std::vector<double> power (n / 2 + 1, 0.0);
    const size_t count = (size_t) hrtf->M * hrtf->R;

    for (size_t m = 0; m < count; ++m)
    {
        std::vector<std::complex<double>> spectrum (n);
        for (size_t i = 0; i < hrtf->N && i < n; ++i)
            spectrum[i] = hrtf->DataIR.values[m * hrtf->N + i];
        fft (spectrum, false);
        for (size_t k = 0; k <= n / 2; ++k)
            power[k] += std::norm (spectrum[k]) / (double) count;
    }

    // Third-octave smoothing.
    std::vector<double> smooth (power.size());
    for (size_t k = 0; k < power.size(); ++k)
    {
        const double lo = std::max (1.0, std::floor ((double) k / 1.122));
        const double hi = std::min ((double) n / 2, std::ceil ((double) k * 1.122));
        double sum = 0.0;
        int num = 0;
        for (size_t j = (size_t) lo; j <= (size_t) hi; ++j, ++num)
            sum += power[j];
        smooth[k] = sum / std::max (1, num);
    }

    // Reference level: the mean between 500 Hz and 2 kHz.
    double reference = 0.0;
    int refCount = 0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        const double f = (double) k * fs / (double) n;
        if (f >= 500.0 && f <= 2000.0)
        {
            reference += smooth[k];
            ++refCount;
        }
    }
    reference /= refCount;

    std::vector<std::complex<double>> response (n);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        double gain = std::sqrt (reference / std::max (smooth[k], 1e-12));
        gain = std::clamp (gain, 0.25, 4.0);
        response[k] = gain;
        if (k > 0 && k < n / 2)
            response[n - k] = gain;
    }
    fft (response, true);

    const int taps = 255;
    const int half = taps / 2;
    sofa.equaliser.assign (taps, 0.0);
    for (int i = 0; i < taps; ++i)
    {
        const int lag = i - half;
        const double window = 0.5 + 0.5 * std::cos (pi * lag / (half + 1));
        sofa.equaliser[(size_t) i] = response[(size_t) ((lag + (int) n) % (int) n)].real() / (double) n * window;
    }
    sofa.equaliserDelay = half;

    double energy = 0.0;
    for (size_t m = 0; m < count; ++m)
    {
        std::vector<double> ir (hrtf->N);
        for (size_t i = 0; i < hrtf->N; ++i)
            ir[i] = hrtf->DataIR.values[m * hrtf->N + i];
        for (double v : convolve (ir, sofa.equaliser))
            energy += v * v;
    }
    sofa.diffuseEnergy = energy / (double) count;
}

// Head response (both ears) for a direction given as a vector in head
// coordinates: x ahead, y to the left, z up.
void headResponse (Sofa& sofa, double x, double y, double z, std::vector<double>& left, std::vector<double>& right)
{
    const double norm = std::sqrt (x * x + y * y + z * z);
    const float scale = (float) (1.4 / std::max (norm, 1e-9)); // the measuring distance
    std::vector<float> l ((size_t) sofa.length), r ((size_t) sofa.length);
    float delayL = 0.0f, delayR = 0.0f;
    mysofa_getfilter_float (sofa.easy, (float) x * scale, (float) y * scale, (float) z * scale, l.data(), r.data(),
                            &delayL, &delayR);
    left.assign (l.begin(), l.end());
    right.assign (r.begin(), r.end());
}

void addAt (std::vector<double>& target, const std::vector<double>& source, double position, double gain)
{
    // Fractional delay by splitting between the two nearest samples.
    const long base = (long) std::floor (position);
    const double frac = position - (double) base;
    for (size_t i = 0; i < source.size(); ++i)
    {
        const long a = base + (long) i;
        if (a >= 0 && a < (long) target.size())
            target[(size_t) a] += source[i] * gain * (1.0 - frac);
        if (a + 1 >= 0 && a + 1 < (long) target.size())
            target[(size_t) a + 1] += source[i] * gain * frac;
    }
}

// One loudspeaker in one room: both ears' responses before equalisation.
void renderSpeaker (Sofa& sofa, const RoomModel& room, int speaker, size_t length, std::vector<double>& left,
                    std::vector<double>& right)
{
    left.assign (length, 0.0);
    right.assign (length, 0.0);
    const bool lfe = speaker == lfeSpeaker;
    const double az = azimuths[speaker] * pi / 180.0;
    std::vector<double> hl, hr;

    // Low frequencies reach both ears alike: the LFE loudspeaker is heard
    // through a plain unit response at the head responses' onset.
    auto respond = [&] (double x, double y, double z) {
        if (lfe)
        {
            hl.assign ((size_t) sofa.length, 0.0);
            hr = hl;
            hl[46] = hr[46] = 1.0;
        }
        else
        {
            headResponse (sofa, x, y, z, hl, hr);
        }
    };

    if (room.lx <= 0.0)
    {
        respond (std::cos (az), std::sin (az), 0.0);
        addAt (left, hl, 0.0, 1.0);
        addAt (right, hr, 0.0, 1.0);
        return;
    }

    // Listener slightly off the room's centre lines so the reflections of
    // the two sides do not arrive together.
    const double lis[3] = { room.lx * 0.45, room.ly * 0.5 + 0.13, 1.2 };
    const double src[3] = { lis[0] + room.distance * std::cos (az), lis[1] + room.distance * std::sin (az), 1.2 };
    const double size[3] = { room.lx, room.ly, room.lz };
    double axis[3]; // unit vector from the loudspeaker to the listener
    for (int d = 0; d < 3; ++d)
        axis[d] = (lis[d] - src[d]) / room.distance;

    // Sabine: the wall absorption that gives the reverberation time.
    const double volume = room.lx * room.ly * room.lz;
    const double surface = 2.0 * (room.lx * room.ly + room.lx * room.lz + room.ly * room.lz);
    const double alpha = std::min (0.9, 0.161 * volume / (surface * room.rt60));
    const double beta = std::sqrt (1.0 - alpha);

    const double maxDistance = speedOfSound * room.mixingTime + room.distance;
    const double directDelay = room.distance / speedOfSound * fs;
    const size_t earlyEnd = (size_t) (room.mixingTime * fs) + (size_t) sofa.length;
    std::vector<double> earlyL (earlyEnd + 2, 0.0), earlyR (earlyEnd + 2, 0.0);

    int order[3];
    for (int d = 0; d < 3; ++d)
        order[d] = (int) std::ceil (maxDistance / (2.0 * size[d])) + 1;

    for (int nx = -order[0]; nx <= order[0]; ++nx)
        for (int px = 0; px < 2; ++px)
            for (int ny = -order[1]; ny <= order[1]; ++ny)
                for (int py = 0; py < 2; ++py)
                    for (int nz = -order[2]; nz <= order[2]; ++nz)
                        for (int pz = 0; pz < 2; ++pz)
                        {
                            const int n[3] = { nx, ny, nz };
                            const int p[3] = { px, py, pz };
                            double v[3];
                            int reflections = 0;
                            for (int d = 0; d < 3; ++d)
                            {
                                v[d] = (1 - 2 * p[d]) * src[d] + 2.0 * n[d] * size[d] - lis[d];
                                reflections += std::abs (n[d] - p[d]) + std::abs (n[d]);
                            }
                            const double r = std::sqrt (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                            if (r > maxDistance)
                                continue;
                            // The loudspeaker faces the listener and radiates
                            // as a cardioid (directivity 3, as the tail assumes);
                            // each mirroring flips its axis with the room.
                            double facing = 0.0;
                            for (int d = 0; d < 3; ++d)
                                facing += (1 - 2 * p[d]) * axis[d] * (-v[d] / r);
                            const double directivity = 0.5 + 0.5 * facing;
                            const double gain = std::pow (beta, reflections) * directivity * room.distance / r;
                            respond (v[0], v[1], v[2]);
                            if (reflections > 0)
                            {
                                // Every wall takes more of the highs than of the lows.
                                const double cutoff = 16000.0 / (1.0 + 0.35 * reflections);
                                onePoleLowPass (hl, cutoff);
                                onePoleLowPass (hr, cutoff);
                            }
                            const double position = r / speedOfSound * fs - directDelay;
                            addAt (earlyL, hl, position, gain);
                            addAt (earlyR, hr, position, gain);
                        }

    // Late tail: the reverberant energy of a diffuse field relative to the
    // direct sound (16 pi d^2 / (Q R), loudspeaker directivity Q = 3), of
    // which what arrives after the mixing time decays as the room does.
    const double roomConstant = surface * alpha / (1.0 - alpha);
    const double reverbRatio = 16.0 * pi * room.distance * room.distance / (3.0 * roomConstant);
    const double earEnergy = lfe ? 1.0 : sofa.diffuseEnergy;
    const double tailEnergy = reverbRatio * earEnergy * std::exp (-13.8155 * room.mixingTime / room.rt60);

    const size_t tailStart = (size_t) (room.mixingTime * fs);
    const size_t fade = (size_t) (0.01 * fs);
    for (int ear = 0; ear < 2; ++ear)
    {
        // Independent noise for each room, loudspeaker and ear: the ears hear
        // an uncorrelated diffuse field.
        Noise noise ((uint64_t) (&room - rooms) * 1000 + (uint64_t) speaker * 10 + (uint64_t) ear + 1);
        std::vector<double> low (length), high (length);
        for (size_t i = 0; i < length; ++i)
            low[i] = noise.next();
        high = low;
        onePoleLowPass (low, 2500.0);
        for (size_t i = 0; i < length; ++i)
            high[i] -= low[i];
        onePoleLowPass (high, 9000.0);

        std::vector<double> tail (length, 0.0);
        double energy = 0.0;
        for (size_t i = tailStart > fade ? tailStart - fade : 0; i < length; ++i)
        {
            const double t = ((double) i - (double) tailStart) / fs;
            // Highs die away faster than lows, as walls and air absorb them more.
            double v = low[i] * std::exp (-6.9078 * t / room.rt60) + high[i] * std::exp (-6.9078 * t / (0.6 * room.rt60));
            if (i < tailStart)
                v *= 0.5 - 0.5 * std::cos (pi * (double) (i + fade - tailStart) / (double) fade);
            tail[i] = v;
            if (i >= tailStart)
                energy += v * v;
        }
        const double scale = std::sqrt (tailEnergy / std::max (energy, 1e-30));
        auto& out = ear == 0 ? left : right;
        const auto& early = ear == 0 ? earlyL : earlyR;

        // The image sources fade out over the same span the tail fades in.
        for (size_t i = 0; i < length; ++i)
        {
            double e = i < early.size() ? early[i] : 0.0;
            if (i >= tailStart)
                e *= i < tailStart + fade ? 0.5 + 0.5 * std::cos (pi * (double) (i - tailStart) / (double) fade) : 0.0;
            out[i] = e + tail[i] * scale;
        }
    }

    // End without a step.
    const size_t endFade = length / 20;
    for (size_t i = 0; i < endFade; ++i)
    {
        const double g = 0.5 - 0.5 * std::cos (pi * (double) i / (double) endFade);
        left[length - 1 - i] *= g;
        right[length - 1 - i] *= g;
    }
}

double peakMagnitude (const std::vector<double>& x)
{
    std::vector<std::complex<double>> spectrum (nextPowerOfTwo (x.size() * 2));
    std::copy (x.begin(), x.end(), spectrum.begin());
    fft (spectrum, false);
    double peak = 0.0;
    for (size_t k = 0; k <= spectrum.size() / 2; ++k)
        peak = std::max (peak, std::abs (spectrum[k]));
    return peak;
}

} // namespace

int DefaultBankSynth::speakerType (int speaker)
{
    return speaker + 1; // L, R, C, Lfe, Ls, Rs, Lc, Rc are types 1 to 8
}

double DefaultBankSynth::speakerAzimuth (int speaker)
{
    return azimuths[speaker];
}

std::vector<DefaultBankSynth::Preset> DefaultBankSynth::synthesise (const std::string& sofaPath, std::string& error)
{
    Sofa sofa;
    int err = 0;
    sofa.easy = mysofa_open_no_norm (sofaPath.c_str(), (float) fs, &sofa.length, &err);
    if (sofa.easy == nullptr || err != MYSOFA_OK)
    {
        error = "cannot read the head responses in " + sofaPath + " (libmysofa error " + std::to_string (err) + ")";
        return {};
    }
    if (sofa.easy->hrtf->DataSamplingRate.values[0] != fs || sofa.length < 64)
    {
        error = "the head responses in " + sofaPath + " are not at 44100 Hz";
        return {};
    }
    buildEqualiser (sofa);

    std::vector<Preset> presets;
    std::vector<std::vector<std::vector<double>>> raw;

    for (const auto& room : rooms)
    {
        const size_t length = room.lx <= 0.0 ? 1024 : (size_t) (room.lengthSeconds * fs);
        std::vector<std::vector<double>> impulses;
        for (int speaker = 0; speaker < numSpeakers; ++speaker)
        {
            std::vector<double> left, right;
            renderSpeaker (sofa, room, speaker, length - (size_t) sofa.equaliser.size() + 1, left, right);
            for (auto* ear : { &left, &right })
            {
                auto eq = convolve (*ear, sofa.equaliser);
                if (speaker == lfeSpeaker)
                {
                    // The unit response needs no equalising: undo it, keep the delay.
                    eq.assign (ear->size() + sofa.equaliser.size() - 1, 0.0);
                    for (size_t i = 0; i < ear->size(); ++i)
                        eq[i + (size_t) sofa.equaliserDelay] = (*ear)[i];
                    lowPass120 (eq);
                }
                eq.resize (length, 0.0);
                impulses.push_back (std::move (eq));
            }
        }
        raw.push_back (std::move (impulses));
    }

    // Equal loudness across presets: the centre loudspeaker carries the same
    // energy to both ears in every room as it does without one.
    auto centreEnergy = [] (const std::vector<std::vector<double>>& impulses) {
        double e = 0.0;
        for (int ear = 0; ear < 2; ++ear)
            for (double v : impulses[(size_t) (2 * 2 + ear)])
                e += v * v;
        return e;
    };
    const double reference = centreEnergy (raw.front());
    std::vector<double> presetGain;
    double loudest = 0.0;
    for (const auto& impulses : raw)
    {
        presetGain.push_back (std::sqrt (reference / centreEnergy (impulses)));
        for (size_t k = 0; k < impulses.size(); ++k)
            if (k / 2 != (size_t) lfeSpeaker)
                loudest = std::max (loudest, peakMagnitude (impulses[k]) * presetGain.back());
    }

    // A full-scale signal on one loudspeaker drives an ear to full scale at
    // most, at the frequency where its response peaks.
    const double overall = 1.0 / loudest;

    for (size_t p = 0; p < raw.size(); ++p)
    {
        // Room modes pile up below 120 Hz: keep the LFE loudspeaker's
        // strongest mode under the same limit.
        const double lfePeak = std::max (peakMagnitude (raw[p][2 * lfeSpeaker]), peakMagnitude (raw[p][2 * lfeSpeaker + 1]))
            * presetGain[p] * overall;
        if (lfePeak > 1.0)
            for (int ear = 0; ear < 2; ++ear)
                for (auto& v : raw[p][(size_t) (2 * lfeSpeaker + ear)])
                    v /= lfePeak;
    }

    for (size_t p = 0; p < raw.size(); ++p)
    {
        Preset preset;
        preset.name = rooms[p].name;
        for (const auto& ir : raw[p])
        {
            std::vector<float> out (ir.size());
            for (size_t i = 0; i < ir.size(); ++i)
                out[i] = (float) (ir[i] * presetGain[p] * overall);
            preset.impulses.push_back (std::move (out));
        }
        presets.push_back (std::move (preset));
    }
    return presets;
}
