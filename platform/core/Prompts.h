#pragma once
// The print prompt, the font-and-colour prompt and the text prompt. Code that prints, lets the
// operator pick a font or asks for a line of text never shows a dialog itself: it calls these hooks, which
// the application fills with its Qt dialogs at start-up (platform/ui/QtPrompts.h). Tests install
// ScriptedPrompts instead. Without a handler nobody can answer, and the prompt counts as cancelled.

#include "platform/core/LogFont.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{

// What the caller leaves out of the print prompt (the Windows PD_ bits).
enum PrintPromptFlags : unsigned
{
    PD_NOSELECTION = 0x4,
    PD_NOPAGENUMS = 0x8,
    PD_HIDEPRINTTOFILE = 0x100000,
    PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,
};

// The print job as the prompt offers it and as the operator leaves it.
struct PrintChoice
{
    unsigned Flags = 0;
    std::string PrinterName; // empty: the default printer
    std::string OutputFile;  // not empty: print into this PDF file instead of on paper
    int Copies = 1;
    bool Collate = false;
    bool Colour = true;
    int FromPage = 0; // 0 and 0: every page
    int ToPage = 0;
};

// What the font prompt offers (the Windows CF_ bits).
enum FontPromptFlags : unsigned
{
    CF_SCREENFONTS = 0x1,
    CF_INITTOLOGFONTSTRUCT = 0x40, // start from Font
    CF_EFFECTS = 0x100,            // offer underline, strike-out and the colour
};

// The font and colour as the prompt starts from them and as the operator leaves them.
struct FontChoice
{
    unsigned Flags = CF_SCREENFONTS | CF_EFFECTS;
    LOGFONT Font;
    uint32_t Colour = 0;     // a COLORREF: red in the low byte
    int PointSizeTenths = 0; // set by the prompt: the chosen size in tenths of a point
};

// A line of text the operator types (a script's InputBox): the question, the window's
// title, and the text, which the prompt starts from and the operator leaves.
struct TextChoice
{
    std::string Prompt;
    std::string Title;
    std::string Text;
};

// Shows the prompt; true when the operator confirmed it, with `choice` updated. A cancelled
// prompt leaves `choice` as it was.
bool PromptPrint(PrintChoice& choice);
bool PromptFontAndColour(FontChoice& choice);
bool PromptText(TextChoice& choice);

using PrintPromptHandler = std::function<bool(PrintChoice& choice)>;
using FontPromptHandler = std::function<bool(FontChoice& choice)>;
using TextPromptHandler = std::function<bool(TextChoice& choice)>;

// Install a handler; each returns the one it replaces.
PrintPromptHandler SetPrintPromptHandler(PrintPromptHandler handler);
FontPromptHandler SetFontPromptHandler(FontPromptHandler handler);
TextPromptHandler SetTextPromptHandler(TextPromptHandler handler);

// For tests: records what each prompt was shown and answers from a script: confirm with a
// given choice, or cancel. An unscripted prompt is cancelled. Installs itself for its lifetime.
class ScriptedPrompts
{
  public:
    ScriptedPrompts();
    ~ScriptedPrompts();
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    // The next print prompt is confirmed with `answer`, or cancelled.
    void ConfirmPrint(const PrintChoice& answer);
    void CancelPrint();
    // The next font prompt is confirmed with this font and colour, or cancelled.
    void ConfirmFont(const LOGFONT& font, uint32_t colour, int pointSizeTenths = 0);
    void CancelFont();
    // The next text prompt is confirmed with this text, or cancelled.
    void ConfirmText(const std::string& text);
    void CancelText();

    std::vector<PrintChoice> PrintPrompts() const; // as each prompt was offered
    std::vector<FontChoice> FontPrompts() const;
    std::vector<TextChoice> TextPrompts() const;

  private:
    bool AnswerPrint(PrintChoice& choice);
    bool AnswerFont(FontChoice& choice);
    bool AnswerText(TextChoice& choice);

    mutable std::mutex m_Lock;
    std::deque<std::function<bool(PrintChoice&)>> m_PrintScript;
    std::deque<std::function<bool(FontChoice&)>> m_FontScript;
    std::deque<std::function<bool(TextChoice&)>> m_TextScript;
    std::vector<PrintChoice> m_PrintShown;
    std::vector<FontChoice> m_FontShown;
    std::vector<TextChoice> m_TextShown;
    PrintPromptHandler m_PreviousPrint;
    FontPromptHandler m_PreviousFont;
    TextPromptHandler m_PreviousText;
};

} // namespace platform
