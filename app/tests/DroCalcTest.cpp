/*
 * Checks the DRO calculator at two levels. The core tests feed strings of key captions to
 * DroCalcCore through Press and compare the resulting number or display text; the expected numbers
 * come from python3, which must be installed. The on-screen tests click a DRO in a scripted view,
 * work the real dialog by its key ids and check what reaches DRO 800 of the fake machine.
 */
#include "app/DroCalc.h"
#include "app/Vexa4View.h"
#include "ScriptedView.h"
#include "UiTestSupport.h"


#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>

using namespace corvane;

namespace
{

// Keys by caption as the operator reads them.
void Press(DroCalcCore& c, const std::string& key)
{
    // An unknown caption ends in a test failure, so a misspelt key in a case cannot pass as a key
    // that does nothing.
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        c.Digit(key[0] - '0');
    else if (key == "+") c.Binary(DroCalcCore::Add);
    else if (key == "-") c.Binary(DroCalcCore::Subtract);
    else if (key == "*") c.Binary(DroCalcCore::Multiply);
    else if (key == "/") c.Binary(DroCalcCore::Divide);
    else if (key == "mod") c.Binary(DroCalcCore::Modulus);
    else if (key == "x^y") c.Binary(DroCalcCore::Power);
    else if (key == "sin") c.Unary(DroCalcCore::Sine);
    else if (key == "cos") c.Unary(DroCalcCore::Cosine);
    else if (key == "tan") c.Unary(DroCalcCore::Tangent);
    else if (key == "tanh") c.Unary(DroCalcCore::HyperbolicTangent);
    else if (key == "n!") c.Unary(DroCalcCore::Factorial);
    else if (key == "log") c.Unary(DroCalcCore::Log10);
    else if (key == "ln") c.Unary(DroCalcCore::NaturalLog);
    else if (key == "1/x") c.Unary(DroCalcCore::Reciprocal);
    else if (key == "sqr") c.Unary(DroCalcCore::SquareRoot);
    else if (key == "=") c.Equals();
    else if (key == "<-") c.Backspace();
    else if (key == "+/-") c.Sign();
    else if (key == "C") c.Clear();
    else if (key == "CE") c.ClearEntry();
    else if (key == ".") c.Point();
    else if (key == "PI") c.Pi();
    else ADD_FAILURE() << "no key " << key;
}

// Keys are split at blanks: "x^y" is one key, while the number 10 is written "1 0". With 10
// opened, "+ 5 =" adds 5 to the opened value and returns 15.
double Calculate(double opened, const std::string& keys)
{
    DroCalcCore c;
    c.Open(opened);
    std::istringstream in(keys);
    for (std::string k; in >> k;)
        Press(c, k);
    return c.Shown();
}

// Every expression evaluated by python3's math module, one result a line.
std::vector<double> Python(const std::vector<std::string>& expressions)
{
    // One script holds all the expressions, so the interpreter starts once. repr prints enough
    // digits for strtod to get the same double back.
    std::string program = "import math\n";
    for (const std::string& e : expressions)
        program += "print(repr(float(" + e + ")))\n";
    const std::string path = ::testing::TempDir() + "/calc_expect.py";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(program.c_str(), f);
    std::fclose(f);
    std::FILE* p = ::popen(("python3 " + path).c_str(), "r");
    std::vector<double> out;
    char line[128];
    while (p && std::fgets(line, sizeof line, p))
        out.push_back(std::strtod(line, nullptr));
    if (p) ::pclose(p);
    return out;
}

} // namespace

TEST(DroCalcCore, KeySequencesGiveWhatPythonsMathGives)
{
    struct Case
    {
        double Opened;
        const char* Keys;
        // The expression whose value the keys must give, which is not always the textbook formula:
        // "0 n!" expects 0, and 2 to the power 0.5 expects 1. Angles are in degrees, for tanh too,
        // and use 6.283185307 for a full turn. The full two pi would move the tangent of 45 by
        // about 4.5e-11, more than the 1e-12 allowed.
        const char* Python;
    };
    const std::vector<Case> cases = {
        {10, "+ 5 =", "10 + 5"},
        {10, "+ 5 = =", "10 + 5 + 5"},
        {0, "2 x^y 1 0 =", "2 ** 10"},
        {0, "2 x^y 0 . 5 =", "1"},
        {0, "5 n!", "math.factorial(5)"},
        {0, "0 n!", "0"},
        {0, "9 0 sin", "math.sin(90 / 360 * 6.283185307)"},
        {0, "6 0 cos", "math.cos(60 / 360 * 6.283185307)"},
        {0, "4 5 tan", "math.tan(45 / 360 * 6.283185307)"},
        {0, "3 0 tanh", "math.tanh(30 / 360 * 6.283185307)"},
        {0, "1 2 3 <-", "12"},
        {0, "1 . 2 5 <-", "1.2"},
        {0, "1 0 0 0 log", "math.log10(1000)"},
        {0, "2 ln", "math.log(2)"},
        {0, "8 1/x", "1 / 8"},
        {0, "2 sqr", "math.sqrt(2)"},
        {0, "1 7 mod 5 =", "math.fmod(17, 5)"},
        {0, "7 +/- * 3 =", "-7 * 3"},
        {0, "PI * 2 =", "3.14159265359 * 2"},
        {25.4, "/ 2 =", "25.4 / 2"},
        {10, "- 4 = C 3 +", "3"},
        {0, "9 CE 4 - 1 =", "4 - 1"},
        {0, "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6", "1234567891234"}, // at most 13 digits
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases)
        expressions.push_back(c.Python);
    const std::vector<double> expected = Python(expressions);
    // Has to stop the test, since the loop below indexes expected by case. A script that fails
    // part way also prints too few lines and is caught here.
    ASSERT_EQ(expected.size(), cases.size()) << "python3 did not run";
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(Calculate(cases[i].Opened, cases[i].Keys), expected[i], 1e-12) << cases[i].Keys;
}

