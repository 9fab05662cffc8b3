#pragma once
// The script editor's modeless find and replace windows: they fill the editor files'
// find description and ask them to find, replace or replace all.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
namespace scripting
{
class ScriptEditorFiles;
class ScriptEditorText;
}

class FindReplaceDialog : public QDialog
{
    Q_OBJECT

  public:
    FindReplaceDialog(scripting::ScriptEditorFiles& files, scripting::ScriptEditorText& editor, bool replace,
                      QWidget* parent);

    QLineEdit& FindText() { return *m_Find; }
    QLineEdit& ReplaceText() { return *m_Replace; }
    QCheckBox& MatchCase() { return *m_Case; }
    QCheckBox& WholeWord() { return *m_Word; }
    void SetDown(bool down);

    void FindNext();
    void ReplaceNext();
    void ReplaceAll();

  private:
    void Take();

    scripting::ScriptEditorFiles& m_Files;
    scripting::ScriptEditorText& m_Editor;
    QLineEdit* m_Find = nullptr;
    QLineEdit* m_Replace = nullptr;
    QCheckBox* m_Case = nullptr;
    QCheckBox* m_Word = nullptr;
    QRadioButton* m_Down = nullptr;
    QRadioButton* m_Up = nullptr;
};
