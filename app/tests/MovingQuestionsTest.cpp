// Questions whose Yes starts or moves the machine: Enter and Space pressed without a choice,
// and Esc, answer No. The questions are read from the program's sources: every Yes/No box a
// caller asks is either one that moves (and carries the default No) or named here as one that
// moves nothing; a new one that is neither fails. So are the panels and windows: every dialog
// class of the sources is one whose OK moves the machine (and takes no Enter or Space for it)
// or is named as one whose OK moves nothing.

#include "app/QtPlatform.h"
#include "app/tests/UiTestSupport.h"
#include "dialogs/PromptDialogs.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/PlugInInterface.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{

// A Yes/No (or Yes/No/Cancel) question of the program: where it is asked and its text (the
// first string the call holds; "" when the text is built elsewhere).
struct Question
{
    std::string File;
    std::string Text;
    bool operator<(const Question& o) const { return std::tie(File, Text) < std::tie(o.File, o.Text); }
};

// The questions whose Yes starts or moves the machine.
const std::set<Question> Moving = {
    {"engine/RunStates.cpp", "Softlimit warning..continue?"},    // starts the program
    {"engine/Referencing.cpp", " Safety Check...Are you sure?"}, // references the axes
    {"plugins/probe/MenuHandler.cpp", "Probe should now be IN the hole and ready to measure X&Y..Continue?"},
};

// The questions whose Yes moves nothing: it saves, ends the program or takes values.
const std::set<Question> Still = {
    {"app/MainFrame.cpp", "End Session?"}, // ends the program (the machine stops)
    {"app/ScreenLed.cpp",
     "Warning: This will reset your monitoring to consider current conditions as normal. "},
    {"engine/Shutdown.cpp", ""},                                    // save the changed tables
    {"engine/Shutdown.cpp", "\\n\\nEnd the program all the same?"}, // a table could not be saved
    {"dialogs/SpindleDialogs.cpp", "Successfull Run, Save Results?"},
    {"dialogs/MotorTuning.cpp", ""}, // takes the values that follow
    {"platform/core/FileOperation.cpp", " is read olny. Do you want delete it?"}, // replace a file
    {"scripting/ScriptEditorFiles.cpp", "Save changes to "},                      // save the script
    {"widgets/SetUpDialog.cpp", "Save changes?"},                                 // a set-up window's edits
};

// The callers' statements that name a Yes/No kind of box, with their text and whether they
// give No as the default answer. The boxes' own machinery (its switch over the kinds, the
// flags' definitions, the answer when nobody answers) asks nothing.
std::vector<std::pair<Question, bool>> QuestionsInSources()
{
    const std::filesystem::path top = CORVANE_SOURCE_DIR;
    const std::set<std::string> machinery = {
        "platform/core/MessageBox.h", "platform/core/MessageBox.cpp", "platform/core/PlugInInterface.h",
        "app/QtPlatform.cpp",         "plugins/probe/ProbeHost.h",    "installer/main.cpp"};
    const std::regex kind(R"(\b(CV_)?MB_YESNO(CANCEL)?\b)");
    const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<std::pair<Question, bool>> found;
    for (const char* folder : {"app", "dialogs", "engine", "scripting", "plugins", "devices", "widgets",
                               "toolpath", "platform", "sheetgrid", "installer"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder))
        {
            const std::filesystem::path& p = entry.path();
            const std::string rel = std::filesystem::relative(p, top).generic_string();
            if (!entry.is_regular_file() || rel.find("/tests/") != std::string::npos ||
                (p.extension() != ".cpp" && p.extension() != ".h") || machinery.count(rel))
                continue;
            std::string text;
            if (!platform::ReadFileWhole(p.string(), text)) continue;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), kind); it != std::sregex_iterator();
                 ++it)
            {
                const size_t at = size_t(it->position());
                // The statement around it: back to the line before the call's opening, on to its end.
                size_t from = text.rfind(';', at);
                from = from == std::string::npos ? 0 : from + 1;
                const size_t brace = text.rfind('{', at);
                if (brace != std::string::npos && brace + 1 > from) from = brace + 1;
                const size_t to = text.find(';', at);
                const std::string statement =
                    text.substr(from, (to == std::string::npos ? text.size() : to) - from);
                if (statement.find("MessageBox") == std::string::npos &&
                    statement.find("Box(") == std::string::npos)
                    continue;
                std::smatch m;
                const std::string words =
                    std::regex_search(statement, m, literal) ? m[1].str() : std::string();
                const bool defaultNo = statement.find("DEFBUTTON2") != std::string::npos;
                found.push_back({{rel, words}, defaultNo});
            }
        }
    return found;
}

