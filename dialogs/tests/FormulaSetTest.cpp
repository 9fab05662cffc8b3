// The formula-axes dialog: Test evaluates the text in the box with the test values, a formula
// that does not parse shows its message and 0, OK takes the formulas and the switch.

#include "dialogs/FormulaSet.h"

#include "platform/core/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace
{
void FormulaSetApp()
{
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

QString Result(FormulaSet& d)
{
    return d.findChild<QLineEdit*>("Result")->text();
}
} // namespace

TEST(FormulaSet, TestShowsTheValueOrTheErrorAndOkTakesFormulasAndSwitch)
{
    FormulaSetApp();
    std::string AxisFormula[6] = {"x", "y", "z", "a", "b", "c"};
    bool FormulasOn = true;
    std::vector<std::pair<std::string, std::string>> boxes;
    const auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, unsigned flags)
        {
            boxes.emplace_back(text, caption);
            return platform::SafeAnswer(flags);
        });

    FormulaSet d(AxisFormula, FormulasOn);
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("公式化轴的修正"));
    // The default formula of X with every test value 1.
    QTest::mouseClick(d.findChild<QPushButton*>("Test0"), Qt::LeftButton);
    EXPECT_EQ(Result(d), "1");
    EXPECT_TRUE(boxes.empty());
    // The text in the box is tested, with the test values as typed.
    d.findChild<QLineEdit*>("Formula1")->setText("y*3+t");
    d.findChild<QLineEdit*>("TestY")->setText("2.5");
    d.findChild<QLineEdit*>("TestT")->setText("4");
    QTest::mouseClick(d.findChild<QPushButton*>("Test1"), Qt::LeftButton);
    EXPECT_EQ(Result(d), "11.5");
    EXPECT_EQ(AxisFormula[1], "y"); // nothing taken before OK
    // A formula that does not parse.
    d.findChild<QLineEdit*>("Formula2")->setText("2X");
    QTest::mouseClick(d.findChild<QPushButton*>("Test2"), Qt::LeftButton);
    EXPECT_EQ(Result(d), "0");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Error found on position 2!");
    EXPECT_EQ(boxes[0].second, "Error in Formula");

    // OK refuses a formula the axis cannot read: the box names it and what it keeps, and
    // nothing is taken.
    d.findChild<QCheckBox*>("On")->setChecked(false);
    QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].first,
              "f(z): \"2X\" is refused; it must be a formula of x, y, z, a, b, c, t and d that can "
              "be read (Error found on position 2!). The stored value z stays.");
    EXPECT_EQ(d.findChild<QLineEdit*>("Formula2")->text(), "z");
    EXPECT_TRUE(FormulasOn);
    EXPECT_EQ(AxisFormula[1], "y");
    // OK with the box cleared switches the formula axes off and takes the formulas.
    QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(FormulasOn);
    EXPECT_EQ(AxisFormula[1], "y*3+t");
    EXPECT_EQ(AxisFormula[2], "z");

    platform::SetMessageBoxHandler(previous);
}
