/*
 * Turns WAVE files into 16-bit samples, synthesises the beeps and the key click, and hands sounds
 * to replaceable outputs. PlayWave reads a file, decodes it with DecodeWave and passes the result
 * to PlaySamples, which calls the installed SoundOutput. Beep is a separate path: it gives the
 * handler only the kind and does not call BeepSound itself. The two recorders take the place of
 * the output or the beep handler for their lifetime and keep what arrives.
 */
#include "platform/core/Sound.h"

#include "platform/core/Files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform
{
namespace
{
// Guards both g_Handler and g_Output, and is not held while either is called.
std::mutex g_SoundHandlerLock;
BeepHandler g_Handler;
SoundOutput g_Output;

// Built byte by byte, so neither the alignment of p nor the host's byte order matters.
uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Returns false so that a caller can set the reason and leave in one statement; error may be null.
bool Fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return false;
}
} // namespace

// Walks the chunks until the first "data" chunk that follows a valid "fmt " chunk. `out` is
// written only there, so a rejected file leaves it unchanged.
bool DecodeWave(std::string_view bytes, SoundSamples& out, std::string* error)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // The header is "RIFF", a four-byte size and "WAVE". The size is not compared with the real
    // one; the bytes present set the limit.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    int channels = 0, rate = 0, bits = 0;
    bool haveFormat = false;
    size_t at = 12;
    // `at` stays within size, and eight more bytes are present for the chunk's name and length, so
    // `left` cannot wrap below zero.
    while (at + 8 <= size)
    {
        const unsigned char* chunk = data + at;
        const size_t length = Le32(chunk + 4);
        const size_t left = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // The fields read below end at byte 16 of the chunk's body (chunk + 24), hence the
            // minimum.
            if (length < 16 || length > left) return Fail(error, "the format chunk is short");
            unsigned format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            // The cap keeps the value within int before the cast; anything that large is then
            // refused by the range check.
            rate = static_cast<int>(std::min<uint32_t>(Le32(chunk + 12), 1u << 30));
            bits = Le16(chunk + 22);
            // The extensible format names its sample format in its sub-format's first word.
            if (format == 0xFFFE && length >= 26) format = Le16(chunk + 8 + 24);
            if (format != 1) return Fail(error, "the samples are not PCM");
            if (channels < 1 || channels > 8) return Fail(error, "the channel count is not 1 to 8");
            if (rate < 1000 || rate > 384000) return Fail(error, "the sample rate is out of range");
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(error, "the sample size is not 8, 16, 24 or 32 bits");
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat) return Fail(error, "the data comes before the format");
            // The format checks guarantee at least one byte per sample and one channel, so the
            // division by frame is never by zero. Example: 16-bit stereo has frames of 4 bytes; if
            // the chunk claims 1000 bytes and 410 are left, that gives 102 frames, 204 samples,
            // and the last 2 bytes are dropped.
            const size_t bytesPer = static_cast<size_t>(bits / 8);
            const size_t frame = bytesPer * static_cast<size_t>(channels);
            const size_t frames = std::min(length, left) / frame; // a cut file keeps what is there
            out.Rate = rate;
            out.Channels = channels;
            out.Samples.resize(frames * static_cast<size_t>(channels));
            const unsigned char* p = chunk + 8;
            for (size_t i = 0; i < out.Samples.size(); ++i, p += bytesPer)
            {
                // The top 16 bits of each sample; 8-bit samples are unsigned.
                int v;
                // For 8 bits, 128 is silence: 0 becomes -32768 and 255 becomes 32512. Wider
                // samples are little-endian, so their top two bytes are the last two; a 24-bit
                // sample is read from p + 1.
                if (bits == 8)
                    v = (int(p[0]) - 128) << 8;
                else
                    v = static_cast<int16_t>(Le16(p + bytesPer - 2));
                out.Samples[i] = static_cast<int16_t>(v);
            }
            return true;
        }
        // Chunks are padded to an even length.
        const size_t next = 8 + length + (length & 1);
        // Compared with what remains, so `at` never passes the end. An odd length of 5 gives a
        // step of 8 + 5 + 1 = 14.
        if (next > size - at) break;
        at += next;
    }
    return Fail(error, haveFormat ? "the file holds no data chunk" : "the file holds no format chunk");
}

bool PlayWave(const std::string& path, std::string* error)
{
    std::string bytes, why;
    if (!ReadFileWhole(path, bytes, &why)) return Fail(error, why.empty() ? "the file cannot be read" : why.c_str());
    SoundSamples samples;
    // DecodeWave has already set the error.
    if (!DecodeWave(bytes, samples, error)) return false;
    PlaySamples(std::move(samples));
    return true;
}