TEST(DroCalcCore, DisplayTextAndResultsWithoutAValue)
{
    struct Case
    {
        double Opened;
        const char* Keys;
        const char* Display;
    };
    const Case cases[] = {
        {12, "", "12."},
        {0, "", "0."},
        {-0.5, "", "-0.5"},
        {0, "1 . 2 5", "1.25"},
        {0, "1 . 2 0", "1.20"}, // the typed decimals, trailing zero and all
        {0, "1 . 2 0 +", "1.2"},
        {0, ". 5", "5."}, // a point as the very first key is lost
        {0, "1 / 0 =", "Error"},
        {0, "1 +/- sqr", "Error"},
        {0, "1 7 1 n!", "Error"}, // beyond a double: no key freezes the screen
        {0, "9 x^y 9 9 9 9 9 9 9 9 9 =", "Error"},
        {0, "PI", "3.14159265359"},
    };
    for (const Case& c : cases)
    {
        DroCalcCore calc;
        calc.Open(c.Opened);
        std::istringstream in(c.Keys);
        for (std::string k; in >> k;)
            Press(calc, k);
        // The display is compared because "Error" and a typed trailing zero exist only as text.
        EXPECT_EQ(calc.Display(), c.Display) << c.Keys;
    }
}

TEST(DroCalcCore, PlacedBelowTheDroAndInsideTheView)
{
    // Rectangles are left, top, right, bottom, and the calculator is 290 by 240. At left 800 it
    // would reach 1090, 90 too far, so it starts at 710. Under a DRO ending at 640 it would reach
    // 880, past 700, so its top goes to 600 - 240 = 360.
    const ScreenRect client{0, 0, 1000, 700};
    // Below the DRO.
    EXPECT_EQ(PlaceCalculator({100, 50, 300, 90}, 290, 240, client), (ScreenRect{100, 90, 390, 330}));
    // Past the right edge: moved left by the excess.
    EXPECT_EQ(PlaceCalculator({800, 50, 990, 90}, 290, 240, client), (ScreenRect{710, 90, 1000, 330}));
    // Past the bottom: directly above the DRO.
    EXPECT_EQ(PlaceCalculator({100, 600, 300, 640}, 290, 240, client), (ScreenRect{100, 360, 390, 600}));
}

namespace
{

class DroCalcOnScreen : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        view = ShowScriptedView(folder, machine, 1024, 768);
        ScreenControlRecord r;
        r.Kind = KindDro;
        r.Number = 0; // DRO 800
        ASSERT_TRUE(LoadOneControl(*view, folder, r, {10, 10, 210, 50}));
        // Set before the tick and the update below, so that the DRO already shows 10 when a test
        // clicks it.
        machine->Dros[800] = 10.0;
        dro = view->Controls.at(0)->As<DROEdit>();
        ASSERT_NE(dro, nullptr);
        view->ServiceTick();
        dro->Update(); // the refresh of a tick
        view->Context().CalculatorEntry = true;
    }
    // Clicks the DRO; once the calculator is up, presses the keys by command id, noting
    // what the DRO shows after them, then ends with OK (555) or Cancel (639).
    void Calculate(std::vector<int> keys, int end)
    {
        // Queued before the click, because the click does not return while the modal calculator is
        // open; the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [this, keys, end]
        {
            auto* calc = qobject_cast<DROCalc*>(QApplication::activeModalWidget());
            if (!calc)
            {
                ADD_FAILURE() << "no calculator";
                return;
            }
            for (int id : keys)
                QTest::mouseClick(calc->Key(id), Qt::LeftButton);
            // Read before the end key, which closes the calculator and commits or drops the value.
            shownWhileOpen = dro->Text();
            QTest::mouseClick(calc->Key(end), Qt::LeftButton);
        });
        QTest::mouseClick(dro, Qt::LeftButton);
    }

    // Declared before the view, so it is destroyed after it and the folder outlasts the view.
    ScratchProgramFolder folder{"drocalc"};
    FakeMachine* machine = nullptr;
    std::unique_ptr<CVexa4View> view;
    // Points into the view's Controls and is valid only as long as the view.
    DROEdit* dro = nullptr;
    QString shownWhileOpen;
};

} // namespace

TEST_F(DroCalcOnScreen, OkCommitsWhatTheDroShows)
{
    // "+", "5", "=": the DRO shows 15 through its own format while the calculator is open.
    Calculate({26466, 26458, 26467}, 555);
    EXPECT_EQ(shownWhileOpen, "+15.0000");
    EXPECT_DOUBLE_EQ(machine->Dros[800], 15.0);
    EXPECT_FALSE(dro->InEntry());
}

TEST_F(DroCalcOnScreen, CancelAndErrorsLeaveTheValue)
{
    // The same keys that commit 15 with OK; Cancel must leave the 10.
    Calculate({26466, 26458, 26467}, 639);
    EXPECT_DOUBLE_EQ(machine->Dros[800], 10.0);
    // "/", "0", "=" shows "Error"; OK writes nothing.
    Calculate({26463, 26468, 26467}, 555);
    EXPECT_EQ(shownWhileOpen, "Error");
    EXPECT_DOUBLE_EQ(machine->Dros[800], 10.0);
    // Back to the engine's value at the next refresh.
    dro->Update();
    EXPECT_EQ(dro->Text(), "+10.0000");
}
