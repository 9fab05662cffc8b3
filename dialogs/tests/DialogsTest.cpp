/*
 * Drives the profile chooser, the create and restore dialogs and the legal notice as an operator
 * would, and checks the result codes, the files left on disk and the message boxes raised. The
 * fixture gives each test an empty scratch folder and makes it the working folder, where the
 * profile dialogs look for their files. A test queues its clicks first and then enters the
 * dialog's modal loop, which runs them. Controls are looked up by object names that are numbers
 * written as text. A scripted responder collects the texts of the boxes, so a test can compare
 * them afterwards.
 */
#include "dialogs/Liability.h"
#include "dialogs/ProfileDialogs.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

QApplication* DialogsApp()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Runs action on the dialog once its modal loop is running.
template <class Dialog, class F> int RunWith(Dialog& d, F action)
{
    // A zero timer fires only when events are processed, which first happens inside exec(). The
    // action has to close the dialog, or exec() never returns. With d as the context object, a
    // call still pending when d is destroyed is dropped.
    QTimer::singleShot(0, &d, [&d, action] { action(d); });
    return d.exec();
}

// Matches the type as well as the object name, so a control of another type under the same number
// counts as missing. The failure is recorded with the number and the result is null.
template <class T> T* Find(QWidget& w, const char* id)
{
    T* c = w.findChild<T*>(id);
    EXPECT_NE(c, nullptr) << id;
    return c;
}

std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps "\r\n" as it is in the file. A missing file reads as "", the same as an
    // empty one, so a test for an empty file must check that it exists too.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DialogsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        DialogsApp();
        // The process number keeps test programs running side by side out of each other's folders.
        // A leftover folder under a reused number is removed before the new one is made.
        dir = fs::temp_directory_path() / ("corvane-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "xmlbackups");
        platform::SetWorkingFolder(dir.string());
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& name, const std::string& text = "<profile/>")
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    fs::path dir;
    platform::ScriptedResponder boxes;
};

} // namespace

TEST_F(DialogsTest, ChooserWithOnlyHiddenProfilesUsesDefaultWithoutShowing)
{
    Write("Wendrix1.xml");
    Write("OldDallowen.xml");
    // Both names count as hidden, so there is nothing to choose. exec() is called with no action
    // queued: if the dialog did open, nobody would close it and the test would hang here.
    ProfileDialog d;
    EXPECT_EQ(d.exec(), 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.ChosenProfile(), "Default");
    EXPECT_EQ(ReadAll(dir / "Profile.txt"), "Default");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "No Profiles Found..Using empty profile Default.xml");
}

