// Sound output: wave files as Python's wave module writes them decode to the samples
// written, damaged files are refused with a reason, and beeps, wave files and speech
// all reach the one sound output (recorded here; a machine without a device is quiet).

#include "platform/core/Files.h"
#include "platform/core/Sound.h"
#include "platform/core/Speech.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace platform;

namespace
{
// A failed read is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a
// function that returns a value; the caller goes on with whatever was read.
std::string Bytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(ReadFileWhole(path, bytes)) << path;
    return bytes;
}

// A little-endian RIFF file from its chunks.
std::string Riff(const std::string& chunks)
{
    std::string out = "RIFF";
    // The RIFF size counts "WAVE" and the chunks, but not "RIFF" or the size field itself. One
    // data chunk holding "ab" is 10 bytes, so the size is 14 and the file 22 bytes.
    const uint32_t n = static_cast<uint32_t>(4 + chunks.size());
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(n >> (8 * i));
    return out + "WAVE" + chunks;
}
// The length is given apart from the body so that a header can claim more or less than follows it.
// No padding is added: a caller with an odd length puts the pad byte into the body.
std::string Chunk(const std::string& id, const std::string& body, uint32_t length)
{
    std::string out = id;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(length >> (8 * i));
    return out + body;
}
std::string Chunk(const std::string& id, const std::string& body)
{
    return Chunk(id, body, static_cast<uint32_t>(body.size()));
}
// Builds the 16-byte format body, low byte first.
std::string Format(int format, int channels, int rate, int bits)
{
    std::string f;
    auto put = [&](uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            f += static_cast<char>(v >> (8 * i));
    };
    put(format, 2);
    put(channels, 2);
    put(rate, 4);
    // Bytes per second, then bytes per frame: 8000 Hz mono at 16 bits gives 16000 and 2.
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    return f;
}
} // namespace

TEST(Sound, DecodesWhatPythonsWaveModuleWrites)
{
    testing_support::TempFolder dir;
    struct Case
    {
        int width, channels, rate;
    };
    for (const Case c : {Case{2, 1, 22050}, Case{1, 2, 8000}, Case{3, 2, 44100}})
    {
        const std::string path = dir.File("w" + std::to_string(c.width) + ".wav");
        // Frame i, channel k holds (i * 37 + k * 1000) % 30000 - 15000 in 16-bit terms.
        const std::string script =
            "import wave,struct,sys\n"
            "w=wave.open(sys.argv[1],'wb');w.setnchannels(" + std::to_string(c.channels) +
            ");w.setsampwidth(" + std::to_string(c.width) + ");w.setframerate(" + std::to_string(c.rate) +
            ")\n"
            "out=b''\n"
            "for i in range(500):\n"
            "  for k in range(" + std::to_string(c.channels) + "):\n"
            "    v=(i*37+k*1000)%30000-15000\n"
            "    if " + std::to_string(c.width) + "==1: out+=struct.pack('<B',(v>>8)+128)\n"
            "    elif " + std::to_string(c.width) + "==2: out+=struct.pack('<h',v)\n"
            "    else: out+=struct.pack('<i',v*256)[0:3]\n"
            "w.writeframes(out);w.close()\n";
        // The temporary stream closes at the end of this statement, so the script is wholly on
        // disk before Python runs it.
        std::ofstream(dir.File("make.py")) << script;
        ASSERT_EQ(std::system(("python3 " + dir.File("make.py") + " " + path).c_str()), 0);
        SoundSamples s;
        std::string error;
        ASSERT_TRUE(DecodeWave(Bytes(path), s, &error)) << error;
        EXPECT_EQ(s.Rate, c.rate);
        EXPECT_EQ(s.Channels, c.channels);
        // Counts samples, not frames: stereo gives 1000. It must hold before the loop below
        // indexes the vector.
        ASSERT_EQ(s.Samples.size(), 500u * c.channels);
        for (int i = 0; i < 500; ++i)
            for (int k = 0; k < c.channels; ++k)
            {
                const int v = (i * 37 + k * 1000) % 30000 - 15000;
                // One-byte files lose the low byte: -15000 >> 8 is -59, stored as 69, and comes
                // back as -15104. Three-byte files hold v * 256, whose lowest byte is zero, so v
                // returns exactly.
                EXPECT_EQ(s.Samples[i * c.channels + k], c.width == 1 ? (v >> 8) << 8 : v) << c.width << " " << i;
            }
    }
}

