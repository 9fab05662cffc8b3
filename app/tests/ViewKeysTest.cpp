// The view's key handling over real key events with the focus in a widget of the view
// that leaves the keys unhandled: Qt offers each key to the widgets around it in turn,
// the key still reaches them, yet the key handling takes it once.
#include "app/ViewKeys.h"
#include "app/Vexa4View.h"
#include "engine/tests/RunRig.h"
#include "platform/core/Sound.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace corvane;
using testing_support::RunRig;

namespace
{

// Counts the key presses a widget receives.
struct PressCounter : QObject
{
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

// A view with a focusable widget that ignores every key, "depth" widgets below the view.
struct FocusedIgnorer
{
    explicit FocusedIgnorer(int depth)
        : view(std::make_unique<FakeMachine>(), QString::fromStdString(rig.dir.Path())), keys(view, rig.E())
    {
        QWidget* parent = &view;
        for (int level = 1; level < depth; ++level)
        {
            parent = new QWidget(parent);
            parent->setObjectName(QString("Panel%1").arg(level));
        }
        auto* leaf = new QWidget(parent);
        leaf->setObjectName("KeyIgnorer");
        leaf->setFocusPolicy(Qt::StrongFocus);
        view.show();
        view.activateWindow();
    }
    QWidget* Focused()
    {
        auto* leaf = view.findChild<QWidget*>("KeyIgnorer");
        if (!leaf) return nullptr;
        leaf->setFocus();
        return QApplication::focusWidget() == leaf ? leaf : nullptr;
    }

    RunRig rig;
    CVexa4View view;
    ViewKeys keys;
};

} // namespace

TEST(ViewKeys, AKeyLeftUnhandledIsHandledOnce)
{
    TestApp();
    struct Case
    {
        std::vector<Qt::Key> keys;
        bool restart;
    } cases[] = {
        {{Qt::Key_QuoteLeft, Qt::Key_Backspace}, true},
        {{Qt::Key_QuoteLeft, Qt::Key_QuoteLeft, Qt::Key_Backspace}, false},
    };
    for (int depth : {1, 2})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << c.keys.size() << " keys");
            FocusedIgnorer f(depth);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
            QWidget* leaf = f.Focused();
            ASSERT_NE(leaf, nullptr);
            PressCounter atLeaf, atView;
            leaf->installEventFilter(&atLeaf);
            f.view.installEventFilter(&atView);
            for (Qt::Key key : c.keys)
                QTest::keyClick(leaf, key);
            EXPECT_EQ(f.rig.E().Block.DriverStartPending != 0, c.restart);
            // The keys went on through the widgets around the focused one.
            EXPECT_EQ(atLeaf.presses, int(c.keys.size()));
            EXPECT_EQ(atView.presses, int(c.keys.size()));
        }
}

TEST(ViewKeys, AKeyLeftUnhandledClicksOnce)
{
    TestApp();
    for (int depth : {1, 2})
    {
        SCOPED_TRACE(depth);
        FocusedIgnorer f(depth);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
        QWidget* leaf = f.Focused();
        ASSERT_NE(leaf, nullptr);
        f.rig.E().KeyClick = true;
        f.view.EntryActive = true; // an entry without a control: the digit stays unused
        platform::SoundRecorder sound;
        QTest::keyClick(leaf, Qt::Key_7);
        EXPECT_EQ(sound.Played().size(), 1u);
        QTest::keyClick(leaf, Qt::Key_8);
        EXPECT_EQ(sound.Played().size(), 2u);
    }
}