// Shows the box through the program's own handler and answers it with one key once it is up.
int AnsweredByKey(unsigned flags, Qt::Key key)
{
    QTimer::singleShot(0,
                       [key]
                       {
                           QWidget* box = QApplication::activeModalWidget();
                           if (box == nullptr) return;
                           // The key goes where the box has its focus, as a keyboard's does.
                           QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
                       });
    return platform::MessageBox("Softlimit warning..continue?", "", flags);
}

} // namespace

TEST(MovingQuestions, EveryYesNoQuestionIsSweptOrNamed)
{
    const auto found = QuestionsInSources();
    ASSERT_FALSE(found.empty());
    std::set<Question> seen;
    for (const auto& [q, defaultNo] : found)
    {
        SCOPED_TRACE(q.File + ": \"" + q.Text + "\"");
        seen.insert(q);
        const bool moves = Moving.count(q) > 0;
        EXPECT_TRUE(moves || Still.count(q) > 0) << "a Yes/No question neither swept as one whose Yes moves "
                                                    "the machine nor named as one that moves "
                                                    "nothing";
        if (moves) EXPECT_TRUE(defaultNo) << "its Yes moves the machine: No must answer Enter, Space and Esc";
    }
    // The lists name only questions the program asks.
    for (const Question& q : Moving)
        EXPECT_TRUE(seen.count(q)) << q.File << ": \"" << q.Text << "\" is asked no more";
    for (const Question& q : Still)
        EXPECT_TRUE(seen.count(q)) << q.File << ": \"" << q.Text << "\" is asked no more";
}

// The program's own box: a question whose Yes moves the machine answers No to Enter, Space and
// Esc; Yes is given only by a deliberate click. The plug-ins' flag is the same.
TEST(MovingQuestions, EnterSpaceAndEscAnswerNo)
{
    static_assert(CV_MB_DEFBUTTON2 == platform::MB_DEFBUTTON2);
    corvane::TestApp();
    corvane::InstallQtMessageBox();
    const unsigned flags = platform::MB_YESNO | platform::MB_DEFBUTTON2;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape})
    {
        SCOPED_TRACE(std::unique_ptr<char[]>(QTest::toString(key)).get());
        EXPECT_EQ(AnsweredByKey(flags, key), platform::IDNO);
    }
    QTimer::singleShot(0,
                       []
                       {
                           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                           if (box) box->button(QMessageBox::Yes)->click();
                       });
    EXPECT_EQ(platform::MessageBox("Softlimit warning..continue?", "", flags), platform::IDYES);
    platform::SetMessageBoxHandler(nullptr);
}

