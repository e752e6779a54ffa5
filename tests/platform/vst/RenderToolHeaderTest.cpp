// The render tool's input, as its header announces it: what a file holds is
// what is rendered. The length is read from the header's own bytes: no text
// inside a file (which libsndfile's log quotes) changes whether it is
// refused, and no amount of metadata before the audio hides a cut. The
// tool's words name the input as it was given and say what is so.
#include "RenderToolInputFixture.h"

#include <gtest/gtest.h>

using namespace rendertool;

namespace
{
// The four bytes of a 32-bit number, in either byte order.
std::string numberBytes (juce::uint32 value, bool bigEndian)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += (char) ((value >> (8 * (bigEndian ? 3 - i : i))) & 0xff);
    return bytes;
}

// The file's bytes with a chunk put before its audio chunk (id), and the
// container's size grown to hold it: little-endian sizes (RIFF) or
// big-endian ones (FORM).
std::string withChunkBefore (const std::string& file, const char* audioId, const char* id, const std::string& body, bool bigEndian)
{
    juce::MemoryOutputStream chunk;
    chunk.write (id, 4);
    bigEndian ? chunk.writeIntBigEndian ((int) body.size()) : chunk.writeInt ((int) body.size());
    chunk.write (body.data(), body.size());
    if (body.size() % 2 != 0)
        chunk.writeByte (0);

    auto bytes = file;
    bytes.insert (bytes.find (audioId, 12), static_cast<const char*> (chunk.getData()), chunk.getDataSize());
    bytes.replace (4, 4, numberBytes ((juce::uint32) (bytes.size() - 8), bigEndian));
    return bytes;
}

// A LIST chunk's body of INFO comments of the bytes' length in all.
std::string infoComments (size_t bytes)
{
    std::string info = "INFO";
    while (info.size() + 8 < bytes)
    {
        const auto text = std::string (std::min<size_t> (bytes - info.size() - 8, 1000), 'c');
        info += "ICMT" + numberBytes ((juce::uint32) text.size(), false) + text + (text.size() % 2 != 0 ? std::string (1, '\0') : "");
    }
    return info;
}

// An AU file as sox writes it, with an annotation of the bytes' length
// before its audio in place of sox's own.
std::string auWithAnnotation (const std::string& au, size_t bytes)
{
    const auto offset = (size_t) juce::ByteOrder::bigEndianInt (au.data() + 4);
    auto header = au.substr (0, 24);
    header.replace (4, 4, numberBytes ((juce::uint32) (24 + bytes), true));
    return header + std::string (bytes, 'a') + au.substr (offset);
}
} // namespace

TEST_F (RenderToolInput, NoTextInAFileChangesWhetherItIsRefusedAndNoMetadataHidesACut)
{
    // A comment that reads as libsndfile's own line on a header's size, in
    // valid files; and files that lost the end of their audio after a
    // comment before it, of a size that fills libsndfile's log and of one
    // that fills most of the header it reads (a CAF file only its last 1000
    // bytes: libsndfile takes one cut shorter for malformed).
    const std::string lookalike = "Recorded\ndata : 99999999 (should be 1000)";
    const auto imaWav = soxTone (folder, "-e ima-adpcm", "wav", false);
    const auto aiff = soxTone (folder, "-b 16", "aiff", false);
    const auto cut = [] (const std::string& bytes, size_t dropped = 4000) { return bytes.substr (0, bytes.size() - dropped); };

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        const char* type;
        const char* says; // nullptr: rendered as a file, and through a pipe without a note
    } cases[] = {
        { "IMA ADPCM WAV of libsndfile's whose comment reads as a size", libsndfileTone (folder, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, lookalike), "wav", nullptr },
        { "16-bit CAF of libsndfile's whose comment reads as a size",    libsndfileTone (folder, SF_FORMAT_CAF | SF_FORMAT_PCM_16, lookalike),    "caf", nullptr },
        { "IMA ADPCM WAV with 1900 bytes of comment, cut",  cut (withChunkBefore (imaWav, "data", "LIST", infoComments (1900), false)), "wav",
          "its header announces 12288 bytes of audio, the file holds " },
        { "IMA ADPCM WAV with 60000 bytes of comment, cut", cut (withChunkBefore (imaWav, "data", "LIST", infoComments (60000), false)), "wav",
          "its header announces 12288 bytes of audio, the file holds " },
        { "AIFF with 3000 bytes of annotation, cut",        cut (withChunkBefore (aiff, "SSND", "ANNO", std::string (3000, 'a'), true)), "aiff",
          "its header announces 48000 bytes of audio, the file holds " },
        { "AU with 3000 bytes of annotation, cut",          cut (auWithAnnotation (soxTone (folder, "-b 16", "au", false), 3000)), "au",
          "its header announces 48000 bytes of audio, the file holds " },
        { "CAF of libsndfile's with its comment, cut",      cut (libsndfileTone (folder, SF_FORMAT_CAF | SF_FORMAT_PCM_16, lookalike), 1000), "caf",
          "its header announces 48000 bytes of audio, the file holds " },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = renderBytes (c.bytes, Way::file, std::string ("in.") + c.type);
        if (c.says != nullptr)
        {
            EXPECT_EQ (file.exitCode, 1) << file.output;
            EXPECT_NE (file.output.find (std::string ("in.") + c.type + " is cut short: " + c.says), std::string::npos) << file.output;
            EXPECT_FALSE (file.written);
            continue;
        }

        EXPECT_EQ (file.exitCode, 0) << file.output;
        EXPECT_GE (file.frames(), 12000 + tailFrames);
        const auto piped = renderBytes (c.bytes, Way::pipe);
        EXPECT_EQ (piped.exitCode, 0) << piped.output;
        EXPECT_EQ (piped.output.find ("note:"), std::string::npos) << piped.output;
        EXPECT_TRUE (piped.samples == file.samples);
    }
}

