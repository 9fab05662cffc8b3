#pragma once
// The system sounds the engine asks for (the question beep when a profile has to
// start empty, and the like). The engine never plays a sound itself: it calls Beep,
// which stays quiet until the application installs a handler that plays one.
// Tests install a BeepRecorder instead.

#include <functional>
#include <mutex>
#include <string>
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

// Sound files a script asks for (PlayWave): the handler starts playing the file and
// returns at once. Quiet, answering false, while no handler is installed.
using WaveHandler = std::function<bool(const std::string& path)>;
bool PlayWaveFile(const std::string& path);
WaveHandler SetWaveHandler(WaveHandler handler);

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

} // namespace platform
