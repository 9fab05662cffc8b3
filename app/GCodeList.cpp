/*
 * Shows a window of program lines around the list line held in DRO 816, which is the state shared
 * with the rest of the program. Scroll bar, keys and wheel all end in ShowLine, which limits the
 * line, writes the DRO, reads it back and refills the row buffers that painting uses. Update has
 * to be called repeatedly: it notices a new program or a DRO changed elsewhere and calls ShowLine
 * in turn.
 */
#include "app/GCodeList.h"

#include "toolpath/EngineToolPathSource.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace corvane
{

namespace
{
constexpr int ListLineDro = 816;
// Marks a row outside the program. RowText compares against it to leave the number off, whereas a
// line that could not be read is stored as an empty string and keeps its number.
constexpr const char* Blank = "   ";
} // namespace

// Zero means the default of 10; other values are limited to 1 to 79. The loops run from 0 to n_
// inclusive, so 79 uses index 79, the last of the 80 buffer entries.
CGodeList::CGodeList(ScreenContext& context, int lines, QWidget* parent)
    : QWidget(parent), context_(context), n_(std::clamp(lines == 0 ? 10 : lines, 1, 79))
{
    // The list fills its rectangle: the page beneath need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName("scroll");
    bar_->setRange(0, ScrollRange);
    // actionTriggered reports what the operator does to the bar and is not raised by setValue, so
    // SetThumb cannot call back into Scrolled.
    connect(bar_, &QScrollBar::actionTriggered, this, &CGodeList::Scrolled);
    for (int j = 0; j <= n_; ++j)
        texts_[size_t(j)] = Blank;
}

// Rounds down, so pixels may be left at the bottom: 305 pixels for 10 rows gives 30 each, and row
// 10 shows in the last 5. That is why one row more than n_ is kept. The result is 0 when the
// widget is lower than n_ pixels.
int CGodeList::LineHeight() const
{
    return height() / n_;
}

void CGodeList::resizeEvent(QResizeEvent*)
{
    const int w = bar_->sizeHint().width();
    bar_->setGeometry(width() - w, 0, w, height());
    QFont f(context_.DroFont);
    f.setPixelSize(std::max(1, LineHeight() * 7 / 10));
    setFont(f);
}

// Reloads when the loaded state or file name changed or a refresh was asked for; refresh_ starts
// true, so the first call with a machine fills the list.
void CGodeList::Update()
{
    MachineLink* m = context_.Machine;
    if (!m) return;
    const bool loaded = m->ProgramLineCount() > 0;
    const std::string file = m->LoadedFile();
    if (loaded != lastLoaded_ || file != lastFile_ || refresh_ || m->TakeGCodeListRefresh())
    {
        refresh_ = false;
        lastLoaded_ = loaded;
        lastFile_ = file;
        if (!loaded)
            for (int j = 0; j <= n_; ++j)
            {
                texts_[size_t(j)] = Blank;
                numbers_[size_t(j)] = 0;
            }
        const int count = m->ProgramLineCount();
        scale_ = double(count) / ScrollRange;
        ShowLine(int(m->GetDROValue(ListLineDro)));
    }
    const int listLine = int(m->GetDROValue(ListLineDro));
    if (listLine != shownLine_) ShowLine(listLine);
}

void CGodeList::ShowLine(int line)
{
    MachineLink* m = context_.Machine;
    if (!m) return;
    const int asked = line;
    const int count = m->ProgramLineCount();
    line = std::clamp(line, 0, std::max(0, count));
    if (int(m->GetDROValue(ListLineDro)) != line) m->SetDROValue(line, ListLineDro);
    // A run under way or standing keeps the line (and says so): the list stays on it.
    const int kept = std::clamp(int(m->GetDROValue(ListLineDro)), 0, std::max(0, count));
    const bool taken = kept == line;
    line = kept;
    // The tool-path views mark the line asked for (as asked, before it is limited).
    EngineToolPathSource::PublishListLine(taken ? asked : line);
    shownLine_ = line;
    const int first = line - n_ / 2;
    for (int j = 0; j <= n_; ++j)
    {
        const int number = first + j;
        numbers_[size_t(j)] = number;
        std::string text;
        if (number < 0 || number > count || (count == 0))
            text = Blank;
        else if (!m->ProgramLine(number, &text))
            text.clear();
        texts_[size_t(j)] = text;
    }
    SetThumb();
    update();
}

void CGodeList::SetThumb()
{
    const QSignalBlocker quiet(bar_);
    // With no program scale_ is 0, and the test avoids dividing by it.
    bar_->setValue(scale_ > 0 ? int(shownLine_ / scale_) : 0);
}

QString CGodeList::RowText(int row) const
{
    if (row < 0 || row > n_) return {};
    const QString text = RecordText(texts_[size_t(row)]);
    if (lineNumbers_ && numbers_[size_t(row)] >= 0 && texts_[size_t(row)] != Blank)
        return QString::number(numbers_[size_t(row)]) + ":" + text;
    return text;
}

void CGodeList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    uint32_t back = context_.Colours[ColourListBack];
    if (focused_) back += 1056784; // a tint while the list takes the keys
    p.fillRect(rect(), ScreenColour(back));
    const int h = LineHeight();
    p.fillRect(QRect(0, (n_ / 2) * h, width(), h), Qt::white);
    if (h <= 0) return;
    p.setPen(ScreenColour(context_.Colours[ColourListText]));
    for (int r = 0; r <= n_ && r * h < height(); ++r)
        p.drawText(QRect(2, r * h, width() - bar_->width() - 2, h), Qt::AlignLeft | Qt::AlignTop, RowText(r));
}