namespace
{
// A WAV file's bytes: RIFF, its 'fmt ' chunk's body, the chunks between it
// and the data chunk, and the audio.
std::string wavOf (const std::string& fmt, const std::string& between, const std::string& audio)
{
    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt ((int) (4 + 8 + fmt.size() + between.size() + 8 + audio.size()));
    file.write ("WAVEfmt ", 8);
    file.writeInt ((int) fmt.size());
    file.write (fmt.data(), fmt.size());
    file.write (between.data(), between.size());
    file.write ("data", 4);
    file.writeInt ((int) audio.size());
    file.write (audio.data(), audio.size());
    return bytesOf (file.getMemoryBlock());
}

// The 'fmt ' chunk's body of stereo 32-bit floats at 48 kHz.
std::string floatFormat()
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort (3);
    fmt.writeShort (2);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * 8);
    fmt.writeShort (8);
    fmt.writeShort (32);
    return bytesOf (fmt.getMemoryBlock());
}

} // namespace

TEST_F (RenderToolInput, ItsWordsSayWhatIsSo)
{
    // A float WAV of no frames and no 'fact' chunk holds no audio; a header
    // libsndfile refuses within its first 64 KB (a PEAK chunk too short for
    // two channels, in a file of 100 KB) is not said to be longer; an RF64
    // stream whose length is not known (all ones) did not go on past it.
    const std::string badPeak = std::string ("PEAK") + std::string ("\x08\0\0\0", 4) + std::string (8, '\0');
    const std::string audio (100000, '\0');

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        Way way;
        int exitCode;
        const char* says;
        const char* saysNot;
    } cases[] = {
        { "a float WAV of no frames",        wavOf (floatFormat(), {}, {}),       Way::file, 1, "in.bin holds no audio",  "damaged" },
        { "a short PEAK chunk",              wavOf (floatFormat(), badPeak, audio), Way::file, 1, "in.bin as audio: libsndfile does not read its header: ", "64 KB" },
        { "RF64 of a length not known",      bytesOf (rf64MonoBytes (-1, 4800, 4800, 4800)),        Way::pipe, 0, "/dev/stdin: 0.2 s",      "note:" },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = renderBytes (c.bytes, c.way);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
        EXPECT_EQ (run.output.find (c.saysNot), std::string::npos) << run.output;
    }
}