void PlaySamples(SoundSamples samples)
{
    SoundOutput output;
    {
        std::lock_guard lock(g_SoundHandlerLock);
        output = g_Output;
    }
    // Called outside the lock, so an output may itself play or install something. With none
    // installed the samples are dropped, and PlayWave still returns true.
    if (output) output(std::move(samples));
}

SoundOutput SetSoundOutput(SoundOutput output)
{
    std::lock_guard lock(g_SoundHandlerLock);
    // The old output ends up in the parameter and is returned, so the caller can put it back
    // later.
    std::swap(g_Output, output);
    return output;
}

SoundSamples BeepSound(BeepKind kind)
{
    // Pitch and length per kind: the error low and long, the question high.
    double hz = 880.0, seconds = 0.12;
    switch (kind)
    {
    case BeepKind::Plain:
    case BeepKind::Default:
        break;
    case BeepKind::Error:
        hz = 330.0;
        seconds = 0.3;
        break;
    case BeepKind::Question:
        hz = 1320.0;
        break;
    case BeepKind::Warning:
        hz = 660.0;
        seconds = 0.2;
        break;
    case BeepKind::Information:
        hz = 990.0;
        break;
    }
    SoundSamples s;
    s.Rate = 22050;
    s.Channels = 1;
    // At 22050 samples a second, 0.12 s gives 2646 samples and the error's 0.3 s gives 6615.
    const int n = static_cast<int>(s.Rate * seconds);
    s.Samples.resize(static_cast<size_t>(n));
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i)
    {
        // A short fade at both ends keeps the burst from clicking.
        const double fade = std::min({1.0, i / 200.0, (n - i) / 200.0});
        // The fade takes 200 samples, about 9 ms: it is 0 at i = 0, 0.5 at i = 100 and 1 from i =
        // 200 until the mirrored fall. The peak of 12000 fits in 16 bits.
        s.Samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(12000.0 * fade * std::sin(2.0 * pi * hz * i / s.Rate)));
    }
    return s;
}

const SoundSamples& KeyClickSound()
{
    // Built once, on the first call; the returned reference stays valid for later calls.
    static const SoundSamples click = []
    {
        // 6 ms of a 3 kHz tone falling away fast: heard as a tick, not a beep.
        SoundSamples s;
        s.Rate = 22050;
        s.Channels = 1;
        // Integer arithmetic: 132300 / 1000 gives 132 samples.
        const int n = s.Rate * 6 / 1000;
        s.Samples.resize(static_cast<size_t>(n));
        const double pi = 3.14159265358979323846;
        // The level falls to about 37% every 20 samples. At the last one, i = 131, the envelope is
        // near 20 of 14000, so no separate fade-out is needed.
        for (int i = 0; i < n; ++i)
            s.Samples[static_cast<size_t>(i)] = static_cast<int16_t>(
                std::lround(14000.0 * std::exp(-i / 20.0) * std::sin(2.0 * pi * 3000.0 * i / s.Rate)));
        return s;
    }();
    return click;
}

SoundRecorder::SoundRecorder()
{
    // The previous output is kept but not called, so nothing is heard through it while recording.
    // The lambda captures `this`, so the recorder must outlive its installation.
    m_Previous = SetSoundOutput(
        [this](SoundSamples samples)
        {
            std::lock_guard lock(m_Lock);
            m_Played.push_back(std::move(samples));
        });
}

SoundRecorder::~SoundRecorder()
{
    // Restores the output found at construction; nested recorders must end in reverse order.
    SetSoundOutput(std::move(m_Previous));
}

std::vector<SoundSamples> SoundRecorder::Played() const
{
    std::lock_guard lock(m_Lock);
    return m_Played;
}

void Beep(BeepKind kind)
{
    BeepHandler handler;
    {
        std::lock_guard lock(g_SoundHandlerLock);
        handler = g_Handler;
    }
    // Called outside the lock: a handler may take its time or beep again.
    if (handler) handler(kind);
}

BeepHandler SetBeepHandler(BeepHandler handler)
{
    std::lock_guard lock(g_SoundHandlerLock);
    std::swap(g_Handler, handler);
    return handler;
}

BeepRecorder::BeepRecorder()
{
    // Works as SoundRecorder does, for beeps: the previous handler stays silent until the
    // destructor puts it back.
    m_Previous = SetBeepHandler(
        [this](BeepKind kind)
        {
            std::lock_guard lock(m_Lock);
            m_Beeps.push_back(kind);
        });
}

BeepRecorder::~BeepRecorder()
{
    SetBeepHandler(std::move(m_Previous));
}

std::vector<BeepKind> BeepRecorder::Beeps() const
{
    // m_Lock also covers the handler's push_back, so a beep from another thread cannot disturb the
    // copy.
    std::lock_guard lock(m_Lock);
    return m_Beeps;
}

} // namespace platform
