/*
 * Moves a script between a file, the editor window and, for a button's script, the button itself,
 * and searches the text. The window is reached only through the ScriptEditorText passed to each
 * call, so the object itself keeps little more than the current path and the find settings.
 * Opening goes from the unsaved-changes question through the chooser to ReadFile; saving ends in
 * SaveFile; both clear the modified mark once they succeed. The searches and replacements pass
 * their state through the editor's selection: each search starts from it and leaves its match in
 * it.
 */
#include "scripting/ScriptEditorFiles.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <algorithm>

namespace scripting
{
namespace
{
// Bytes from 0x80 up are not word bytes, so a multi-byte character next to a match counts as a
// word boundary.
bool IsWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool MatchAt(const std::string& text, size_t at, const FindDescription& find)
{
    const std::string& what = find.FindText;
    if (what.empty() || at + what.size() > text.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (find.MatchCase ? text[at + i] != what[i] : Lower(text[at + i]) != Lower(what[i])) return false;
    if (find.WholeWord)
    {
        // Only the bytes beside the match are tested, and both ends of the text count as
        // boundaries: X1 is found in "G0 X1" but not in "X10".
        if (at > 0 && IsWordByte(text[at - 1])) return false;
        const size_t end = at + what.size();
        if (end < text.size() && IsWordByte(text[end])) return false;
    }
    return true;
}

std::string FileTitle(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

void PlainEditorText::SetText(const std::string& text)
{
    m_Text = text;
    // ReplaceSelection uses these offsets without checking them, so a selection must not outlast
    // the text it was made in.
    m_Start = m_End = 0;
}

void PlainEditorText::Selection(int64_t& start, int64_t& end) const
{
    start = m_Start;
    end = m_End;
}

void PlainEditorText::Select(int64_t start, int64_t end)
{
    const int64_t size = int64_t(m_Text.size());
    // Keeps 0 <= start <= end <= size whatever is passed: with 5 bytes of text, Select(9, 2)
    // selects 2 to 5.
    m_Start = std::clamp<int64_t>(std::min(start, end), 0, size);
    m_End = std::clamp<int64_t>(std::max(start, end), 0, size);
}

void PlainEditorText::ReplaceSelection(const std::string& text)
{
    m_Text.replace(size_t(m_Start), size_t(m_End - m_Start), text);
    // With "abcdef" and 1 to 3 selected, putting in "XYZW" gives "aXYZWdef" and an empty selection
    // at 5.
    m_End = m_Start + int64_t(text.size());
    m_Start = m_End;
    m_Modified = true;
}

// ---------------------------------------------------------------------------

int ScriptEditorFiles::ReadFile(const std::string& path, ScriptEditorText& editor)
{
    if (path.empty()) return 0;
    editor.SetText(ReadScriptLines(path, "\r\n"));
    // SetText need not touch the modified mark, and PlainEditorText's does not, so it is cleared
    // once the new text is in.
    editor.SetModified(false);
    CurrentFile = path;
    UpdateTitle(editor);
    return 1;
}

std::string ScriptEditorFiles::Title() const
{
    return (CurrentFile.empty() ? std::string("Untitled") : FileTitle(CurrentFile)) + " - " + Caption;
}

void ScriptEditorFiles::UpdateTitle(ScriptEditorText& editor) const
{
    editor.SetTitle(Title());
}

void ScriptEditorFiles::Warning(const std::string& text) const
{
    // Messages made from a path are cut to the length the editor always allowed them.
    platform::MessageBox(text.substr(0, 331), Caption, platform::MB_OK | platform::MB_ICONWARNING);
}

int ScriptEditorFiles::AskSaveChanges(ScriptEditorText& editor)
{
    // With nothing to save the answer is No, which lets the caller go on without a question.
    if (!editor.Modified()) return platform::IDNO;
    const std::string name = CurrentFile.empty() ? std::string("Untitled") : FileTitle(CurrentFile);
    const int answer = platform::MessageBox("Save changes to " + name + "?", Caption,
                                            platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    if (answer == platform::IDYES && !Save(editor)) return platform::IDCANCEL;
    return answer;
}

int32_t ScriptEditorFiles::SaveFile(ScriptEditorText& editor, const std::string& path)
{
    const std::string text = editor.Text();
    // The debugger's copy of a button's script: the button and its screen-set record
    // take the text, and the screen set counts as changed.
    if (m_Engine && path.find("HiddenScript") != std::string::npos)
    {
        ScriptingHost& host = m_Engine->Scripting;
        // The button is loaded once, so the test and the call use the same one. It takes the text
        // before the file is written and keeps it if that write fails.
        if (const void* button = host.EditedButton.load(); button && host.WriteBackButtonScript)
            host.WriteBackButtonScript(button, text);
    }
    if (path.empty() || !platform::WriteFileWhole(path, text))
    {
        Warning("Could not write file " + path);
        return WriteFailed;
    }
    editor.SetModified(false);
    UpdateTitle(editor);
    return 0;
}

void ScriptEditorFiles::OpenFileCommand(ScriptEditorText& editor)
{
    // A second open command arriving while the question or the chooser is still up ends here.
    if (m_Opening) return;
    m_Opening = true;
    if (AskSaveChanges(editor) != platform::IDCANCEL)
    {
        const std::string chosen = ChooseOpenFile ? ChooseOpenFile(CurrentFile) : std::string();
        if (!chosen.empty()) ReadFile(chosen, editor);
    }
    m_Opening = false;
}

bool ScriptEditorFiles::Save(ScriptEditorText& editor)
{
    if (CurrentFile.empty()) return SaveAs(editor);
    return SaveFile(editor, CurrentFile) == 0;
}

bool ScriptEditorFiles::SaveAs(ScriptEditorText& editor)
{
    const std::string chosen = ChooseSaveFile ? ChooseSaveFile(CurrentFile) : std::string();
    if (chosen.empty()) return false;
    if (SaveFile(editor, chosen) != 0) return false;
    CurrentFile = chosen;
    // SaveFile set the title while CurrentFile still held the old path.
    UpdateTitle(editor);
    return true;
}

int64_t ScriptEditorFiles::FindNext(ScriptEditorText& editor)
{
    const std::string text = editor.Text();
    const size_t length = Find.FindText.size();
    // Also keeps text.size() - length, further down, from wrapping below zero.
    if (length == 0 || length > text.size()) return -1;
    int64_t start = 0, end = 0;
    editor.Selection(start, end);
    if (Find.Down)
    {
        for (size_t at = size_t(std::max<int64_t>(end, 0)); at + length <= text.size(); ++at)
            if (MatchAt(text, at, Find))
            {
                editor.Select(int64_t(at), int64_t(at + length));
                return int64_t(at);
            }
        return -1;
    }
    // Backwards, a match lies wholly before the selection.
    const int64_t from = std::min<int64_t>(start - int64_t(length), int64_t(text.size() - length));
    // With the selection starting at 10 and a length of 3, the first offset tried is 7; a
    // selection starting before 3 gives a negative offset and no search.
    for (int64_t at = from; at >= 0; --at)
        if (MatchAt(text, size_t(at), Find))
        {
            editor.Select(at, at + int64_t(length));
            return at;
        }
    return -1;
}

bool ScriptEditorFiles::SelectionMatches(const ScriptEditorText& editor) const
{
    int64_t start = 0, end = 0;
    editor.Selection(start, end);
    // With an empty find text a bare caret passes the length test, but MatchAt then refuses it.
    return end - start == int64_t(Find.FindText.size()) && MatchAt(editor.Text(), size_t(start), Find);
}

int ScriptEditorFiles::ReplaceNext(ScriptEditorText& editor)
{
    int replaced = 0;
    if (SelectionMatches(editor))
    {
        editor.ReplaceSelection(Find.ReplaceText);
        replaced = 1;
    }
    // The first call usually only selects a match and answers 0; the next replaces it. Running out
    // of matches after a replacement gives no warning.
    if (FindNext(editor) < 0 && replaced == 0) Warning("Text not found!");
    return replaced;
}

int ScriptEditorFiles::ReplaceAll(ScriptEditorText& editor)
{
    const bool down = Find.Down;
    // The pass starts at offset 0, where an upward search would find nothing, so the direction is
    // forced and put back afterwards.
    Find.Down = true;
    editor.Select(0, 0);
    int replaced = 0;
    // Each replacement moves on past the text it put in, so a replace text that
    // holds the find text ends all the same.
    while (FindNext(editor) >= 0)
    {
        editor.ReplaceSelection(Find.ReplaceText);
        ++replaced;
    }
    Find.Down = down;
    if (replaced == 0) Warning("Text not found!");
    return replaced;
}

} // namespace scripting
