#pragma once
// Sound output. The system sounds the engine asks for (the question beep when a
// profile has to start empty, and the like), wave files (the key click, scripts'
// PlayWave) and spoken texts all end as 16-bit samples handed to one sound output.
// The engine never plays a sound itself: it calls Beep or PlayWave, which stay quiet
// until the application installs the output (InstallSystemSound: ALSA's default
// device, played on a worker thread; no device, no sound, no message). Tests install
// a BeepRecorder or a SoundRecorder instead.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

// The kinds of system sound, one per message-box icon, plus the plain beep.
enum class BeepKind
{
    Plain,
    Default,
    Error,
    Question,
    Warning,
    Information,
};

using BeepHandler = std::function<void(BeepKind kind)>;

// Sounds a beep of this kind; quiet while no handler is installed.
void Beep(BeepKind kind);

// Installs the handler and returns the one it replaces.
BeepHandler SetBeepHandler(BeepHandler handler);

// For tests: records every beep. Installs itself for its lifetime.
class BeepRecorder
{
  public:
    BeepRecorder();
    ~BeepRecorder();
    BeepRecorder(const BeepRecorder&) = delete;
    BeepRecorder& operator=(const BeepRecorder&) = delete;

    std::vector<BeepKind> Beeps() const;

  private:
    mutable std::mutex m_Lock;
    std::vector<BeepKind> m_Beeps;
    BeepHandler m_Previous;
};

// Interleaved 16-bit samples at a rate, ready for the output.
struct SoundSamples
{
    int Rate = 0;
    int Channels = 0;
    std::vector<int16_t> Samples;
};

// A RIFF "WAVE" file of PCM samples (8, 16, 24 or 32 bits, 1 to 8 channels, plain or
// extensible format) as 16-bit samples. False, with the reason, for anything else or
// for a file whose chunks run past its end; a data chunk cut short keeps what is there.
bool DecodeWave(std::string_view bytes, SoundSamples& out, std::string* error = nullptr);

// Reads and decodes the file and hands it to the output, which plays it while the
// caller goes on. False, with the reason, when the file cannot be read or decoded.
bool PlayWave(const std::string& path, std::string* error = nullptr);
// Hands samples to the output (nothing without one).
void PlaySamples(SoundSamples samples);

// The tone each kind of beep plays: a short sine burst, a pitch of its own per kind.
SoundSamples BeepSound(BeepKind kind);
// The key click of the entry keys: a short decaying tick of our own.
const SoundSamples& KeyClickSound();

// The output: takes samples and returns at once.
using SoundOutput = std::function<void(SoundSamples samples)>;
SoundOutput SetSoundOutput(SoundOutput output);

// The program's sound: the output plays on ALSA's default device from one worker
// thread, beeps play their tones there, and spoken texts too. Safe to call again.
void InstallSystemSound();
// Waits until the worker has played everything queued so far (tests, shutdown).
void WaitForSound();

// For tests: records every set of samples that reached the output. Installs itself
// for its lifetime.
class SoundRecorder
{
  public:
    SoundRecorder();
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    std::vector<SoundSamples> Played() const;

  private:
    mutable std::mutex m_Lock;
    std::vector<SoundSamples> m_Played;
    SoundOutput m_Previous;
};

} // namespace platform
