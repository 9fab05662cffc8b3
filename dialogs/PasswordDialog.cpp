/*
 * Runs a small modal prompt whose Entered field carries the text both ways: exec copies it into
 * the edit, and accept copies the edit back before the dialog closes.
 */
#include "dialogs/PasswordDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("267");
    setWindowTitle(QString::fromUtf8(" 密码输入"));
    auto* form = new QFormLayout(this);
    m_Edit = new QLineEdit(this);
    m_Edit->setObjectName("541");
    form->addRow(QString::fromUtf8("密码"), m_Edit);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("639");
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    form->addRow(row);
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
}

int PasswordDialog::exec()
{
    // Filled at each run and not in the constructor, so a text the caller puts in Entered
    // beforehand is shown, and text from an earlier cancelled run is gone.
    m_Edit->setText(Entered);
    m_Edit->setFocus();
    return QDialog::exec();
}

void PasswordDialog::accept()
{
    Entered = m_Edit->text();
    QDialog::accept();
}

QString PasswordDialog::Ask(QWidget* parent)
{
    PasswordDialog dialog(parent);
    dialog.exec();
    return dialog.Entered;
}
