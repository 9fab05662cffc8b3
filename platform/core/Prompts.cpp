/*
 * Routes each of three prompts to a replaceable handler and carries the answer back to the caller.
 * The Prompt functions go through Ask, which hands the handler a copy of the choice and takes it
 * over only on confirmation. ScriptedPrompts puts itself in as all three handlers and answers from
 * one queue per kind, so the order between different kinds of prompt is not checked. One global
 * lock guards the installed handlers; each ScriptedPrompts has its own for its scripts and
 * records.
 */
#include "platform/core/Prompts.h"

namespace platform
{
namespace
{
std::mutex g_PromptsHandlerLock;
PrintPromptHandler g_Print;
FontPromptHandler g_Font;
TextPromptHandler g_Text;

template <class Handler, class Choice> bool Ask(const Handler& installed, Choice& choice)
{
    // `installed` refers to one of the globals, so it is read only under the lock. The copy is
    // called after the lock is released: a dialog can stay open for long, and a handler that
    // installs another would deadlock on this non-recursive mutex.
    Handler handler;
    {
        std::lock_guard lock(g_PromptsHandlerLock);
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

// A scripted prompt: noted as offered, then answered by the next step of its script
// (none left: cancelled).
template <class Choice>
bool AnswerFromScript(std::mutex& lock, std::deque<std::function<bool(Choice&)>>& script,
                      std::vector<Choice>& shown, Choice& choice)
{
    std::function<bool(Choice&)> answer;
    {
        std::lock_guard guard(lock);
        // Recorded before the script is looked at, so an unscripted prompt shows up in the record
        // too.
        shown.push_back(choice);
        if (script.empty()) return false;
        answer = std::move(script.front());
        script.pop_front();
    }
    // Runs without the lock, on a step already taken off the queue, so each step answers one
    // prompt.
    return answer(choice);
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

bool PromptText(TextChoice& choice)
{
    return Ask(g_Text, choice);
}

PrintPromptHandler SetPrintPromptHandler(PrintPromptHandler handler)
{
    std::lock_guard lock(g_PromptsHandlerLock);
    // After the swap the parameter holds the old handler, which is returned. An empty handler
    // uninstalls, and the prompt then counts as cancelled.
    std::swap(g_Print, handler);
    return handler;
}

FontPromptHandler SetFontPromptHandler(FontPromptHandler handler)
{
    std::lock_guard lock(g_PromptsHandlerLock);
    std::swap(g_Font, handler);
    return handler;
}

TextPromptHandler SetTextPromptHandler(TextPromptHandler handler)
{
    std::lock_guard lock(g_PromptsHandlerLock);
    std::swap(g_Text, handler);
    return handler;
}

ScriptedPrompts::ScriptedPrompts()
{
    // The handlers capture `this`, so the object must stay at its address while they are
    // installed.
    m_PreviousPrint = SetPrintPromptHandler([this](PrintChoice& c) { return AnswerPrint(c); });
    m_PreviousFont = SetFontPromptHandler([this](FontChoice& c) { return AnswerFont(c); });
    m_PreviousText = SetTextPromptHandler([this](TextChoice& c) { return AnswerText(c); });
}

ScriptedPrompts::~ScriptedPrompts()
{
    // Puts back what the constructor found. Nested instances must therefore end in reverse order:
    // with A then B, B's end brings A back; if A ended first, B would later reinstall handlers
    // pointing to a dead A.
    SetPrintPromptHandler(std::move(m_PreviousPrint));
    SetFontPromptHandler(std::move(m_PreviousFont));
    SetTextPromptHandler(std::move(m_PreviousText));
}

void ScriptedPrompts::ConfirmPrint(const PrintChoice& answer)
{
    std::lock_guard lock(m_Lock);
    m_PrintScript.push_back(
        [answer](PrintChoice& c)
        {
            // Flags belong to the caller, so those in `answer` are ignored. A prompt offered with
            // PD_NOPAGENUMS and answered with Flags 0 and Copies 3 comes back with PD_NOPAGENUMS
            // and 3 copies.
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
            // Flags keep the caller's value, as in ConfirmPrint.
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

void ScriptedPrompts::ConfirmText(const std::string& text)
{
    std::lock_guard lock(m_Lock);
    m_TextScript.push_back(
        [text](TextChoice& c)
        {
            // Prompt and Title stay as the caller set them.
            c.Text = text;
            return true;
        });
}

void ScriptedPrompts::CancelText()
{
    std::lock_guard lock(m_Lock);
    m_TextScript.push_back([](TextChoice&) { return false; });
}

std::vector<TextChoice> ScriptedPrompts::TextPrompts() const
{
    // The lock is held while the record is copied, so a prompt on another thread cannot change it
    // midway.
    std::lock_guard lock(m_Lock);
    return m_TextShown;
}

bool ScriptedPrompts::AnswerText(TextChoice& choice)
{
    return AnswerFromScript(m_Lock, m_TextScript, m_TextShown, choice);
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
    return AnswerFromScript(m_Lock, m_PrintScript, m_PrintShown, choice);
}

bool ScriptedPrompts::AnswerFont(FontChoice& choice)
{
    return AnswerFromScript(m_Lock, m_FontScript, m_FontShown, choice);
}

} // namespace platform
