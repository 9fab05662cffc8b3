/*
 * Shows the editor files' shared find description as widgets and writes it back before every
 * action. The constructor loads the widgets from that record, and Take stores them again, after
 * which the search or replacement itself is left to ScriptEditorFiles. One class serves as both
 * windows, with the replace flag deciding which controls are shown. The files and editor objects
 * are held by reference and must outlive the window.
 */
#include "scripting/ui/FindReplaceDialog.h"

#include "scripting/ScriptEditorFiles.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

FindReplaceDialog::FindReplaceDialog(scripting::ScriptEditorFiles& files, scripting::ScriptEditorText& editor,
                                     bool replace, QWidget* parent)
    : QDialog(parent), m_Files(files), m_Editor(editor)
{
    setWindowTitle(replace ? "Replace" : "Find");
    setModal(false);
    const scripting::FindDescription& d = files.Find;
    m_Find = new QLineEdit(QString::fromStdString(d.FindText), this);
    // Qt cuts text already in the field to this limit, so a longer stored search text is shortened
    // here and goes back shortened at the next Take.
    m_Find->setMaxLength(256);
    m_Replace = new QLineEdit(QString::fromStdString(d.ReplaceText), this);
    m_Replace->setMaxLength(256);
    m_Case = new QCheckBox("Match case", this);
    m_Case->setChecked(d.MatchCase);
    m_Word = new QCheckBox("Match whole word only", this);
    m_Word->setChecked(d.WholeWord);
    m_Down = new QRadioButton("Down", this);
    m_Up = new QRadioButton("Up", this);
    m_Down->setChecked(d.Down);
    m_Up->setChecked(!d.Down);

    auto* form = new QFormLayout;
    form->addRow("Find what:", m_Find);
    if (replace) form->addRow("Replace with:", m_Replace);
    // The replacement field exists in both modes because Take and the accessors use it
    // unconditionally. In find mode it is in no layout, so it has to be hidden or it would show
    // over the other controls.
    m_Replace->setVisible(replace);
    auto* options = new QHBoxLayout;
    options->addWidget(m_Case);
    options->addWidget(m_Word);
    if (!replace)
    {
        options->addWidget(m_Up);
        options->addWidget(m_Down);
    }
    // Hidden in replace mode, these buttons still carry the stored direction, so Take writes it
    // back unchanged.
    m_Up->setVisible(!replace);
    m_Down->setVisible(!replace);
    auto* buttons = new QHBoxLayout;
    QPushButton* next = new QPushButton("Find Next", this);
    connect(next, &QPushButton::clicked, this, &FindReplaceDialog::FindNext);
    buttons->addWidget(next);
    if (replace)
    {
        QPushButton* one = new QPushButton("Replace", this);
        QPushButton* all = new QPushButton("Replace All", this);
        connect(one, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceNext);
        connect(all, &QPushButton::clicked, this, &FindReplaceDialog::ReplaceAll);
        buttons->addWidget(one);
        buttons->addWidget(all);
    }
    QPushButton* cancel = new QPushButton("Cancel", this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(options);
    layout->addLayout(buttons);
}

void FindReplaceDialog::SetDown(bool down)
{
    m_Down->setChecked(down);
    // Both calls are needed: Qt ignores unchecking the checked button of an exclusive pair, so for
    // down == false it is checking Up that clears Down.
    m_Up->setChecked(!down);
}

void FindReplaceDialog::Take()
{
    // The whole record is overwritten, including fields whose widgets are hidden, so each action
    // works on what the window holds at that moment.
    scripting::FindDescription& d = m_Files.Find;
    d.FindText = m_Find->text().toStdString();
    d.ReplaceText = m_Replace->text().toStdString();
    d.MatchCase = m_Case->isChecked();
    d.WholeWord = m_Word->isChecked();
    d.Down = m_Down->isChecked();
}

void FindReplaceDialog::FindNext()
{
    Take();
    // A negative result means no match; zero is a valid one.
    if (m_Files.FindNext(m_Editor) < 0) m_Files.Warning("Text not found!");
}

void FindReplaceDialog::ReplaceNext()
{
    Take();
    m_Files.ReplaceNext(m_Editor);
}

void FindReplaceDialog::ReplaceAll()
{
    Take();
    m_Files.ReplaceAll(m_Editor);
}
