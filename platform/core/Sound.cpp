#include "platform/core/Sound.h"

namespace platform
{
namespace
{
std::mutex g_HandlerLock;
BeepHandler g_Handler;
WaveHandler g_WaveHandler;
} // namespace

bool PlayWaveFile(const std::string& path)
{
    WaveHandler handler;
    {
        std::lock_guard lock(g_HandlerLock);
        handler = g_WaveHandler;
    }
    return handler ? handler(path) : false;
}

WaveHandler SetWaveHandler(WaveHandler handler)
{
    std::lock_guard lock(g_HandlerLock);
    std::swap(g_WaveHandler, handler);
    return handler;
}

void Beep(BeepKind kind)
{
    BeepHandler handler;
    {
        std::lock_guard lock(g_HandlerLock);
        handler = g_Handler;
    }
    // Called outside the lock: a handler may take its time or beep again.
    if (handler) handler(kind);
}

BeepHandler SetBeepHandler(BeepHandler handler)
{
    std::lock_guard lock(g_HandlerLock);
    std::swap(g_Handler, handler);
    return handler;
}

BeepRecorder::BeepRecorder()
{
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
    std::lock_guard lock(m_Lock);
    return m_Beeps;
}

} // namespace platform
