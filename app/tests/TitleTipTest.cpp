#include "app/TitleTip.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

using namespace corvane;

TEST(TitleTip, ShowsOverItsRectangleAndKeepsAShownText)
{
    TestApp();
    TitleTip tip;
    // No window of the program has the focus: nothing shows.
    if (QApplication::activeWindow() == nullptr && QApplication::focusWidget() == nullptr)
    {
        tip.Show(QRect(100, 100, 200, 20), "X1");
        EXPECT_FALSE(tip.isVisible());
    }

    QWidget owner;
    owner.show();
    owner.activateWindow();
    QApplication::setActiveWindow(&owner);
    ASSERT_NE(QApplication::activeWindow(), nullptr);

    tip.Show(QRect(100, 100, 0, 20), "X1"); // an empty rectangle
    EXPECT_FALSE(tip.isVisible());

    // Four history lines over a 20-pixel rectangle: as wide as the text on one line, as
    // tall as its lines, moved up to end at the rectangle's bottom.
    const QRect r(100, 400, 200, 20);
    tip.Show(r, "G0 X1\nG0 X2\nG0 X3\nG0 X4");
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.TipText(), " G0 X1\nG0 X2\nG0 X3\nG0 X4 ");
    const QFontMetrics fm(tip.font());
    const QRect text = tip.TextRect();
    EXPECT_EQ(text.left(), 99);
    EXPECT_GE(text.width(), fm.horizontalAdvance(" G0 X1G0 X2G0 X3G0 X4 "));
    EXPECT_GE(text.height(), 4 * fm.height());
    EXPECT_EQ(text.top() + text.height(), r.top() + r.height());
    EXPECT_EQ(tip.geometry(), QRect(text.left() - 3, text.top() - 1, text.width() + 3, text.height()));

    // Shown again while visible: nothing changes.
    tip.Show(QRect(0, 0, 50, 50), "other");
    EXPECT_EQ(tip.TipText(), " G0 X1\nG0 X2\nG0 X3\nG0 X4 ");
    tip.Hide();
    EXPECT_FALSE(tip.isVisible());

    // A one-line text over a tall rectangle stays at its top, two pixels down.
    tip.Show(QRect(10, 10, 300, 200), "abnormal");
    EXPECT_EQ(tip.TextRect().top(), 12);
    EXPECT_EQ(tip.TextRect().height(), fm.boundingRect(QRect(0, 0, tip.TextRect().width(), 1000),
                                                       Qt::TextWordWrap, " abnormal ").height());
}
