#include "scripting/ui/ScriptDialogs.h"

#include "platform/core/NumberText.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace scripting
{
namespace
{
QDialogButtonBox* Buttons(QDialog* dialog, bool cancel)
{
    auto* box = new QDialogButtonBox(
        cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, dialog);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    if (cancel) box->button(QDialogButtonBox::Cancel)->setObjectName("2");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QString FromStored(const std::string& s)
{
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
    layout->addWidget(Buttons(this, false));
}

int TextQuestion::exec()
{
    m_Prompt->setText(FromStored(Prompt));
    m_Answer->setText(FromStored(Answer));
    return QDialog::exec();
}

void TextQuestion::accept()
{
    Answer = m_Answer->text().toStdString();
    QDialog::accept();
}

QuestionDialog::QuestionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("257");
    setWindowTitle("Question");
    auto* layout = new QVBoxLayout(this);
    m_Prompt = new QLabel(this);
    m_Prompt->setObjectName("Prompt");
    m_Prompt->setWordWrap(true);
    m_Number = new QLineEdit(this);
    m_Number->setObjectName("Number");
    layout->addWidget(m_Prompt);
    layout->addWidget(m_Number);
    layout->addWidget(Buttons(this, true));
}

int QuestionDialog::exec()
{
    m_Prompt->setText(FromStored(Prompt));
    m_Number->setText(QString::fromStdString(platform::FormatShortest(Number)));
    m_Number->selectAll();
    return QDialog::exec();
}

void QuestionDialog::accept()
{
    // Typed in the C locale's way; text that is no number reads 0.
    Number = platform::LeadingDouble(m_Number->text().trimmed().toStdString());
    QDialog::accept();
}

GetCoords::GetCoords(QWidget* parent) : QDialog(parent)
{
    setObjectName("305");
    setWindowTitle("Enter Coordinates");
    auto* layout = new QVBoxLayout(this);
    m_Title = new QLabel(this);
    m_Title->setObjectName("Title");
    layout->addWidget(m_Title);
    auto* form = new QFormLayout;
    const char* names[4] = {"X", "Y", "Z", "A"};
    for (size_t i = 0; i < m_Boxes.size(); ++i)
    {
        m_Boxes[i] = new QDoubleSpinBox(this);
        m_Boxes[i]->setObjectName(names[i]);
        m_Boxes[i]->setDecimals(4);
        m_Boxes[i]->setRange(-1e9, 1e9);
        form->addRow(names[i], m_Boxes[i]);
    }
    layout->addLayout(form);
    layout->addWidget(Buttons(this, true));
}

int GetCoords::exec()
{
    m_Title->setText(FromStored(Title));
    for (size_t i = 0; i < m_Boxes.size(); ++i)
        m_Boxes[i]->setValue(Values[i]);
    return QDialog::exec();
}

void GetCoords::accept()
{
    for (size_t i = 0; i < m_Boxes.size(); ++i)
        Values[i] = m_Boxes[i]->value();
    QDialog::accept();
}

} // namespace scripting
