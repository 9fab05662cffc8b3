// The macro dialog and its colouring edit offscreen: colours read back from the
// text's formats, Tab, listing, loading, saving, the debug run on a real runner and
// the help.

#include "scripting/ui/MacroDialog.h"
#include "scripting/ui/SyntaxEdit.h"

#include "../ScriptMachine.h"
#include "platform/core/MessageBox.h"

#include "UiTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTextBlock>
#include <QtTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using scripting::test::ScriptMachine;

namespace
{

// One letter per character: p plain, s string or number (both magenta), c comment.
std::string Classes(SyntaxEdit& edit)
{
    std::string out;
    const QString text = edit.toPlainText();
    for (int i = 0; i < text.size(); ++i)
    {
        QTextCursor c(edit.document());
        c.setPosition(i);
        c.setPosition(i + 1, QTextCursor::KeepAnchor);
        const QColor colour = c.charFormat().foreground().color();
        if (text[i] == '\n' || text[i] == QChar::ParagraphSeparator)
            out += '|';
        else if (colour == QColor(255, 0, 255))
            out += 's';
        else if (colour == QColor(0, 128, 0))
            out += 'c';
        else
            out += 'p';
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SyntaxEdit, ColoursStringsNumbersAndCommentsWhenTheTextIsSetWhole)
{
    App();
    const std::pair<const char*, const char*> cases[] = {
        {"a1 = 12", "pppppss"},              // a digit inside a name is no number
        {"1a", "sp"},                        // a number then a name
        {"x = \"abc\ny", "ppppssss|p"},       // an unterminated string ends with its line
        {"\"a\" + \"b\"", "ssspppsss"},       // two strings
        {"v = 1.5e-3*2", "ppppssssssps"},   // fraction and exponent: one number
        {"v = 1.5e", "ppppsssp"},            // an exponent without digits is no part of it
        {"\x01 note 1\nz = 0x1F", "cccccccc|ppppssss"}, // a comment to its line end; hex
    };
    for (const auto& [text, expected] : cases)
    {
        SyntaxEdit edit;
        edit.SetText(QString::fromLatin1(text));
        EXPECT_EQ(Classes(edit), expected) << text;
    }
    EXPECT_EQ(NumberLength("12.5e+7x", 0), 7);
    EXPECT_EQ(NumberLength("0x", 0), 1);
}

TEST(SyntaxEdit, TypedTextIsNotColouredAndTabTypesATab)
{
    App();
    SyntaxEdit edit;
    edit.SetText("x = 1");
    edit.show();
    edit.setFocus();
    QTextCursor c = edit.textCursor();
    c.setPosition(0);
    edit.setTextCursor(c);
    QTest::keyClicks(&edit, "9");
    QTest::keyClick(&edit, Qt::Key_Tab);
    EXPECT_EQ(edit.toPlainText(), "9\tx = 1");
    EXPECT_EQ(Classes(edit), "pppppps");
}

struct MacroDialogFixture : ::testing::Test
{
    MacroDialogFixture() { App(); }
    ScriptMachine m;
    platform::ScriptedResponder boxes;
};

TEST_F(MacroDialogFixture, ListsLoadsAndSavesTheProfilesMacros)
{
    m.Write("Macros/Mill/M6Start.m1s", "a = 1\r\nb = \"x\ry\"\r\nlast");
    m.Write("Macros/Mill/Alpha.m1s", std::string("q = 1\0 2\n", 9));
    m.Write("Macros/Mill/notes.txt", "no macro");
    MacroDialog d(m.E());
    EXPECT_EQ(m.B().DialogOpen, 1);
    EXPECT_EQ(d.List().count(), 0);
    d.LoadMacro(); // nothing listed, nothing chosen
    EXPECT_EQ(d.LoadedName(), "No Macro Loaded");

    d.ListMacros();
    ASSERT_EQ(d.List().count(), 2);
    EXPECT_EQ(d.List().item(0)->text(), "Alpha");
    EXPECT_EQ(d.List().item(1)->text(), "M6Start");

    d.List().setCurrentRow(1);
    d.LoadMacro();
    EXPECT_EQ(d.LoadedName(), "M6Start");
    EXPECT_EQ(d.Edit().Text().toStdString(), "a = 1\r\nb = \"x y\"\r\nlast\r\n");
    d.List().setCurrentRow(0);
    d.LoadMacro();
    EXPECT_EQ(d.Edit().Text().toStdString(), "q = 1  2\r\n");

    // Save: the prompt starts in the profile's folder; Cancel writes nothing.
    std::string asked;
    d.SavePrompt = [&](std::string& path)
    {
        asked = path;
        return false;
    };
    d.SaveMacro();
    EXPECT_EQ(asked, m.File("Macros/Mill/*.m1s"));
    d.SavePrompt = [&](std::string& path)
    {
        path = m.File("Macros/Mill/Saved.m1s");
        return true;
    };
    d.SaveMacro();
    EXPECT_EQ(ReadFile(m.File("Macros/Mill/Saved.m1s")), "q = 1  2\r\n");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MacroDialogFixture, AMacroThatCannotBeOpenedSaysSo)
{
    m.Write("Macros/Mill/Gone.m1s", "x");
    MacroDialog d(m.E());
    d.ListMacros();
    std::filesystem::remove(m.File("Macros/Mill/Gone.m1s"));
    d.List().setCurrentRow(0);
    d.LoadMacro();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File Open Error"});
}

TEST_F(MacroDialogFixture, DebugRunHoldsRunStateFiveUntilTheScriptEndsThenRestoresTheStateFound)
{
    MacroDialog d(m.E());
    m.E().Run.SavedRunState = 1; // stale: a program would start when the script ends
    m.B().RunState = RunIdle;
    d.Edit().SetText("x = 1\r\n");
    d.DebugRun();
    EXPECT_EQ(m.B().RunState, 5);
    EXPECT_EQ(m.B().DialogOpen, 1);
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(m.B().RunState, RunIdle);
}

TEST_F(MacroDialogFixture, HelpWithoutAnEditorOrAHelpFileSaysSo)
{
    MacroDialog d(m.E());
    m.profile->WriteString("Preferences", "Editor", "None");
    d.Help();
    EXPECT_EQ(m.E().StatusLine(), "Set your editor in Ancillary Logic first");
    EXPECT_EQ(m.B().DialogOpen, 0);

    m.profile->WriteString("Preferences", "Editor", "true");
    d.Help();
    EXPECT_NE(m.E().StatusLine().find("Macro.hlp is missing"), std::string::npos);
}

} // namespace