namespace
{
// The GUID that follows the four letters of a W64 chunk's name.
const std::string w64Tail ("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

// The little-endian bytes of a 64-bit number.
std::string bytes64 (juce::uint64 value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += (char) ((value >> (8 * i)) & 0xff);
    return bytes;
}

// A W64 file of sox's with its sizes of the whole file and of its audio set
// to those given (all of them as written when 0).
std::string w64WithSizes (std::string w64, juce::uint64 riff, juce::uint64 data)
{
    const auto dataChunk = w64.find ("data" + w64Tail);
    if (riff != 0)
        w64.replace (16, 8, bytes64 (riff));
    if (data != 0)
        w64.replace (dataChunk + 16, 8, bytes64 (data));
    return w64;
}

// A CAF file of sox's with a 'free' chunk of the bytes given put after its
// 'desc' chunk, before its audio.
std::string cafWithFreeChunk (const std::string& caf, size_t bytes)
{
    std::string chunk = "free";
    for (int i = 7; i >= 0; --i)
        chunk += (char) (((juce::uint64) bytes >> (8 * i)) & 0xff);
    chunk += std::string (bytes, '\x7f');
    auto file = caf;
    file.insert (8 + 12 + 32, chunk);
    return file;
}
} // namespace

TEST_F (RenderToolInput, TheAudioIsReadWhereAndAsFarAsItsHeaderSays)
{
    // The audio a header places is what is rendered, from a file and from a
    // pipe alike: not a chunk after it that libsndfile reads on into, nor one
    // before it where libsndfile, whose header is shorter, finds it; not the
    // bytes after a FLAC file's frames (an ID3v1 tag); no more than the whole
    // blocks of a stream of ADPCM that ends in one; and sizes that writers
    // leave as "not known" in RF64 (0) and W64 (the largest signed number)
    // are read as not known.
    const auto w64 = soxTone (folder, "-b 16", "w64", false);
    const auto junkChunk = "junk" + w64Tail + bytes64 (24 + 4000) + std::string (4000, '\x7f');
    const auto flac = bytesOf (flacBytes (4800));
    const auto imaStream = soxTone (folder, "-e ima-adpcm", "wav", true);
    const auto msStream = soxTone (folder, "-e ms-adpcm", "wav", true);
    constexpr juce::uint64 mostSigned = 0x7fffffffffffffff;

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        int exitCode;
        juce::int64 frames; // of the input rendered; -1: not counted
        const char* says;
    } cases[] = {
        { "W64 with a chunk after its audio",        w64WithSizes (w64 + junkChunk, w64.size() + junkChunk.size(), 0), 0, 12000, nullptr },
        { "CAF with 60000 bytes before its audio",   cafWithFreeChunk (soxTone (folder, "-b 16", "caf", false), 60000), 1, -1,
          "as audio as its header says: its audio starts at byte " },
        { "FLAC followed by an ID3v1 tag",           flac + "TAG" + std::string (125, 'x'),           0, 4800,  nullptr },
        { "IMA ADPCM stream ending in a block",      imaStream.substr (0, imaStream.size() - 500),    0, 23 * 505, " ends in 12 bytes of a block cut short, which were not rendered" },
        { "MS ADPCM stream ending in a block",       msStream.substr (0, msStream.size() - 100),      0, -1,    " bytes of a block cut short, which were not rendered" },
        { "RF64 whose 'ds64' sizes are left 0",      bytesOf (rf64MonoBytes (0, 0, 0, 4800)),         0, 4800,  nullptr },
        { "W64 whose sizes are the most signed",     w64WithSizes (w64, mostSigned, mostSigned),      0, 12000, nullptr },
    };
    // clang-format on

    for (auto& c : cases)
        for (const Way way : { Way::file, Way::pipe })
        {
            SCOPED_TRACE (std::string (c.what) + (way == Way::file ? ", as a file" : ", through a pipe"));
            const auto run = renderBytes (c.bytes, way);
            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            if (c.frames >= 0)
            {
                EXPECT_EQ (run.frames(), c.frames + tailFrames) << run.output;
            }
            if (c.says != nullptr)
                EXPECT_NE (run.output.find (c.says), std::string::npos) << run.output;
            else
                EXPECT_EQ (run.output.find ("note:"), std::string::npos) << run.output;
        }
}

