/*
 * Lets the operator edit six axis formulas, switch them on or off and try them with test values.
 * The boxes hold copies; the caller's strings and switch, kept by reference, change only in Store,
 * after its checks have passed. Formulas are checked when a box is left and again in Store, both
 * times by the shared parser that also computes the tests. ShowFormulas runs the dialog on the
 * engine's own settings and publishes them to the planners afterwards.
 */
#include "dialogs/FormulaSet.h"

#include "engine/MotionEngine.h"
#include "motion/formula/FormulaParser.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

FormulaSet::FormulaSet(std::string (&formulas)[6], bool& formulasOn, QWidget* parent)
    : SetUpDialog(parent), formulas_(formulas), formulasOn_(formulasOn)
{
    setWindowTitle(QString::fromUtf8(Caption));
    auto* layout = new QVBoxLayout(this);
    on_ = new QCheckBox(QString::fromUtf8("公式"), this);
    on_->setObjectName("On");
    layout->addWidget(on_);
    auto* rows = new QGridLayout;
    const char* labels[6] = {"f(x) =", "f(y) = ", "f(z) = ", "f(a) = ", "f(b) =", "f(c) ="};
    for (int i = 0; i < 6; ++i)
    {
        rows->addWidget(new QLabel(labels[i], this), i, 0);
        formula_[i] = new QLineEdit(this);
        formula_[i]->setObjectName(QString("Formula%1").arg(i));
        rows->addWidget(formula_[i], i, 1);
        auto* test = new QPushButton(QString::fromUtf8(" 测试"), this);
        test->setObjectName(QString("Test%1").arg(i));
        connect(test, &QPushButton::clicked, this, [this, i] { OnTestFormula(i); });
        rows->addWidget(test, i, 2);
    }
    layout->addLayout(rows);
    auto* group = new QGroupBox(QString::fromUtf8("测试变量设置"), this);
    auto* values = new QGridLayout(group);
    const char* names[8] = {"X", "Y", "Z", "A", "B", "C", "T", "D"};
    for (int i = 0; i < 8; ++i)
    {
        test_[i] = new QLineEdit(group);
        test_[i]->setObjectName(QString("Test") + names[i]);
        // X, Y, Z and A, B, C fill two rows of three, T and D a fourth column: B (i = 4) lands in
        // row 1, column 1, with its label in grid column 2 and its box in 3.
        const int row = i < 6 ? i / 3 : i - 6, column = i < 6 ? i % 3 : 3;
        values->addWidget(new QLabel(names[i], group), row, column * 2);
        values->addWidget(test_[i], row, column * 2 + 1);
    }
    layout->addWidget(group);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(new QLabel(QString::fromUtf8("测试结果:"), this));
    result_ = new QLineEdit(this);
    result_->setObjectName("Result");
    resultRow->addWidget(result_);
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("OK");
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    resultRow->addWidget(ok);
    layout->addLayout(resultRow);
    OnInitDialog();
    // A formula is checked as its box is left: the text it had before comes back when it
    // cannot be read.
    for (int i = 0; i < 6; ++i)
    {
        // This has to follow OnInitDialog, which fills the boxes. The shared pointer lets the
        // handler replace the remembered text after each accepted change, so a later refusal
        // returns to the last readable one.
        auto before = std::make_shared<QString>(formula_[i]->text());
        connect(formula_[i], &QLineEdit::editingFinished, this,
                [this, i, before]
                {
                    if (formula_[i]->text() == *before) return;
                    if (CheckFormula(i, *before))
                        *before = formula_[i]->text();
                    else
                        formula_[i]->setText(*before);
                });
    }
    // The test values and the result belong to the test, not to the settings.
    for (QLineEdit* e : test_)
        Stored().Skip(e);
    Stored().Skip(result_);
    Stored().Take();
}