TEST(Sound, RefusesDamagedFilesWithAReason)
{
    const std::string fmt16 = Chunk("fmt ", Format(1, 1, 8000, 16));
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* reason; // null: decodes
        size_t samples;
    };
    // The rate and bit-size rows have no data chunk, yet expect the format's own reason, so the
    // format must be judged before missing data is reported. The huge chunk's claimed length
    // swallows the format behind it. In "cut data", five bytes at two per frame give two samples
    // and the fifth is dropped. In the padded row the length is 1 but two bytes follow; without
    // skipping the pad, the next chunk would be sought one byte early.
    const Case cases[] = {
        {"text", "hello, not a sound", "not a RIFF WAVE file", 0},
        {"float", Riff(Chunk("fmt ", Format(3, 1, 8000, 32)) + Chunk("data", "abcd")), "the samples are not PCM", 0},
        {"no channels", Riff(Chunk("fmt ", Format(1, 0, 8000, 16)) + Chunk("data", "ab")),
         "the channel count is not 1 to 8", 0},
        {"rate 0", Riff(Chunk("fmt ", Format(1, 1, 0, 16))), "the sample rate is out of range", 0},
        {"12 bits", Riff(Chunk("fmt ", Format(1, 1, 8000, 12))), "the sample size is not 8, 16, 24 or 32 bits", 0},
        {"data first", Riff(Chunk("data", "abcd") + fmt16), "the data comes before the format", 0},
        {"short format", Riff(Chunk("fmt ", "abc", 16)), "the format chunk is short", 0},
        {"no data", Riff(fmt16), "the file holds no data chunk", 0},
        {"huge chunk", Riff(Chunk("LIST", "x", 0xFFFFFFF0u) + fmt16), "the file holds no format chunk", 0},
        // A data chunk that claims more than the file holds keeps its whole frames.
        {"cut data", Riff(fmt16 + Chunk("data", "abcde", 1000)), nullptr, 2},
        {"odd chunk padded", Riff(Chunk("junk", std::string("x\0", 2), 1) + fmt16 + Chunk("data", "ab")), nullptr, 1},
    };
    for (const Case& c : cases)
    {
        SoundSamples s;
        std::string error;
        EXPECT_EQ(DecodeWave(c.bytes, s, &error), c.reason == nullptr) << c.name;
        // The whole text is compared, so rewording a reason in the decoder means changing its row
        // here.
        if (c.reason)
            EXPECT_EQ(error, c.reason) << c.name;
        else
            EXPECT_EQ(s.Samples.size(), c.samples) << c.name;
    }
}

TEST(Sound, BeepsWavesAndSpeechReachTheOneOutput)
{
    testing_support::TempFolder dir;
    InstallSystemSound();
    {
        // The recorder lives only in this block, so that the beep after it goes to the device.
        SoundRecorder recorder;
        Beep(BeepKind::Question);
        Beep(BeepKind::Error);
        const std::string path = dir.File("click.wav");
        // Four bytes of 16-bit mono make the two samples expected below.
        std::ofstream(path, std::ios::binary) << Riff(Chunk("fmt ", Format(1, 1, 11025, 16)) + Chunk("data", "abcd"));
        std::string error;
        EXPECT_TRUE(PlayWave(path, &error)) << error;
        EXPECT_FALSE(PlayWave(dir.File("missing.wav"), &error));
        EXPECT_FALSE(error.empty());
        Speak("go");
        // Speech is made on a worker thread; without this wait the fourth recording might not be
        // there yet.
        WaitForSpeech();
        const auto played = recorder.Played();
        // Two beeps, the click and the word, in the order they were asked for; the missing file
        // must add nothing.
        ASSERT_EQ(played.size(), 4u);
        EXPECT_EQ(played[0].Rate, 22050);
        EXPECT_GT(played[1].Samples.size(), played[0].Samples.size()) << "the error beep is the longer";
        EXPECT_NE(played[0].Samples, BeepSound(BeepKind::Error).Samples);
        EXPECT_EQ(played[2].Rate, 11025);
        EXPECT_EQ(played[2].Samples.size(), 2u);
        EXPECT_GT(played[3].Samples.size(), 1000u) << "the spoken word";
    }
    // On the device itself (none here is quiet): the worker plays and is done.
    PlaySamples(BeepSound(BeepKind::Plain));
    // Playing must end before the output is reset below.
    WaitForSound();
    // These settings outlast the test, so they are reset for whatever test runs next in the same
    // process.
    SetBeepHandler(nullptr);
    SetSpeechSink(nullptr);
    SetSoundOutput(nullptr);
}
