/*
 * Passes each question to one replaceable, process-wide handler and falls back to stderr and
 * SafeAnswer while none is set. A ScriptedResponder puts itself in that place, records what it is
 * asked and hands the earlier handler back when destroyed, so nested responders must end in
 * reverse order.
 */
#include "platform/core/MessageBox.h"

#include <cstdio>

namespace platform
{
namespace
{
std::mutex g_HandlerLock;
MessageBoxHandler g_Handler;
} // namespace

int SafeAnswer(unsigned flags)
{
    // The mask drops icon and default-button bits: 0x123 leaves 3, so the answer is Cancel.
    switch (flags & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    MessageBoxHandler handler;
    {
        // The handler is copied under the lock and called after its release, so it may itself show
        // a box or replace the handler without deadlock.
        std::lock_guard lock(g_HandlerLock);
        handler = g_Handler;
    }
    if (handler) return handler(text, caption, flags);
    std::fprintf(stderr, "%s: %s\n", caption.empty() ? "Corvane" : caption.c_str(), text.c_str());
    return SafeAnswer(flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(g_HandlerLock);
    std::swap(g_Handler, handler);
    return handler;
}

ScriptedResponder::ScriptedResponder()
{
    m_Previous = SetMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                             unsigned flags) { return Respond(text, caption, flags); });
}

ScriptedResponder::~ScriptedResponder()
{
    SetMessageBoxHandler(std::move(m_Previous));
}

void ScriptedResponder::Answer(int answer)
{
    std::lock_guard lock(m_Lock);
    m_Script.push_back(answer);
}

void ScriptedResponder::AnswerAlways(int answer)
{
    std::lock_guard lock(m_Lock);
    // 0 brings back the safe answer, because Respond tests this value for zero.
    m_Always = answer;
}

std::vector<ScriptedResponder::Shown> ScriptedResponder::Boxes() const
{
    std::lock_guard lock(m_Lock);
    return m_Shown;
}

std::vector<std::string> ScriptedResponder::Texts() const
{
    std::vector<std::string> texts;
    // Boxes takes m_Lock itself; holding it here too would deadlock, as std::mutex is not
    // recursive.
    for (const Shown& s : Boxes())
        texts.push_back(s.Text);
    return texts;
}

int ScriptedResponder::Respond(const std::string& text, const std::string& caption, unsigned flags)
{
    std::lock_guard lock(m_Lock);
    m_Shown.push_back({text, caption, flags});
    if (!m_Script.empty())
    {
        int answer = m_Script.front();
        m_Script.pop_front();
        return answer;
    }
    return m_Always ? m_Always : SafeAnswer(flags);
}

} // namespace platform