TEST_F (RenderToolInput, NamesTheInputAsItWasGivenInEveryMessage)
{
    // Each input given by a path that is not tidied (a "." in it), and so
    // named in each of the tool's words on it.
    const auto given = [this] (const char* name) { return pathOf (folder) + "/./" + name; };
    const auto wav = soxTone (folder, "-b 16", "wav", false);
    ASSERT_TRUE (folder.getChildFile ("text").replaceWithText ("no audio"));
    ASSERT_TRUE (folder.getChildFile ("empty").replaceWithText (""));
    ASSERT_TRUE (folder.getChildFile ("cut.wav").replaceWithData (wav.data(), wav.size() / 2));
    auto none = wav.substr (0, 44);
    none.replace (4, 4, std::string ("\x24\0\0\0", 4)); // a RIFF of its header alone
    none.replace (40, 4, std::string (4, '\0')); // no audio
    ASSERT_TRUE (folder.getChildFile ("none.wav").replaceWithData (none.data(), none.size()));
    ASSERT_TRUE (folder.getChildFile ("good.wav").replaceWithData (wav.data(), wav.size()));

    // clang-format off
    const struct
    {
        const char* name;
        int exitCode;
        const char* says; // after the name
    } cases[] = {
        { "missing.wav", 1, ": No such file or directory" },
        { "text",        1, " as audio: it is of no format libsndfile reads" },
        { "empty",       1, " is empty: it holds no audio" },
        { "cut.wav",     1, " is cut short: " },
        { "none.wav",    1, " holds no audio" },
        { "good.wav",    0, ": 0." }, // the summary
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), given (c.name) }));
        EXPECT_EQ (run.exitCode(), c.exitCode) << run.output;
        EXPECT_NE (run.output.find (given (c.name) + c.says), std::string::npos) << run.output;
    }

    // A stream's note.
    const auto fifo = folder.getChildFile ("in.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto half = wav.substr (0, wav.size() / 2);
    const auto run = runTool (toolCommand ({ "--bank", pathOf (bank), "--output", pathOf (output), given ("in.fifo") }), {},
                              [&] (pid_t) { feedFifo (fifo, half); });
    EXPECT_EQ (run.exitCode(), 0) << run.output;
    EXPECT_NE (run.output.find ("note: " + given ("in.fifo") + " ended early: "), std::string::npos) << run.output;
}

namespace
{
// The 'fmt ' chunk's body of PCM: channels of 16 bits at 48 kHz, in blocks
// of blockAlign bytes.
std::string pcmFormat (int channels, int blockAlign)
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort (1);
    fmt.writeShort ((short) channels);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * blockAlign);
    fmt.writeShort ((short) blockAlign);
    fmt.writeShort (16);
    return bytesOf (fmt.getMemoryBlock());
}

// The 'fmt ' chunk's body of stereo IMA ADPCM at 48 kHz in blocks of
// blockAlign bytes, of 1017 frames (as 1024 bytes hold).
std::string imaFormat (int blockAlign)
{
    juce::MemoryOutputStream fmt;
    fmt.writeShort (0x11);
    fmt.writeShort (2);
    fmt.writeInt (48000);
    fmt.writeInt (48330);
    fmt.writeShort ((short) blockAlign);
    fmt.writeShort (4);
    fmt.writeShort (2);
    fmt.writeShort (1017);
    return bytesOf (fmt.getMemoryBlock());
}

// A chunk of RIFF: its id, its size and its body, padded to an even length.
std::string riffChunk (const char* id, const std::string& body)
{
    return std::string (id, 4) + numberBytes ((juce::uint32) body.size(), false) + body + (body.size() % 2 != 0 ? std::string (1, '\0') : "");
}

// 12 KB of IMA ADPCM whose writer left its sizes open (RIFF and data of 0)
// and a 'fmt ' chunk of 2 bytes after the data chunk's header.
std::string openImaWithShortFormatAfterData()
{
    const auto head = "RIFF" + numberBytes (0, false) + "WAVE" + riffChunk ("fmt ", imaFormat (1024)) + "data" + numberBytes (0, false)
        + riffChunk ("fmt ", std::string ("\x01\x00", 2));
    std::string audio;
    for (size_t i = head.size(); i < 12 * 1024; ++i)
        audio += (char) (i * 37);
    return head + audio;
}

// A W64 file of sox's with a 'fmt ' chunk of mono before its audio, after
// its own of stereo.
std::string w64WithSecondFormat (const std::string& w64)
{
    auto file = w64;
    file.insert (file.find ("data" + w64Tail), "fmt " + w64Tail + bytes64 (24 + 16) + pcmFormat (1, 2));
    return file;
}

// An AIFF file of sox's whose 'COMM' chunk counts the frames given.
std::string aiffCounting (const std::string& aiff, juce::uint32 frames)
{
    auto file = aiff;
    file.replace (file.find ("COMM") + 10, 4, numberBytes (frames, true));
    return file;
}

