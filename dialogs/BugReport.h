#pragma once
// "发送错误报告.": the operator's problem report, sent by mail to the support address with
// the mill profile, the lathe profile and the loaded G-code file attached on request.

#include <QDialog>

class MotionEngine;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// Where problem reports go: the one support address of the program.
extern const char* const SupportAddress;

class BugReport : public QDialog
{
    Q_OBJECT
  public:
    explicit BugReport(MotionEngine& engine, QWidget* parent = nullptr);
    void accept() override;

    QString Summary = "Enter a quick description here";
    QString Description = " Enter a more detailed description of your trouble.(s)";
    int AttachMill = 0;
    int AttachTurn = 0;
    int AttachGCode = 0;

    // Where a report is kept when no mail system can take it; the last one kept.
    QString KeptIn;

  private:
    void ReadControls();
    void ShowControls();
    // The mill and lathe boxes exclude each other: the one clicked wins.
    void OnProfileBox(QCheckBox* clicked);

    MotionEngine& m_Engine;
    QLineEdit* m_Summary;
    QPlainTextEdit* m_Description;
    QCheckBox* m_Mill;
    QCheckBox* m_Turn;
    QCheckBox* m_GCode;
};
