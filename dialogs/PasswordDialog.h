#pragma once
// " 密码输入": asks for a password or an access code and compares nothing itself. The caller
// reads Entered after it closes: Cancel and Esc leave it empty, so a cancelled prompt counts
// as an empty password. The text is taken as typed, blanks included.

#include <QDialog>
#include <QString>

class QLineEdit;

class PasswordDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    int exec() override;
    void accept() override;

    // Shown in the edit when the prompt opens (empty unless the caller offers a text).
    QString Entered;

    // Runs the prompt once and answers the entered text.
    static QString Ask(QWidget* parent = nullptr);

  private:
    QLineEdit* m_Edit;
};