TEST_F(DialogsTest, ChooserOkDeleteAndCancel)
{
    Write("Zed.xml");
    Write("Alpha.xml");
    Write("Wendrix.xml");
    ProfileDialog d;
    EXPECT_EQ(d.windowTitle(), "文档");
    int r = RunWith(d,
                    [](ProfileDialog& dlg)
                    {
                        // Three files were written but two are listed, as Wendrix is hidden. Alpha
                        // stands at row 0 and Zed at row 1, so OK with no row selected falls back
                        // to the first entry, Alpha.
                        auto* list = Find<QListWidget>(dlg, "1002");
                        EXPECT_EQ(list->count(), 2);
                        list->setCurrentRow(-1);
                        Find<QPushButton>(dlg, "1")->click();
                    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d.ChosenProfile(), "Alpha");
    EXPECT_EQ(ReadAll(dir / "Profile.txt"), "Alpha");

    ProfileDialog d2;
    r = RunWith(d2,
                [](ProfileDialog& dlg)
                {
                    Find<QListWidget>(dlg, "1002")->setCurrentRow(1);
                    Find<QPushButton>(dlg, "1005")->click(); // deletes Zed
                    EXPECT_EQ(dlg.ProfileCount(), 1);
                    Find<QPushButton>(dlg, "547")->click();
                });
    // Leaving by this button gives 2, but a deletion made earlier in the same dialog is already
    // done and stays done.
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(fs::exists(dir / "Zed.xml"));
    EXPECT_TRUE(fs::exists(dir / "Alpha.xml"));
}

TEST_F(DialogsTest, CreateClonesEmptiesAndNeverOverwrites)
{
    Write("Alpha.xml", "alpha");
    Write("Beta.xml", "beta");
    Write("Wendrix.xml", "w");
    // Fills in the dialog and presses OK. A row of -1 leaves the clone list's selection as the
    // dialog set it up, which the cases below use for "no clone chosen".
    auto create = [&](const QString& name, int row, bool empty)
    {
        CreateProfile c;
        EXPECT_EQ(c.CloneList()->findItems("Wendrix", Qt::MatchExactly).size(),
                  1); // hidden names are offered here
        return RunWith(c,
                       [=](CreateProfile& dlg)
                       {
                           if (row >= 0) Find<QListWidget>(dlg, "215")->setCurrentRow(row);
                           Find<QLineEdit>(dlg, "732")->setText(name);
                           Find<QCheckBox>(dlg, "529")->setChecked(empty);
                           Find<QPushButton>(dlg, "1")->click();
                       });
    };
    EXPECT_EQ(create("Gamma", 0, false), 1);
    EXPECT_EQ(ReadAll(dir / "Gamma.xml"), "alpha");
    create("Beta", 0, false); // existing: unchanged
    EXPECT_EQ(ReadAll(dir / "Beta.xml"), "beta");
    create("Empty", -1, true);
    // An empty profile is a file of no bytes. The existence check comes first because ReadAll also
    // gives "" for a missing file.
    EXPECT_TRUE(fs::exists(dir / "Empty.xml"));
    EXPECT_EQ(ReadAll(dir / "Empty.xml"), "");
    create("Beta", -1, true); // empty over an existing one: refused
    EXPECT_EQ(ReadAll(dir / "Beta.xml"), "beta");
    create("../Outside", -1, true);
    EXPECT_FALSE(fs::exists(dir.parent_path() / "Outside.xml"));
    create("../Clone", 0, false); // a clone under a name that is no file name here: refused aloud
    EXPECT_FALSE(fs::exists(dir.parent_path() / "Clone.xml"));
    create("Nothing", -1, false); // no clone chosen: nothing made
    EXPECT_FALSE(fs::exists(dir / "Nothing.xml"));
    // Five of the seven attempts make no file, yet only three boxes appear, so not each refusal is
    // announced.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Couldn't create the file!", "Couldn't create the file!",
                                        "Couldn't create the file!"}));
}

TEST_F(DialogsTest, RestoreListsOldestFirstWithRunsBack)
{
    // The numbers go from one digit to two on purpose: sorted as text, 10 and 11 would come before
    // 7. The dot in "My.Mill" checks that the profile's name is not cut at its first dot.
    for (int n = 7; n <= 11; ++n)
        Write("xmlbackups/My.Mill.xb" + std::to_string(n));
    RestoreProfile d("My.Mill");
    EXPECT_EQ(d.windowTitle(), "恢复原有设置");
    const int r = RunWith(d,
                          [](RestoreProfile& dlg)
                          {
                              auto* combo = Find<QComboBox>(dlg, "1257");
                              QStringList items;
                              for (int i = 0; i < combo->count(); ++i)
                                  items << combo->itemText(i);
                              EXPECT_EQ(items, (QStringList{" 5 ", " 4 ", " 3 ", " 2 ", " 1 "}));
                              // Entries count runs back from the newest backup: 7 shows as 5 and
                              // 11 as 1. Index 4 is the last entry, " 1 ", so the choice must be
                              // xb11.
                              combo->setCurrentIndex(4);
                              Find<QPushButton>(dlg, "1")->click();
                          });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d.ChosenBackup(), "My.Mill.xb11");

    RestoreProfile none("Nobody");
    RunWith(none, [](RestoreProfile& dlg) { Find<QPushButton>(dlg, "1")->click(); });
    EXPECT_EQ(none.ChosenBackup(), ""); // nothing to copy
}

