#include "app/MdiLine.h"

#include "platform/core/Files.h"
#include "platform/core/MessageLibrary.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace corvane
{

namespace
{
// The message shown when the MDI line switches keyboard jogging off.
constexpr int MsgJogOffForMdi = 217;
} // namespace

MdiEdit::MdiEdit(ScreenContext& context, QWidget* parent) : QLineEdit(parent), context_(context)
{
    setObjectName("1000");
    setText(" ");
    History.Load(platform::JoinPath(context_.ProgramFolder, "MdiList.txt"));
    tip_ = new TitleTip;
    // A right click shows the line's help, not the editing menu.
    setContextMenuPolicy(Qt::NoContextMenu);
    ApplyColours();
}

void MdiEdit::ApplyColours()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ScreenColour(context_.Colours[active_ ? ColourMdiActive : ColourMdiBack]));
    pal.setColor(QPalette::Text, ScreenColour(context_.Colours[ColourMdiText]));
    setPalette(pal);
    if (parentWidget()) parentWidget()->update();
}

MdiEdit::~MdiEdit()
{
    delete tip_;
}

void MdiEdit::ShowTip()
{
    // The edit's own rectangle moved up by its height: directly above the line. The
    // last entry's line feed adds no empty line at the bottom.
    QString text = TipText();
    if (text.endsWith('\n')) text.chop(1);
    tip_->Hide();
    tip_->Show(QRect(mapToGlobal(QPoint(0, -height())), size()), text);
}

void MdiEdit::HideTip()
{
    tip_->Hide();
}

QString MdiEdit::TipText() const
{
    return RecordText(History.TipText());
}

bool MdiEdit::TipShown() const
{
    return tip_->isVisible();
}

void MdiEdit::Activate()
{
    active_ = true;
    ShowTip();
    setFocus();
    clear();
    MachineLink* m = context_.Machine;
    if (m && m->KeyboardJogging() && !m->JogPersist())
    {
        m->SetStatus(platform::Messages().Text(MsgJogOffForMdi));
        m->SetKeyboardJogging(false);
        jogSuspended_ = true;
    }
    ApplyColours();
}

void MdiEdit::Deactivate()
{
    active_ = false;
    History.ResetBrowse();
    if (jogSuspended_ && context_.Machine) context_.Machine->SetKeyboardJogging(true);
    jogSuspended_ = false;
    HideTip();
    ApplyColours();
}

void MdiEdit::Submit()
{
    MachineLink* m = context_.Machine;
    const MdiHistory::Submission s = History.Submit(text().toStdString());
    // A block the machine cannot run now is never dropped: it stays on the line, selected so that
    // Enter runs it again and typing replaces it (and in the history, which Up brings back), and
    // the status line says why and what lets it run. The keywords run their codes whatever the
    // machine does, as their buttons do.
    if (m && !s.Blocks.empty())
        if (const std::string why = m->MdiRefusal(); !why.empty())
        {
            m->SayMdiRefusal(why);
            selectAll();
            ShowTip();
            return;
        }
    if (s.Empty)
    {
        Deactivate();
        if (parentWidget()) parentWidget()->setFocus();
        context_.Buttons.EndEntryRequest = true;
        return;
    }
    if (m)
    {
        if (s.OemCode != 0)
        {
            // The keyword runs its code as a button does, but the line keeps the keys: the
            // next command typed comes here and is not lost on the screen behind.
            const bool endRequested = context_.Buttons.EndEntryRequest;
            hiddenButton_.OemCode = s.OemCode;
            RunOemCode(hiddenButton_, context_.Buttons, *m);
            context_.Buttons.EndEntryRequest = endRequested;
        }
        // A line the teach file did not take stays on the line as a refused one does; the
        // teach file's words stand on the status line.
        if (!s.Blocks.empty() && !m->TeachMdiText(s.Text))
        {
            selectAll();
            ShowTip();
            return;
        }
        for (const std::string& block : s.Blocks)
            m->IssueMdiLine(block, m->CurrentLine());
    }
    clear();
    ShowTip();
    setCursorPosition(0);
}

void MdiEdit::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
    {
        context_.AskHelp(e->globalPosition().toPoint(), 6);
        return;
    }
    // A click on the active line only places the caret: what is typed there stays. The line
    // is left by an empty Enter, Esc or a click elsewhere.
    if (!active_)
    {
        Activate();
        context_.Buttons.BeginEntryRequest = true;
    }
    QLineEdit::mousePressEvent(e);
}

void MdiEdit::keyPressEvent(QKeyEvent* e)
{
    std::string entry;
    switch (e->key())
    {
    case Qt::Key_Up:
        if (History.Up(&entry) && !entry.empty()) setText(RecordText(entry));
        return;
    case Qt::Key_Down:
        if (!History.Down(&entry))
            QApplication::beep();
        else if (!entry.empty())
            setText(RecordText(entry));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (active_) Submit();
        return;
    default:
        if (!active_) return; // typed characters only while active
        QLineEdit::keyPressEvent(e);
    }
}

void MdiEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!active_) return;
    context_.Buttons.EndEntryRequest = true;
    clear();
    HideTip();
    Deactivate();
}

MDI::MDI(ScreenContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    edit_ = new MdiEdit(context, this);
    edit_->setFrame(true);
}

void MDI::resizeEvent(QResizeEvent*)
{
    edit_->setGeometry(rect().adjusted(2, 2, -2, -2));
    QFont f("Arial");
    f.setPixelSize(std::max(6, height() - 8));
    edit_->setFont(f);
}

void MDI::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ScreenColour(context_.Colours[edit_->Active() ? ColourMdiActive : ColourMdiBack]));
}

} // namespace corvane