namespace
{
// The dialog classes whose OK moves the machine.
const std::set<std::string> MovingPanels = {
    "PrepMoveDialog", // the preparation move back to a held point or to run from here's line
    "OkayToMove",     // Probe's start box: its Yes starts the sequence (No is its default)
};

// The dialog classes whose OK moves nothing, by what their OK does.
const std::set<std::string> StillPanels = {
    // Settings and tables: OK stores values (offsets and tools are stored, never moved to).
    "AutoSetInput",
    "AxisMotor",
    "BacklashDlg",
    "FixtureDlg",
    "FontSelect",
    "FormulaSet",
    "HotKeysDialog",
    "LogicControl",
    "ModBusConfig",
    "MPGCalibrate",
    "MotorTuning",
    "MyConfSheet",
    "PluginDialog",
    "SafeZ",
    "ScewMap",
    "SetUpDialog",
    "SlaveAxisDialog",
    "SpindlePulley",
    "ToolPathConfig",
    "ToolTableDialog",
    "UnitsDlg",
    "HomanConf",
    "DROCalc",
    // Answers handed to the caller, who moves nothing by them itself (a script's prompt, a key,
    // a password, a file, a profile, the motion device to start).
    "GetCoords",
    "QuestionDialog",
    "TextQuestion",
    "KeyCaptureDialog",
    "PasswordDialog",
    "MRUDialog",
    "CreateProfile",
    "ProfileDialog",
    "RestoreProfile",
    "FontColourDialog",
    "TakeOver",
    "Liability",
    "ResetWarning",
    // Windows that show, search or report: their OK closes them.
    "AboutBox",
    "AddonDlg",
    "BugReport",
    "CSheetFindDialog",
    "DoHelp",
    "FindReplaceDialog",
    "HelpTextsWindow",
    "MacroDialog",
    "Maintenance",
    "ModBusMonitorDialog",
    "ModBusStatus",
    "PathGenDialog",
    "Processor",
    "SerialRingDialog",
    "TorchVoltage",
    "Vexa3Video",
    // Their own buttons run the spindle or an axis while the window stands (and stop it when it
    // goes); OK moves nothing.
    "ServoTune",
    "SpindleCal",
    // Probe's settings and centre windows: OK takes the figures; the centre's move is a button
    // of its own that is never the default. The editor's options and Probe's sequence notice.
    "ProbeWindow",
    "EditorOptions",
    "MainConfig",
};

std::set<std::string> DialogClassesInSources()
{
    const std::filesystem::path top = CORVANE_SOURCE_DIR;
    // A class of its own, or a plain QDialog named where it is made.
    const std::regex declared(
        R"(class\s+(\w+)\s+(?:final\s+)?:\s*public\s+(?:\w+::)?(?:QDialog|SetUpDialog)\b)");
    const std::regex plain(R"re(QDialog\s+(\w+)\([^;]*\);\s*\1\.setObjectName\("(\w+)"\))re");
    std::set<std::string> found;
    for (const char* folder : {"app", "dialogs", "engine", "scripting", "plugins", "devices", "widgets",
                               "toolpath", "platform", "sheetgrid", "installer"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder))
        {
            const std::string rel = std::filesystem::relative(entry.path(), top).generic_string();
            const std::filesystem::path ext = entry.path().extension();
            if (!entry.is_regular_file() || rel.find("/tests/") != std::string::npos ||
                (ext != ".h" && ext != ".cpp"))
                continue;
            std::string text;
            if (!platform::ReadFileWhole(entry.path().string(), text)) continue;
            for (auto it = std::sregex_iterator(text.begin(), text.end(), declared);
                 it != std::sregex_iterator(); ++it)
                found.insert((*it)[1].str());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), plain);
                 it != std::sregex_iterator(); ++it)
                found.insert((*it)[2].str());
        }
    return found;
}

// Runs the preparation panel and presses one key where its focus is (after the focus is put in
// the safe Z edit, when asked) once it stands; the panel's result.
int PanelAnsweredByKey(Qt::Key key, bool inSafeZ)
{
    prompts::PrepMoveDialog panel;
    QTimer::singleShot(0,
                       [&panel, key, inSafeZ]
                       {
                           auto* edit = panel.findChild<QLineEdit*>("402");
                           if (inSafeZ && edit) edit->setFocus();
                           QWidget* at = QApplication::focusWidget();
                           QTest::keyClick(at && panel.isAncestorOf(at) ? at : &panel, key);
                           // A key that answered nothing leaves the panel standing: Cancel ends it.
                           if (panel.isVisible()) panel.done(-1);
                       });
    return panel.exec();
}
} // namespace

TEST(MovingPanels, EveryDialogIsSweptOrNamed)
{
    const std::set<std::string> found = DialogClassesInSources();
    ASSERT_FALSE(found.empty());
    for (const std::string& name : found)
        EXPECT_TRUE(MovingPanels.count(name) || StillPanels.count(name))
            << name
            << ": a dialog neither swept as one whose OK moves the machine nor named as one that moves "
               "nothing";
    for (const auto* list : {&MovingPanels, &StillPanels})
        for (const std::string& name : *list)
            EXPECT_TRUE(found.count(name)) << name << " is a dialog of the program no more";
}

// The preparation panel moves the machine on its OK: Return, keypad Enter, Space and Esc cancel
// it, in the safe Z edit as on its buttons; OK is given only by a deliberate click.
TEST(MovingPanels, ThePreparationPanelTakesNoEnter)
{
    corvane::TestApp();
    for (const bool inSafeZ : {false, true})
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape})
        {
            SCOPED_TRACE(std::unique_ptr<char[]>(QTest::toString(key)).get());
            SCOPED_TRACE(inSafeZ ? "in the safe Z edit" : "as it opens");
            EXPECT_NE(PanelAnsweredByKey(key, inSafeZ), int(QDialog::Accepted));
        }
    prompts::PrepMoveDialog panel;
    QTimer::singleShot(0, [&panel] { panel.findChild<QPushButton*>("1")->click(); });
    EXPECT_EQ(panel.exec(), int(QDialog::Accepted));
}
