// Questions whose Yes starts or moves the machine: Enter and Space pressed without a choice,
// and Esc, answer No. The questions are read from the program's sources: every Yes/No box a
// caller asks is either one that moves (and carries the default No) or named here as one that
// moves nothing; a new one that is neither fails.

#include "app/QtPlatform.h"
#include "app/tests/UiTestSupport.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/PlugInInterface.h"

#include <QApplication>
#include <QMessageBox>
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
