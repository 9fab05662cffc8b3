/*
 * Builds the problem report form and, at OK, turns it into a mail. The public fields hold the
 * report, the widgets only show it: ReadControls copies widgets to fields and ShowControls copies
 * them back. A click on a profile box makes that round trip to settle which box stays ticked. On
 * accept the fields are read once more, the mail is put together from them, and it is either
 * handed to the mail system or, where none is available, kept in a folder the operator is told
 * about.
 */
#include "dialogs/BugReport.h"

#include "dialogs/MapiMail.h"
#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// A reserved example domain until the project has an address of its own.
const char* const SupportAddress = "support@corvane.example";

namespace
{
QCheckBox* Box(QWidget* owner, int id, const char* caption)
{
    auto* b = new QCheckBox(QString::fromUtf8(caption), owner);
    b->setObjectName(QString::number(id));
    return b;
}
} // namespace

BugReport::BugReport(MotionEngine& engine, QWidget* parent) : QDialog(parent), m_Engine(engine)
{
    setObjectName("148");
    setWindowTitle(QString::fromUtf8("发送错误报告."));
    auto* box = new QVBoxLayout(this);
    for (const char* line : {"This report will be submitted to the makers of this program.",
                             "You may or may not receive an answer to it.",
                             "It will be analysed as time permits, to make the Vexa system more stable for all users.",
                             "Please follow the results in the program's updates."})
        box->addWidget(new QLabel(line, this));
    box->addWidget(new QLabel("Subject:", this));
    m_Summary = new QLineEdit(this);
    m_Summary->setObjectName("1071");
    box->addWidget(m_Summary);
    box->addWidget(new QLabel(QString::fromUtf8("描述:"), this));
    m_Description = new QPlainTextEdit(this);
    m_Description->setObjectName("1072");
    box->addWidget(m_Description);
    m_Mill = Box(this, 1073, "包括 CorvaneMill.xml 文档");
    m_Turn = Box(this, 1074, "包括 CorvaneTurn.xml");
    m_GCode = Box(this, 645, "包括目前 GCode");
    box->addWidget(m_Mill);
    box->addWidget(m_Turn);
    box->addWidget(m_GCode);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName("2");
    // Without this, Cancel would become the default button on getting focus, and Enter would drop
    // the report.
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    box->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &BugReport::accept);
    connect(cancel, &QPushButton::clicked, this, &BugReport::reject);
    // Connected to clicked, which setChecked does not emit, so the rewrite in ShowControls cannot
    // call OnProfileBox again.
    connect(m_Mill, &QCheckBox::clicked, this, [this] { OnProfileBox(m_Mill); });
    connect(m_Turn, &QCheckBox::clicked, this, [this] { OnProfileBox(m_Turn); });
    ShowControls();
}

// The widgets win: a field set from outside after construction is overwritten here, since only
// ShowControls would bring it to the screen.
void BugReport::ReadControls()
{
    Summary = m_Summary->text();
    Description = m_Description->toPlainText();
    AttachMill = m_Mill->isChecked() ? 1 : 0;
    AttachTurn = m_Turn->isChecked() ? 1 : 0;
    AttachGCode = m_GCode->isChecked() ? 1 : 0;
}

void BugReport::ShowControls()
{
    m_Summary->setText(Summary);
    m_Description->setPlainText(Description);
    m_Mill->setChecked(AttachMill != 0);
    m_Turn->setChecked(AttachTurn != 0);
    m_GCode->setChecked(AttachGCode != 0);
}

void BugReport::OnProfileBox(QCheckBox* clicked)
{
    // Reading everything first keeps the text typed so far, because ShowControls below rewrites
    // all the widgets. With the mill box ticked and the lathe box then clicked, both read 1 and
    // AttachMill drops to 0.
    ReadControls();
    if (AttachMill && AttachTurn)
    {
        if (clicked == m_Mill)
            AttachTurn = 0;
        else
            AttachMill = 0;
    }
    ShowControls();
}

void BugReport::accept()
{
    ReadControls();
    MapiMail mail;
    mail.AddRecipients(SupportAddress);
    mail.SetSubject("[AUTOREPORT]-" + Summary.toStdString());
    mail.SetBody(Description.toStdString());
    if (AttachMill) mail.AddAttachment(platform::JoinPath(ProgramFolder, "CorvaneMill.xml"));
    if (AttachTurn) mail.AddAttachment(platform::JoinPath(ProgramFolder, "CorvaneTurn.xml"));
    // With no program loaded, a ticked box adds nothing.
    if (AttachGCode && m_Engine.FileLoaded)
    {
        // The file is unloaded before the mail client reads it.
        const std::string path = m_Engine.Job.ProgramPath;
        // The path was copied beforehand, so it does not depend on what closing does to the job.
        // Nothing here loads the program again.
        m_Engine.CloseFile();
        mail.AddAttachment(path);
    }
    if (mail.IsAvailable())
        mail.Send(0);
    else
    {
        // An empty folder name means the report could not be kept; KeptIn is then empty too.
        const std::string folder = mail.Keep(ProgramFolder);
        KeptIn = QString::fromStdString(folder);
        if (folder.empty())
            platform::MessageBox("The problem report could not be kept in " + ProgramFolder + "/ProblemReports.",
                                 "Corvane", platform::MB_OK | platform::MB_ICONERROR);
        else
            platform::MessageBox("The problem report and its files were kept in " + folder + ". Please send them to " +
                                     SupportAddress + ".",
                                 "Corvane", platform::MB_OK);
    }
    // The base version closes the dialog; an unqualified accept() would call this method again.
    QDialog::accept();
}
