#pragma once
// The small dialogs scripts open: TextQuestion (the text question, dialog 169), the
// numeric question (257) and "Enter Coordinates" (305). Controls carry their ids as
// object names, so tests find them as the operator sees them.

#include <QDialog>

#include <array>
#include <string>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace scripting
{

// "问题?": the prompt in static 624, the answer in edit 504, and OK, which takes the
// edit's text into the answer before it closes.
class TextQuestion : public QDialog
{
    Q_OBJECT
  public:
    explicit TextQuestion(QWidget* parent = nullptr);
    std::string Prompt, Answer; // empty when built
    int exec() override;
    void accept() override;

  private:
    QLabel* m_Prompt;
    QLineEdit* m_Answer;
};

// The numeric question: the prompt in, the typed number out (0.0 when built). Cancel
// leaves the number it held.
class QuestionDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit QuestionDialog(QWidget* parent = nullptr);
    std::string Prompt;
    double Number = 0.0;
    int exec() override;
    void accept() override;

  private:
    QLabel* m_Prompt;
    QLineEdit* m_Number;
};

// "Enter Coordinates": a title in; X, Y, Z and A out after OK (cleared when built).
class GetCoords : public QDialog
{
    Q_OBJECT
  public:
    explicit GetCoords(QWidget* parent = nullptr);
    std::string Title;
    std::array<double, 4> Values{};
    int exec() override;
    void accept() override;

  private:
    QLabel* m_Title;
    std::array<QDoubleSpinBox*, 4> m_Boxes{};
};

} // namespace scripting
