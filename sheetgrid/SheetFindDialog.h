#pragma once
// The grid's modeless find and replace dialog: a search text, a replacement, "Match &entire
// cell text", "Match &case", the direction, and Find Next, Replace, Replace All and Cancel.
// Every button hands one step to the grid (CSheetGrid::OnFindReplace), which searches through
// the sheet's data source.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CSheetGrid;

class CSheetFindDialog : public QDialog
{
  public:
    enum Request
    {
        FindNextRequest,
        ReplaceRequest,
        ReplaceAllRequest,
        Closing,
    };

    CSheetFindDialog(CSheetGrid* grid, bool replace);

    QString FindText() const;
    QString ReplaceText() const;
    bool MatchEntireCell() const;
    bool MatchCase() const;
    bool SearchDown() const;
    bool IsReplace() const { return m_Replace; }
    Request LastRequest() const { return m_Request; }
    // For the operator and tests alike: fill in the fields.
    void SetFindText(const QString& text);
    void SetReplaceText(const QString& text);
    void SetMatchEntireCell(bool on);
    void SetMatchCase(bool on);
    void SetSearchDown(bool down);
    // Presses a button: runs one step of the grid's search.
    void Press(Request request);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    CSheetGrid* m_Grid;
    bool m_Replace;
    Request m_Request = FindNextRequest;
    QLineEdit* m_Find;
    QLineEdit* m_ReplaceEdit = nullptr;
    QCheckBox* m_Entire;
    QCheckBox* m_Case;
    QRadioButton* m_Up;
    QRadioButton* m_Down;
};
