#include "dialogs/Liability.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

Liability::Liability(const QString& programFolder, QWidget* parent) : QDialog(parent), folder_(programFolder)
{
    setObjectName("194");
    setWindowTitle("Legal Notice..");
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("1260");
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    check_ = new QCheckBox("请不要最问,我都会同意. ", this);
    check_->setObjectName("529");
    auto* refuse = new QPushButton("我不同意，不运行Corvane", this);
    refuse->setObjectName("1");
    refuse->setDefault(true);
    auto* agree = new QPushButton("我同意所有条款", this);
    agree->setObjectName("2");
    agree->setAutoDefault(false);

    auto* v = new QVBoxLayout(this);
    v->addWidget(edit_);
    v->addWidget(check_);
    auto* row = new QHBoxLayout;
    row->addWidget(refuse);
    row->addWidget(agree);
    v->addLayout(row);
    resize(640, 480);

    connect(refuse, &QPushButton::clicked, this, [this] { Close(1); });
    connect(agree, &QPushButton::clicked, this, [this] { Close(2); });
}

bool Liability::LoadNotice()
{
    std::string bytes;
    const std::string path =
        platform::FindFileNoCase(platform::JoinPath(folder_.toStdString(), "Liability.txt"));
    if (!platform::ReadFileWhole(path, bytes))
    {
        // An empty file reads as nothing but is still there.
        if (!platform::FileExists(path)) return false;
    }
    // UTF-8 when it is valid, else the Windows code page the notice was written in.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString all = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError()) all = QStringDecoder("Windows-1252")(QByteArray::fromStdString(bytes));
    text_.clear();
    const QStringList lines = all.split('\n');
    for (int i = 0; i < lines.size(); ++i)
    {
        QString line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (i + 1 == lines.size() && line.isEmpty()) break; // the last line end closes the last line
        text_ += line + "\r\n";
    }
    return true;
}

int Liability::exec()
{
    check_->setChecked(DontAsk != 0);
    missing_ = !LoadNotice();
    if (missing_)
    {
        platform::MessageBox(" Corrupt install, no license file found. Aborting.", "", platform::MB_OK);
        setResult(1);
        return 1;
    }
    QString shown = text_;
    shown.replace("\r\n", "\n");
    edit_->setPlainText(shown);
    FitToNotice(shown);
    return QDialog::exec();
}

// The whole notice is read without scrolling: the window grows to its longest line and all
// its lines, as far as the screen it opens on allows.
void Liability::FitToNotice(const QString& text)
{
    const QFontMetrics metrics(edit_->font());
    int width = 0, lines = 0;
    for (const QString& line : text.split('\n'))
    {
        width = std::max(width, metrics.horizontalAdvance(line));
        ++lines;
    }
    const int margin = 2 * (edit_->frameWidth() + int(edit_->document()->documentMargin())) + 4;
    QSize wanted(width + margin + edit_->verticalScrollBar()->sizeHint().width(),
                 (lines + 2) * metrics.lineSpacing() + margin);
    // What the rest of the window takes besides the text.
    const QSize around = sizeHint() - edit_->sizeHint();
    wanted += QSize(std::max(0, around.width()), std::max(0, around.height()));
    wanted = wanted.expandedTo(QSize(640, 480));
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    resize(wanted);
}

void Liability::Close(int result)
{
    DontAsk = check_->isChecked() ? 1 : 0;
    done(result);
}