// A W64 file of sox's with a chunk of its header alone put before its audio,
// whose size counts 20 of its 24 bytes (libsndfile takes it for 24).
std::string w64WithShortChunk (const std::string& w64)
{
    auto file = w64;
    file.insert (file.find ("data" + w64Tail), "junk" + w64Tail + bytes64 (20));
    return file;
}
} // namespace

TEST_F (RenderToolInput, AHeaderWhoseNumbersReadersReadOtherwiseOrThatIsDamagedIsRefused)
{
    // The audio libsndfile decodes is told by the first of a file's 'fmt '
    // chunks; where another disagrees, or libsndfile reads the numbers of
    // its own otherwise (frames of a size the block does not have, a block
    // of nothing), readers render other audio, and the file is refused, as
    // a file and through a pipe alike; so is an AIFF file whose frames,
    // counted in its header, are not those its audio chunk holds. So is a
    // W64 file with a chunk that counts less than its own header: libsndfile
    // writes one to a stream, with copies of its header before the audio and
    // after it.
    const std::string audio (19200, '\x11');

    // clang-format off
    const struct
    {
        const char* what;
        std::string bytes;
        const char* says; // after the input's name
    } cases[] = {
        { "IMA ADPCM of sizes left open, a short 'fmt ' after 'data'", openImaWithShortFormatAfterData(),
          " as audio: its header holds 'fmt ' chunks that disagree" },
        { "a mono 'fmt ' after the audio of a stereo one",  wavOf (pcmFormat (2, 4), {}, audio) + riffChunk ("fmt ", pcmFormat (1, 2)),
          " as audio: its header holds 'fmt ' chunks that disagree" },
        { "blocks of 0 bytes",                 wavOf (pcmFormat (2, 0), {}, audio), " as audio: its 'fmt ' chunk gives blocks of 0 bytes, libsndfile reads frames of 4" },
        { "blocks of 8 bytes for frames of 4", wavOf (pcmFormat (2, 8), {}, audio), " as audio: its 'fmt ' chunk gives blocks of 8 bytes, libsndfile reads frames of 4" },
        { "0 channels",                        wavOf (pcmFormat (0, 4), {}, audio), " as audio: libsndfile does not read its header: " },
        { "IMA ADPCM in blocks of 0 bytes",    wavOf (imaFormat (0), {}, audio),    " as audio: libsndfile does not read its header: " },
        { "sox's W64 stream of 16 bits",       soxTone (folder, "-b 16", "w64", true),
          " is damaged: its 'data' chunk at byte 80 gives a size of 23 bytes, less than its own header of 24 bytes" },
        { "sox's W64 stream of floats",        soxTone (folder, "-e floating-point -b 32", "w64", true),
          " is damaged: its 'data' chunk at byte 112 gives a size of 23 bytes, less than its own header of 24 bytes" },
        { "W64 with a chunk of 20 bytes",      w64WithShortChunk (soxTone (folder, "-b 16", "w64", false)),
          " is damaged: its 'junk' chunk at byte 80 gives a size of 20 bytes, less than its own header of 24 bytes" },
        { "W64 with a mono 'fmt ' after its stereo one", w64WithSecondFormat (soxTone (folder, "-b 16", "w64", false)),
          " as audio: its header holds 'fmt ' chunks that disagree" },
        { "AIFF counting more frames than it holds", aiffCounting (soxTone (folder, "-b 16", "aiff", false), 12001),
          " is damaged: its 'COMM' chunk counts 12001 frames and its 'SSND' chunk holds 12000, which readers take each their own way" },
        { "AIFF counting fewer frames than it holds", aiffCounting (soxTone (folder, "-b 16", "aiff", false), 100),
          " is damaged: its 'COMM' chunk counts 100 frames and its 'SSND' chunk holds 12000, which readers take each their own way" },
    };
    // clang-format on

    for (auto& c : cases)
        for (const Way way : { Way::file, Way::pipe })
        {
            SCOPED_TRACE (std::string (c.what) + (way == Way::file ? ", as a file" : ", through a pipe"));
            const auto run = renderBytes (c.bytes, way);
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_NE (run.output.find ((way == Way::file ? "in.bin" : "/dev/stdin") + std::string (c.says)), std::string::npos) << run.output;
            EXPECT_FALSE (run.written);
        }
}
