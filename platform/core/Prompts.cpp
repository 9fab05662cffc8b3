#include "platform/core/Prompts.h"

namespace platform
{
namespace
{
std::mutex g_HandlerLock;
PrintPromptHandler g_Print;
FontPromptHandler g_Font;

template <class Handler, class Choice> bool Ask(const Handler& installed, Choice& choice)
{
    Handler handler;
    {
        std::lock_guard lock(g_HandlerLock);
        handler = installed;
    }
    if (!handler) return false;
    // A prompt that is cancelled leaves the caller's values untouched, whatever the handler
    // did to its copy.
    Choice working = choice;
    if (!handler(working)) return false;
    choice = working;
    return true;
}
} // namespace

bool PromptPrint(PrintChoice& choice)
{
    return Ask(g_Print, choice);
}

bool PromptFontAndColour(FontChoice& choice)
{
    return Ask(g_Font, choice);
}

PrintPromptHandler SetPrintPromptHandler(PrintPromptHandler handler)
{
    std::lock_guard lock(g_HandlerLock);
    std::swap(g_Print, handler);
    return handler;
}

FontPromptHandler SetFontPromptHandler(FontPromptHandler handler)
{
    std::lock_guard lock(g_HandlerLock);
    std::swap(g_Font, handler);
    return handler;
}

ScriptedPrompts::ScriptedPrompts()
{
    m_PreviousPrint = SetPrintPromptHandler([this](PrintChoice& c) { return AnswerPrint(c); });
    m_PreviousFont = SetFontPromptHandler([this](FontChoice& c) { return AnswerFont(c); });
}

ScriptedPrompts::~ScriptedPrompts()
{
    SetPrintPromptHandler(std::move(m_PreviousPrint));
    SetFontPromptHandler(std::move(m_PreviousFont));
}

void ScriptedPrompts::ConfirmPrint(const PrintChoice& answer)
{
    std::lock_guard lock(m_Lock);
    m_PrintScript.push_back(
        [answer](PrintChoice& c)
        {
            const unsigned flags = c.Flags;
            c = answer;
            c.Flags = flags;
            return true;
        });
}

void ScriptedPrompts::CancelPrint()
{
    std::lock_guard lock(m_Lock);
    m_PrintScript.push_back([](PrintChoice&) { return false; });
}

void ScriptedPrompts::ConfirmFont(const LOGFONT& font, uint32_t colour, int pointSizeTenths)
{
    std::lock_guard lock(m_Lock);
    m_FontScript.push_back(
        [font, colour, pointSizeTenths](FontChoice& c)
        {
            c.Font = font;
            c.Colour = colour;
            c.PointSizeTenths = pointSizeTenths;
            return true;
        });
}

void ScriptedPrompts::CancelFont()
{
    std::lock_guard lock(m_Lock);
    m_FontScript.push_back([](FontChoice&) { return false; });
}

std::vector<PrintChoice> ScriptedPrompts::PrintPrompts() const
{
    std::lock_guard lock(m_Lock);
    return m_PrintShown;
}

std::vector<FontChoice> ScriptedPrompts::FontPrompts() const
{
    std::lock_guard lock(m_Lock);
    return m_FontShown;
}

bool ScriptedPrompts::AnswerPrint(PrintChoice& choice)
{
    std::function<bool(PrintChoice&)> answer;
    {
        std::lock_guard lock(m_Lock);
        m_PrintShown.push_back(choice);
        if (m_PrintScript.empty()) return false;
        answer = std::move(m_PrintScript.front());
        m_PrintScript.pop_front();
    }
    return answer(choice);
}

bool ScriptedPrompts::AnswerFont(FontChoice& choice)
{
    std::function<bool(FontChoice&)> answer;
    {
        std::lock_guard lock(m_Lock);
        m_FontShown.push_back(choice);
        if (m_FontScript.empty()) return false;
        answer = std::move(m_FontScript.front());
        m_FontScript.pop_front();
    }
    return answer(choice);
}

} // namespace platform
