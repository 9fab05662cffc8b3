#pragma once
// The file side of the script debugger's editor window: reading a Basic file ("m1s")
// into the editor, saving it, the window title, the "save changes" question, the open
// and save commands and the search through the text. Its one decision of its own is
// the write-back: when the debugger edits a button's script through
// "HiddenScript.m1s", saving that file also puts the text back into the button and
// into its screen-set record. The window itself reaches this through
// ScriptEditorText; the file choosers are hooks the window fills.
//
// Files are written whole or not at all (a temporary file renamed over the old one).
// Messages use the caption "Vexa3 VB Scipt Editor". On the user-interface thread.

#include <cstdint>
#include <functional>
#include <string>

class MotionEngine;

namespace scripting
{

// The editor window's text as the file side uses it.
class ScriptEditorText
{
  public:
    virtual ~ScriptEditorText() = default;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    // The selection as byte offsets into Text(), start <= end.
    virtual void Selection(int64_t& start, int64_t& end) const = 0;
    virtual void Select(int64_t start, int64_t end) = 0;
    virtual void ReplaceSelection(const std::string& text) = 0;
    // The frame's title.
    virtual void SetTitle(const std::string& title) = 0;
};

// A text kept in memory (tests, and editing without a window).
class PlainEditorText final : public ScriptEditorText
{
  public:
    std::string Text() const override { return m_Text; }
    void SetText(const std::string& text) override;
    bool Modified() const override { return m_Modified; }
    void SetModified(bool modified) override { m_Modified = modified; }
    void Selection(int64_t& start, int64_t& end) const override;
    void Select(int64_t start, int64_t end) override;
    void ReplaceSelection(const std::string& text) override;
    void SetTitle(const std::string& title) override { m_Title = title; }
    const std::string& Title() const { return m_Title; }

  private:
    std::string m_Text, m_Title;
    bool m_Modified = false;
    int64_t m_Start = 0, m_End = 0;
};

// What the find and replace dialogs ask for.
struct FindDescription
{
    std::string FindText;    // up to 256 characters
    std::string ReplaceText; // up to 256 characters
    bool MatchCase = false;
    bool WholeWord = false;
    bool Down = true;
};

class ScriptEditorFiles
{
  public:
    static constexpr const char* Caption = "Vexa3 VB Scipt Editor";
    static constexpr int32_t WriteFailed = int32_t(0x80004005u);

    // The engine whose edited button a save of "HiddenScript.m1s" writes back into;
    // null: no write-back.
    explicit ScriptEditorFiles(MotionEngine* engine = nullptr) : m_Engine(engine) {}

    // Reads the file into the editor, each line followed by "\r\n" (a file that cannot
    // be opened gives an empty text), makes it the current file and titles the
    // window. An empty path reads nothing: 0; else 1.
    int ReadFile(const std::string& path, ScriptEditorText& editor);
    // "<file title> - Vexa3 VB Scipt Editor", "Untitled" when no file.
    void UpdateTitle(ScriptEditorText& editor) const;
    std::string Title() const;
    // Asks "Save changes to ...?" when the text is modified (Yes, No, Cancel); Yes
    // saves, and a save that fails or is cancelled answers Cancel.
    int AskSaveChanges(ScriptEditorText& editor);
    // Writes the text to path: 0, or WriteFailed after the warning "Could not write
    // file <path>". A path naming "HiddenScript" while a button's script is edited
    // also puts the text back into that button.
    int32_t SaveFile(ScriptEditorText& editor, const std::string& path);
    // The open command: unless the question is cancelled, the chosen file is read.
    void OpenFileCommand(ScriptEditorText& editor);
    // Saves to the current file, or asks for one. True when saved.
    bool Save(ScriptEditorText& editor);
    bool SaveAs(ScriptEditorText& editor);
    void Warning(const std::string& text) const;

    // The search: from the selection's end down to the end of the text, or from its
    // start back to the beginning; the match is selected. Its offset, or -1.
    int64_t FindNext(ScriptEditorText& editor);
    // The replace dialog's commands: the selection, when it is a match, gets the
    // replace text and the search goes on; replace all repeats that from the top.
    // "Text not found!" when nothing matched. Answers the replacements made.
    int ReplaceNext(ScriptEditorText& editor);
    int ReplaceAll(ScriptEditorText& editor);

    std::string CurrentFile;
    FindDescription Find;
    // The file choosers of the open and save commands; "" when cancelled.
    std::function<std::string(const std::string& current)> ChooseOpenFile;
    std::function<std::string(const std::string& current)> ChooseSaveFile;

  private:
    bool SelectionMatches(const ScriptEditorText& editor) const;

    MotionEngine* m_Engine = nullptr;
    bool m_Opening = false;
};

} // namespace scripting
