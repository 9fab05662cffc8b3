#pragma once
// The legal notice shown at start-up until the operator agrees with "do not ask
// again" ticked. Result 1: the operator does not agree (the program ends);
// result 2: agreed (Esc and the close box agree too).

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QCheckBox;

class Liability : public QDialog
{
    Q_OBJECT
  public:
    explicit Liability(const QString& programFolder, QWidget* parent = nullptr);
    // Loads "Liability.txt"; without it, says so and answers 1 without showing.
    int exec() override;
    void reject() override { Close(2); }

    // The do-not-ask-again flag: set before exec, read after.
    int DontAsk = 0;
    const QString& NoticeText() const { return text_; }
    // The last exec found no "Liability.txt" and answered 1 after its box.
    bool NoticeMissing() const { return missing_; }
    // Reads the notice; false when the file cannot be opened.
    bool LoadNotice();

  private:
    void Close(int result);
    void FitToNotice(const QString& text);

    QString folder_;
    QString text_;
    bool missing_ = false;
    QPlainTextEdit* edit_;
    QCheckBox* check_;
};
