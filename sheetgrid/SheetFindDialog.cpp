/*
 * Builds the search form once, with the replacement row and its buttons only when asked for, and
 * turns each way of pressing or leaving it into a call of Press. Press stores the request and then
 * calls the grid's OnFindReplace, which takes no arguments: the request and the field values wait
 * for it in the accessors. Cancel, Escape and the window's close button all end in one Closing
 * request, sent once because both paths check the stored request first. The grid is also the
 * dialog's parent, so the dialog is deleted with it at the latest.
 */
#include "sheetgrid/SheetFindDialog.h"

#include "sheetgrid/SheetGrid.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CSheetFindDialog::CSheetFindDialog(CSheetGrid* grid, bool replace)
    : QDialog(grid), m_Grid(grid), m_Replace(replace)
{
    setWindowTitle(replace ? "Replace" : "Find");
    setModal(false);
    auto* fields = new QGridLayout;
    m_Find = new QLineEdit(this);
    m_Find->setObjectName("1152");
    fields->addWidget(new QLabel("Fi&nd what:", this), 0, 0);
    fields->addWidget(m_Find, 0, 1);
    if (replace)
    {
        // Created only here, so m_ReplaceEdit stays null in a find dialog; ReplaceText and
        // SetReplaceText test for that.
        m_ReplaceEdit = new QLineEdit(this);
        m_ReplaceEdit->setObjectName("1153");
        fields->addWidget(new QLabel("Re&place with:", this), 1, 0);
        fields->addWidget(m_ReplaceEdit, 1, 1);
    }
    // The whole-word box of a text search matches whole cells here.
    m_Entire = new QCheckBox("Match &entire cell text", this);
    m_Case = new QCheckBox("Match &case", this);
    auto* direction = new QGroupBox("Direction", this);
    m_Up = new QRadioButton("&Up", direction);
    m_Down = new QRadioButton("&Down", direction);
    m_Down->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_Up);
    directionLayout->addWidget(m_Down);
    // Hidden rather than left out for a replace: m_Down exists and is checked either way, so
    // SearchDown can still be asked.
    direction->setVisible(!replace);

    auto* buttons = new QVBoxLayout;
    auto addButton = [&](const char* text, Request request)
    {
        auto* button = new QPushButton(text, this);
        // A QDialog makes its push buttons auto-default, and a focused one would then take Enter.
        // Without this, Enter would press Replace once it had the focus instead of the default
        // Find Next.
        button->setAutoDefault(false);
        // The request is captured by value because the connection outlives the constructor.
        connect(button, &QPushButton::clicked, this, [this, request] { Press(request); });
        buttons->addWidget(button);
        return button;
    };
    addButton("&Find Next", FindNextRequest)->setDefault(true);
    if (replace)
    {
        addButton("&Replace", ReplaceRequest);
        addButton("Replace &All", ReplaceAllRequest);
    }
    auto* cancel = new QPushButton("Cancel", this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(m_Entire);
    left->addWidget(m_Case);
    left->addWidget(direction);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(buttons);
}

QString CSheetFindDialog::FindText() const
{
    return m_Find->text();
}
QString CSheetFindDialog::ReplaceText() const
{
    return m_ReplaceEdit ? m_ReplaceEdit->text() : QString();
}
bool CSheetFindDialog::MatchEntireCell() const
{
    return m_Entire->isChecked();
}
bool CSheetFindDialog::MatchCase() const
{
    return m_Case->isChecked();
}
bool CSheetFindDialog::SearchDown() const
{
    return m_Down->isChecked();
}
void CSheetFindDialog::SetFindText(const QString& text)
{
    m_Find->setText(text);
}
void CSheetFindDialog::SetReplaceText(const QString& text)
{
    if (m_ReplaceEdit) m_ReplaceEdit->setText(text);
}
void CSheetFindDialog::SetMatchEntireCell(bool on)
{
    m_Entire->setChecked(on);
}
void CSheetFindDialog::SetMatchCase(bool on)
{
    m_Case->setChecked(on);
}
void CSheetFindDialog::SetSearchDown(bool down)
{
    (down ? m_Down : m_Up)->setChecked(true);
}

// The request must be stored before the call, since OnFindReplace can learn of it only through
// LastRequest. The grid pointer is used unchecked and must not be null.
void CSheetFindDialog::Press(Request request)
{
    m_Request = request;
    m_Grid->OnFindReplace();
}

void CSheetFindDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_Request != Closing) Press(Closing);
}

void CSheetFindDialog::reject()
{
    hide();
    if (m_Request != Closing) Press(Closing);
}