void CGodeList::Scrolled(int action)
{
    MachineLink* m = context_.Machine;
    if (!m) return;
    const int line = shownLine_;
    const int count = m->ProgramLineCount();
    switch (action)
    {
    case QAbstractSlider::SliderSingleStepSub:
        ShowLine(line - 1);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        ShowLine(line + 1);
        break;
    case QAbstractSlider::SliderPageStepSub:
        ShowLine(line - n_);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        ShowLine(line + n_);
        break;
    case QAbstractSlider::SliderToMinimum:
        ShowLine(0);
        break;
    case QAbstractSlider::SliderToMaximum:
        ShowLine(count - n_ / 2);
        break;
    case QAbstractSlider::SliderMove:
        // Reads sliderPosition() because value() is not yet updated when actionTriggered arrives.
        ShowLine(int(scale_ * bar_->sliderPosition()));
        break;
    default:
        break;
    }
}

// Does not look at focused_; the callers decide whether the list has the keys. True means the key
// was recognised, even if the list was already at its limit.
bool CGodeList::KeyChar(int key)
{
    MachineLink* m = context_.Machine;
    if (!m) return false;
    const int line = shownLine_;
    switch (key)
    {
    case 0x21:
        ShowLine(line - n_);
        return true; // Page Up
    case 0x22:
        ShowLine(line + n_);
        return true; // Page Down
    case 0x23:
        ShowLine(m->ProgramLineCount() - n_ / 2);
        return true; // End
    case 0x24:
        ShowLine(0);
        return true; // Home
    case 0x26:
        ShowLine(line - 1);
        return true; // Up
    case 0x28:
        ShowLine(line + 1);
        return true; // Down
    default:
        return false;
    }
}

void CGodeList::BeginEntry()
{
    focused_ = true;
    setFocus();
    update();
}

void CGodeList::EndEntry()
{
    // Keyboard focus is not given up here; keyPressEvent stops using the keys because the flag is
    // off.
    focused_ = false;
    update();
}

void CGodeList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
    {
        context_.AskHelp(e->globalPosition().toPoint(), 9000);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (focused_)
    {
        EndEntry();
        context_.Buttons.EndEntryRequest = true;
    }
    else
    {
        BeginEntry();
        context_.Buttons.BeginEntryRequest = true;
    }
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so a left double
// click also switches entry once, through its first press.
void CGodeList::mouseDoubleClickEvent(QMouseEvent*)
{
    lineNumbers_ = !lineNumbers_;
    refresh_ = true;
    update();
}

void CGodeList::wheelEvent(QWheelEvent* e)
{
    if (!focused_) return;
    KeyChar(e->angleDelta().y() > 0 ? 0x26 : 0x28);
}

// Translates Qt keys to the Windows codes KeyChar expects. Other keys, and all keys outside entry,
// go to the base class, which lets the parent widget have them.
void CGodeList::keyPressEvent(QKeyEvent* e)
{
    static const std::pair<int, int> keys[] = {{Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22},
                                               {Qt::Key_End, 0x23},    {Qt::Key_Home, 0x24},
                                               {Qt::Key_Up, 0x26},     {Qt::Key_Down, 0x28}};
    if (focused_)
        for (const auto& [qt, vk] : keys)
            if (e->key() == qt)
            {
                KeyChar(vk);
                return;
            }
    QWidget::keyPressEvent(e);
}

} // namespace corvane
