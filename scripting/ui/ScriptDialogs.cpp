/*
 * Carries a question to the operator and the reply back: exec copies the public strings into the
 * controls, and accept alone copies the edit back, so a dismissed dialog leaves Answer as it was
 * before exec.
 */
#include "scripting/ui/ScriptDialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace scripting
{
namespace
{
QDialogButtonBox* OkButton(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    // accept is virtual, so OK reaches TextQuestion::accept although the base member is named
    // here.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return box;
}

QString FromStored(const std::string& s)
{
    // The explicit length keeps text that follows an embedded null.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
} // namespace

TextQuestion::TextQuestion(QWidget* parent) : QDialog(parent)
{
    setObjectName("169");
    setWindowTitle(QString::fromUtf8("问题?"));
    auto* layout = new QVBoxLayout(this);
    m_Prompt = new QLabel(this);
    m_Prompt->setObjectName("624");
    m_Prompt->setWordWrap(true);
    m_Answer = new QLineEdit(this);
    m_Answer->setObjectName("504");
    layout->addWidget(m_Prompt);
    layout->addWidget(m_Answer);
    // OK only: Esc and the window's close end it without an answer.
    layout->addWidget(OkButton(this));
}

int TextQuestion::exec()
{
    m_Prompt->setText(FromStored(Prompt));
    m_Answer->setText(FromStored(Answer));
    return QDialog::exec();
}

void TextQuestion::accept()
{
    // Taken before the base call, whose accepted and finished signals then find the new answer in
    // place.
    Answer = m_Answer->text().toStdString();
    QDialog::accept();
}

} // namespace scripting