TEST_F(DialogsTest, LegalNoticeAgreeRefuseAndMissingFile)
{
    // With no notice to show, exec() raises the box and returns 1 without waiting for a button, so
    // no action is queued.
    Liability missing(QString::fromStdString(dir.string()));
    EXPECT_EQ(missing.exec(), 1);
    EXPECT_EQ(boxes.Texts().back(), " Corrupt install, no license file found. Aborting.");

    Write("Liability.txt", "Line one\r\nLine two\n");
    // Each row is a way out, the tick, and the expected result and DontAsk. The tick is kept
    // whichever way the dialog closes. Escape, the row with no button, ends like button "2".
    struct Case
    {
        const char* button;
        bool tick;
        int result, dontAsk;
    } cases[] = {{"2", false, 2, 0}, {"2", true, 2, 1}, {"1", true, 1, 1}, {nullptr, true, 2, 1}};
    for (const auto& c : cases)
    {
        Liability d(QString::fromStdString(dir.string()));
        EXPECT_EQ(d.windowTitle(), "Legal Notice..");
        const int r =
            RunWith(d,
                    [c](Liability& dlg)
                    {
                        EXPECT_EQ(Find<QPlainTextEdit>(dlg, "1260")->toPlainText(), "Line one\nLine two\n");
                        Find<QCheckBox>(dlg, "529")->setChecked(c.tick);
                        if (c.button)
                            Find<QPushButton>(dlg, c.button)->click();
                        else
                            QTest::keyClick(&dlg, Qt::Key_Escape);
                    });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(d.DontAsk, c.dontAsk);
        // The file mixes "\r\n" and "\n". NoticeText gives "\r\n" for both, while the edit control
        // shows plain "\n".
        EXPECT_EQ(d.NoticeText(), "Line one\r\nLine two\r\n");
    }
    // The shipped notice is read whole without scrolling, on the 1024 x 768 screen too.
    {
        std::string shipped;
        ASSERT_TRUE(
            platform::ReadFileWhole(std::string(CORVANE_SOURCE_DIR) + "/resources/Liability.txt", shipped));
        Write("Liability.txt", shipped);
        Liability d(QString::fromStdString(dir.string()));
        RunWith(d,
                [](Liability& dlg)
                {
                    auto* edit = Find<QPlainTextEdit>(dlg, "1260");
                    // The layout has to settle before the scroll bars have their final ranges. A
                    // maximum of 0 then means that the whole text fits.
                    QApplication::processEvents();
                    EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0) << "the last lines need scrolling";
                    EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0) << "the long lines need scrolling";
                    EXPECT_LE(dlg.width(), 1024);
                    EXPECT_LE(dlg.height(), 768);
                    Find<QPushButton>(dlg, "2")->click();
                });
    }
    Write("Liability.txt", "");
    // An empty notice is not a missing one: the dialog opens as usual and waits for a button.
    Liability empty(QString::fromStdString(dir.string()));
    EXPECT_EQ(RunWith(empty, [](Liability& dlg) { Find<QPushButton>(dlg, "2")->click(); }), 2);
}

// The shipped notice tells the operator which button does what by the captions on the screen:
// every quoted caption is one the dialog shows, each of its three is named, and the left and
// right it speaks of are where the buttons stand.
TEST_F(DialogsTest, TheShippedNoticeNamesTheCaptionsOnTheScreen)
{
    Liability d(QString::fromUtf8(CORVANE_SOURCE_DIR "/resources"));
    ASSERT_TRUE(d.LoadNotice());
    QStringList quoted;
    // simplified() turns line breaks into single blanks, so a caption wrapped over two lines still
    // matches. After the split at the quote marks the odd parts are the quoted ones: a "b" c "d"
    // gives b at 1 and d at 3.
    const QStringList parts = d.NoticeText().simplified().split('"');
    for (int i = 1; i < parts.size(); i += 2)
        quoted << parts[i].trimmed();
    QStringList captions;
    // The order matters below: captions[0] is button "1", expected on the left, and captions[1] is
    // button "2", on the right.
    for (const char* id : {"1", "2"})
        captions << Find<QPushButton>(d, id)->text().trimmed();
    captions << Find<QCheckBox>(d, "529")->text().trimmed();
    for (const QString& q : quoted)
        EXPECT_TRUE(captions.contains(q))
            << "the notice names \"" << q.toStdString() << "\", which is not on the screen";
    for (const QString& c : captions)
        EXPECT_TRUE(quoted.contains(c)) << "the notice does not name \"" << c.toStdString() << "\"";
    const QString text = d.NoticeText().simplified();
    EXPECT_TRUE(text.contains("left button, \"" + captions[0] + "\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("right button, \"" + captions[1] + "\"")) << text.toStdString();
    // The layout places the buttons when the dialog is shown; before that their x positions mean
    // nothing.
    d.show();
    EXPECT_LT(Find<QPushButton>(d, "1")->x(), Find<QPushButton>(d, "2")->x());
}
