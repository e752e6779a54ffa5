#pragma once

#include <cstdint>
#include <memory>

namespace SCONVOLUTION
{

class MemoryManager;

// The engine's FFT: an unscaled, table-driven split-radix transform of
// 2^k single-precision complex values, with real-block and paired real-block
// forms and stepped forms that spread one transform over a fixed number of
// calls.
//
// Layouts of an n-float buffer (N = n/2):
//  - time block: sample k at float 2k; odd floats are imaginary parts
//    (toSpectrum needs them 0, the pair forms ignore them on input);
//  - packed spectrum: bins 0..N/2 in N/8 + 1 blocks of eight floats, block b
//    holding the real parts of bins 4b..4b+3 then their imaginary parts;
//    the last block's bins N/2+1..N/2+3 mean nothing; floats from n/2 + 8
//    on are scratch.
// Time block to spectrum uses the negative exponent, spectrum to time block
// the positive one; neither scales, so a round trip multiplies by N.
class SplitRadixFFT
{
public:
    // A transform object for `size` floats (a power of two, 128..32768 for
    // the object's methods), with its work area and table allocated unbuilt.
    SplitRadixFFT (int32_t flags, int32_t size);

    // Releases the tables and deletes the manager.
    ~SplitRadixFFT();

    SplitRadixFFT (const SplitRadixFFT&) = delete;
    SplitRadixFFT& operator= (const SplitRadixFFT&) = delete;

    // Allocates the work area ("Workarea, Singles: n") and the table
    // ("Sintable, Singles: n"), n 32-bit words each, both unbuilt.
    void allocateTables();

    // True when both tables were had; without them the object must not
    // transform.
    bool hasTables() const { return workArea != nullptr && table != nullptr; }

    // Releases both tables; the manager stays.
    void releaseTables();

    // Time block to packed spectrum, in place.
    void toSpectrum (float* data);
    // Packed spectrum to time block times N, in place.
    void fromSpectrum (float* data);
    // Two time blocks to two packed spectra through one complex transform.
    void toSpectrumPair (float* a, float* b);
    // Two packed spectra to two time blocks times N (even floats of a and b).
    void fromSpectrumPair (float* a, float* b);

    int32_t getSize() const { return size; }
    int32_t getFlags() const { return flags; }
    // The manager holding the tables (for the owner's memory report).
    MemoryManager* getMemoryManager() const { return manager.get(); }

    // ---- real and pair transforms on explicit tables ----

    // sign -1: time block to packed spectrum; sign +1: packed spectrum to
    // time block times N.
    static void realTransform (int32_t n, int32_t sign, float* data, int32_t* workArea, float* table);
    // a holds Z = X + iY (full, interleaved): X goes to a's bins 0..N/2 and
    // Y to b's bins 0..N/2.
    static void splitPairSpectra (int32_t n, float* a, float* b);
    // a and b hold full spectra X and Y: a receives Z = X + iY.
    static void combinePairSpectra (int32_t n, float* a, float* b);
    // Interleaved bins 0..N/2+3 to packed blocks; floats from n/2 + 8 untouched.
    static void reorderToBlocks (float* data, int32_t n);
    // Packed spectrum of a real block to its full interleaved spectrum.
    static void reorderFromBlocks (float* data, int32_t n);

    // ---- stepped transforms (n >= 1024) ----

    // Number of steps S of a stepped transform of n floats; writes the leaf
    // count that every step of it must be given.
    static int32_t stepCount (int32_t n, int32_t& leafCount);
    // Step `step` (0 <= step < S) of realTransform(n, sign < 0 ? -1 : +1).
    // Call steps 0..S-1 in order on untouched data; the result equals the
    // whole transform bit for bit.
    static void steppedTransform (int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* data,
                                  int32_t* workArea, float* table);
    // Step `step` of the pair transform (toSpectrumPair for sign < 0,
    // fromSpectrumPair otherwise).
    static void steppedTransformPair (int32_t step, int32_t leafCount, int32_t n, int32_t sign, float* a,
                                      float* b, int32_t* workArea, float* table);

    // ---- vector paths ----

    // Allows (the default) or forbids the 256-bit AVX forms of the splits
    // and kernels on processors that have AVX. Both paths give identical
    // results bit for bit; forbidding serves tests and comparisons. Call it
    // only while no transform runs.
    static void setWideVectorsAllowed (bool allowed);
    // Whether the transforms currently use the 256-bit forms.
    static bool usesWideVectors();

    // ---- complex transform and its stage units ----

    // In-place unscaled DFT of n floats (n/2 complex values, interleaved).
    // sign >= 0: X[k] = sum x[j] e^{+2 pi i jk/N}; sign < 0: e^{-2 pi i jk/N}.
    // Builds the table first when 4 * workArea[0] < n. n below 4 leaves data.
    static void complexTransform (int32_t n, int32_t sign, float* data, int32_t* workArea, float* table);
    // Builds the cosine/sine table for nw entries and the bit-reversal seeds.
    static void buildTable (int32_t nw, int32_t* workArea, float* table);
    // Writes the bit-reversal seeds from work-area entry 2 on.
    static void buildBitReversal (int32_t nw, int32_t* workArea);
    // Kind-1 split of the whole array (conjugating its input when sign < 0).
    static void firstStage (int32_t n, int32_t sign, float* data, const float* table, int32_t nw);
    // Kind-1 split of the block of m floats at `block`.
    static void splitKind1 (int32_t m, float* block, const float* table, int32_t nw);
    // Kind-2 split of the block of m floats at `block`.
    static void splitKind2 (int32_t m, float* block, const float* table, int32_t nw);
    // Completes a block of m = 512 or 256 floats of the given kind whose own
    // split is done.
    static void leaf (int32_t m, int32_t kind, float* block, const float* table, int32_t nw);
    // The splits that precede the leaf of tree unit k (block of m floats
    // ending at float j); returns that leaf's kind.
    static int32_t treeSplits (int32_t m, int32_t j, int32_t k, float* data, const float* table, int32_t nw);
    // Tree units first..last, in increasing order, of a transform of n floats
    // with leaves of m floats: for each, treeSplits and then the leaf, as the
    // tree walk does them (the leaves share their twiddles). Does nothing
    // when first > last.
    static void treeUnits (int32_t n, int32_t m, int32_t first, int32_t last, float* data, const float* table,
                           int32_t nw);
    // Final bit-reversal permutation (conjugating every value when sign < 0).
    static void bitReverse (int32_t n, int32_t sign, const int32_t* workArea, float* data);

private:
    std::unique_ptr<MemoryManager> manager;
    int32_t flags;
    int32_t size;
    int32_t* workArea = nullptr;
    float* table = nullptr;
};

} // namespace SCONVOLUTION
