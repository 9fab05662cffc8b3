#pragma once
// TextQuestion, the text question scripts ask (dialog 169). Controls carry their ids as
// object names, so tests find them as the operator sees them.

#include <QDialog>

#include <string>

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

} // namespace scripting
