// The general logic dialog: which options are stored at the click, which at OK, which by
// the engine's shutdown save, and the checked numbers (LookAhead, shuttle acceleration).

#include "dialogs/LogicControl.h"

#include <QCheckBox>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"

using namespace config;
using namespace config_test;

TEST(LogicControlDialog, LookAheadAndShuttleAreCheckedAtOk)
{
    struct
    {
        const char* lookAhead;
        int stored;
        const char* shuttle;
        int word;
    } cases[] = {{"0", 1, "1", 2048},      {"35", 35, "10000", 1},
                 {"-4", 1, "0", 20480000}, {"abc", 1, "nan", 20480000},
                 {"7", 7, "0,5", 4096},    {"99999999999", INT32_MAX, "1e999", 20480000}};
    Machine m;
    for (const auto& c : cases)
    {
        LogicControl d(m.E());
        Control<QLineEdit>(d, "426")->setText(c.lookAhead);
        Control<QLineEdit>(d, "794")->setText(c.shuttle);
        Click(d, "554");
        EXPECT_EQ(m.E().LookAhead, c.stored) << c.lookAhead;
        EXPECT_EQ(m.B().ShuttleAccel, c.word) << c.shuttle;
    }
    LogicControl shown(m.E());
    EXPECT_EQ(Control<QLineEdit>(shown, "794")->text(), "0.0001") << "2048 / 20480000 s, cut to 4 decimals";
}

TEST(LogicControlDialog, ClicksStoreAtOnceOkStoresTheRestAndTheEngineSavesItsShare)
{
    Machine m({{"Editor", "/usr/bin/vi"}, {"INIT", "G80 G40"}});
    MotionEngine& e = m.E();
    {
        LogicControl d(e);
        EXPECT_EQ(Control<QLineEdit>(d, "463")->text(), "/usr/bin/vi");
        Click(d, "292"); // Exact Stop
        EXPECT_EQ(m.FileKey("PathMode"), "1") << "written at the click";
        EXPECT_EQ(e.Setup.PathMode, 1);
        EXPECT_EQ(e.Planner.GetPathMode(), 1);
        Click(d, "655"); // sounds
        Control<QLineEdit>(d, "463")->setText("/opt/typed/editor");
        Control<QLineEdit>(d, "642")->setText("G17");
        Control<QCheckBox>(d, "722")->setChecked(true); // Z 2.5D, saved by the engine
        d.reject();                                     // the close box
    }
    EXPECT_EQ(m.FileKey("Sounds"), "1");
    EXPECT_TRUE(e.Sounds);
    EXPECT_EQ(m.FileKey("Editor"), "/usr/bin/vi") << "a typed path is not stored";
    EXPECT_EQ(m.FileKey("INIT"), "G80 G40") << "OK options: nothing at the close box";
    EXPECT_FALSE(e.Z25D);

    {
        LogicControl d(e);
        EXPECT_TRUE(Control<QRadioButton>(d, "292")->isChecked());
        d.ChooseEditor = [](const QString& start)
        {
            EXPECT_EQ(start, "/usr/bin/vi");
            return QString("/opt/a very long folder name/that is kept whole/editor");
        };
        Click(d, "462");
        EXPECT_EQ(m.FileKey("Editor"), "/opt/a very long folder name/that is kept whole/editor");
        Control<QLineEdit>(d, "642")->setText("G17");
        Control<QCheckBox>(d, "722")->setChecked(true);
        Control<QLineEdit>(d, "573")->setText("12x");
        Click(d, "554");
    }
    EXPECT_EQ(m.FileKey("INIT"), "G17");
    EXPECT_EQ(e.ResetInitLine, "G17");
    EXPECT_EQ(m.FileKey("Debounce"), "12");
    EXPECT_EQ(m.B().Debounce, 12);
    EXPECT_TRUE(e.Z25D);
    EXPECT_EQ(m.FileKey("Z25D"), "<none>") << "left to the engine's save";
    m.Restart();
    EXPECT_TRUE(m.E().Z25D);
    EXPECT_EQ(m.E().Setup.PathMode, 1);
}