// Only the message is given here; the callers put the kept text back. The letter comes from the
// index, so i = 3 is reported as f(a).
bool FormulaSet::CheckFormula(int i, const QString& kept)
{
    std::string error;
    if (SharedFormulaParser().Readable(formula_[i]->text().toStdString(), &error)) return true;
    config::RefuseTyped(QString("f(%1)").arg(QChar("xyzabc"[i])), formula_[i]->text(),
                        "a formula of x, y, z, a, b, c, t and d that can be read (" +
                            QString::fromStdString(error).trimmed() + ")",
                        kept, windowTitle(), QString::fromStdString(formulas_[i]));
    return false;
}

void FormulaSet::OnInitDialog()
{
    for (int i = 0; i < 6; ++i)
        formula_[i]->setText(QString::fromStdString(formulas_[i]));
    on_->setChecked(formulasOn_);
    result_->setText("0");
    for (int i = 0; i < 8; ++i)
    {
        testValues_[i] = 1.0;
        test_[i]->setText("1");
    }
}

bool FormulaSet::LoadTestVariables()
{
    bool sound = true;
    // The loop goes on after a bad box, so later good values are still taken, but only the first
    // bad one is reported. A bad box leaves its last good value in testValues_, at first 1.
    for (int i = 0; i < 8; ++i)
    {
        double v = 0.0;
        if (platform::ParseDouble(test_[i]->text().trimmed().toStdString(), v) && std::isfinite(v))
            testValues_[i] = v;
        else if (sound)
        {
            platform::MessageBox("Please enter a number.");
            test_[i]->setFocus();
            sound = false;
        }
    }
    FormulaParser& parser = SharedFormulaParser();
    // The parser numbers its variables from 1: X is 1, C is 6, T is 7 and D is 8.
    for (int i = 0; i < 8; ++i)
        parser.SetFunctConst(i + 1, testValues_[i]);
    return sound;
}

void FormulaSet::OnTestFormula(int i)
{
    if (i < 0 || i > 5) return;
    // The test runs even when a box was refused, with that variable's last good value. It uses the
    // text in the formula box, which need not be stored yet.
    LoadTestVariables();
    int position = 0;
    std::string error;
    double value = SharedFormulaParser().Evaluate(formula_[i]->text().toStdString(), &position, &error, true);
    if (!error.empty() || !std::isfinite(value)) value = 0.0;
    if (!error.empty()) platform::MessageBox(error, ErrorCaption, platform::MB_OK);
    result_->setText(QString::fromStdString(platform::FormatShortest(value)));
}

void FormulaSet::OnOK()
{
    accept();
}

bool FormulaSet::Store()
{
    // Nothing is stored while a formula cannot be read; its box shows the stored one again.
    for (int i = 0; i < 6; ++i)
    {
        const QString stored = QString::fromStdString(formulas_[i]);
        // A formula equal to the stored one is not checked again, so an unreadable text that was
        // already there does not block the others.
        if (formula_[i]->text() == stored || CheckFormula(i, stored)) continue;
        formula_[i]->setText(stored);
        formula_[i]->setFocus();
        return false;
    }
    // A test box without a number keeps the dialog open, as the test values are checked.
    if (!LoadTestVariables()) return false;
    // Copying starts only after all checks, so a refusal leaves the six formulas and the switch as
    // they were.
    for (int i = 0; i < 6; ++i)
        formulas_[i] = formula_[i]->text().toStdString();
    formulasOn_ = on_->isChecked();
    return true;
}

int ShowFormulas(MotionEngine& engine, QWidget* parent)
{
    // The old flag is put back rather than cleared, so a dialog that was already open stays
    // marked.
    const uint8_t wasOpen = engine.Block.DialogOpen;
    engine.Block.DialogOpen = 1;
    int answer = 2;
    {
        FormulaSet dialog(engine.Planning.AxisFormula, engine.Planning.FormulasOn, parent);
        if (dialog.exec() == QDialog::Accepted) answer = 1;
    }
    engine.Block.DialogOpen = wasOpen;
    // The planners plan by the formulas as they stand now, before any further move is added.
    engine.PublishPlannerSettings();
    return answer;
}
