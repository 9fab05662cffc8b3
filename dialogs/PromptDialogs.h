#pragma once
// The small prompts the engine, the screens and the scripts ask the operator through:
// coordinates, a number, the preparation move, the reset warning, the screen fonts and the
// help notice. Each is built by its caller, filled, run modally and read after it closes;
// OK takes the controls into the members, Cancel and Esc leave the members as they were.
// Controls carry their numeric ids as object names.

#include "dialogs/ConfigSheet.h"

#include <QDialog>
#include <QString>

class MotionEngine;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;

namespace corvane
{
class COXFontPickerButton;
}

namespace prompts
{

// A double as the prompts show it: the shortest text of up to 15 significant digits.
QString NumberText(double value);
// The edit's text as a number; false (value untouched) when it is not one.
bool ReadNumber(const QLineEdit& edit, double& value);

// "Enter Coordinates": the prompt and X, Y, Z, A. A field that is not a number keeps the
// dialog open with "Please enter a number.".
class GetCoords : public QDialog
{
    Q_OBJECT
  public:
    explicit GetCoords(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    QString Prompt = "Please Enter Coordinates";
    double X = 0.0, Y = 0.0, Z = 0.0, A = 0.0;

  private:
    QLabel* m_Prompt;
    QLineEdit* m_Edits[4];
};

// " 回答这个问题:": one number for a script's question. Esc leaves the answer 0.
class QuestionDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit QuestionDialog(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    QString Prompt;
    double Answer = 0.0;

  private:
    QLabel* m_Prompt;
    QLineEdit* m_Edit;
};

// "Preperation Positioning:": the six targets (shown only), the safe Z and the
// start-spindle box, both editable. Its OK moves the machine: Enter and Space give Cancel.
class PrepMoveDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit PrepMoveDialog(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;
    // Puts the members into the controls, the focus on Cancel (exec does it first).
    void ShowValues();

    double Target[6] = {};
    QString XName = "X"; // a lathe's says whether X is a radius or a diameter
    double SafeZ = 0.0;
    int StartSpindle = 0;

  private:
    QLabel* m_XName;
    QLineEdit* m_Targets[6];
    QLineEdit* m_SafeZ;
    QCheckBox* m_Spindle;
    QPushButton* m_Cancel;
};

// "错误复位": why a reset failed, with a fix-it button that reverses the "Low Active" setting
// of every enabled input that is active now (in the engine and in the profile).
class ResetWarning : public QDialog
{
    Q_OBJECT
  public:
    explicit ResetWarning(MotionEngine& engine, QWidget* parent = nullptr);
    void accept() override;

    // "Dont Show me this again."
    int DontShow = 0;

    // The fix-it button's work; the number of inputs flipped.
    int FlipActiveInputs();

  private:
    MotionEngine& m_Engine;
    QCheckBox* m_DontShow;
};

// "选择字体": the face names of the DRO, label, G-code list and button fonts. Only the face
// name of each choice is kept. Esc and the close box ask "Save changes?" when a face chosen
// is not stored.
class FontSelect : public config::SetUpDialog
{
    Q_OBJECT
  public:
    explicit FontSelect(MotionEngine& engine, QWidget* parent = nullptr);

    corvane::COXFontPickerButton* Picker(int index) const { return m_Pickers[index]; }

  protected:
    bool Store() override;

  private:
    MotionEngine& m_Engine;
    corvane::COXFontPickerButton* m_Pickers[4];
};

// "Help Not Yet Available".
class DoHelp : public QDialog
{
    Q_OBJECT
  public:
    explicit DoHelp(QWidget* parent = nullptr);
};

} // namespace prompts
