/*
 * Draws an animated panel in character cells: a lasting image of falling letters, and a picture
 * that Redraw composes anew from it with flickers, text and cursor on top. Create fixes the
 * geometry, builds the cell grid and starts the rain and a first delay; from then on the timers
 * hand over to each other through Step. NextBlock picks a range of Text and starts the typing, and
 * TypeLine works through its lines and then starts the hold that leads back to NextBlock. Text has
 * to be filled before the first delay ends, because an empty list stops this cycle until Create is
 * called again.
 */
#include "dialogs/CreditsRain.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace
{
constexpr int FirstDelayMs = 500; // 5 x 100 ms before the first block
constexpr int DefaultHoldSeconds = 5;
constexpr int MaxChanges = 20; // random characters a position shows before it settles
constexpr int RainMs = 80, TypingMs = 10, CursorMs = 40, FlickerMs = 10;
constexpr QChar HoldMark = QChar(1);
constexpr QChar SolidBlock = QChar(1);
} // namespace

CreditsRain::CreditsRain(QWidget* parent, uint32_t seed, bool manualTimers)
    : QWidget(parent), m_Random(seed ? seed
                                     : uint32_t(std::chrono::system_clock::now().time_since_epoch().count())),
      m_Manual(manualTimers)
{
    m_Font = QFont("Courier");
    m_Font.setPixelSize(14);
    m_Font.setBold(true);
    m_Font.setStyleHint(QFont::TypeWriter);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!m_Manual)
        for (int t = 0; t < TimerCount; ++t)
        {
            m_Timers[t].Qt = new QTimer(this);
            connect(m_Timers[t].Qt, &QTimer::timeout, this, [this, t] { Step(t); });
        }
}

CreditsRain::~CreditsRain() = default;

void CreditsRain::Create(const QRect& rect)
{
    setGeometry(rect);
    Layout();
    Start(TimerNextBlock, FirstDelayMs);
    Start(TimerRain, RainMs);
    Redraw();
    show();
}

void CreditsRain::SetCursor(bool on, bool solid)
{
    m_CursorOn = on;
    m_CursorChar = solid ? SolidBlock : QChar(' ');
}

void CreditsRain::Start(int timer, int ms)
{
    TimerState& t = m_Timers[timer];
    t.On = true;
    t.Ms = ms;
    // A hold of 0 s replaces the block at once; the real timer still gives the rest a turn.
    if (t.Qt) t.Qt->start(std::max(ms, 1));
}

void CreditsRain::Stop(int timer)
{
    m_Timers[timer].On = false;
    if (m_Timers[timer].Qt) m_Timers[timer].Qt->stop();
}

int CreditsRain::Random(int below)
{
    // A range of one value gives 0 without drawing from the generator, so such calls do not shift
    // the sequence that a fixed seed produces.
    if (below <= 1) return 0;
    return int(m_Random() % uint32_t(below));
}

QChar CreditsRain::RandomLetter()
{
    return QChar('a' + Random(26));
}

QChar CreditsRain::RandomCharacter()
{
    return QChar(32 + Random(256 - 32));
}

void CreditsRain::Layout()
{
    const QFontMetrics metrics(m_Font);
    m_CellWidth = std::max(1, metrics.averageCharWidth() + 2);
    m_CellHeight = std::max(1, metrics.height());
    const QSize size = this->size().isEmpty() ? QSize(1, 1) : this->size();
    // The extra column and row cover the partial cells at the right and bottom edges: 505 pixels
    // at 10 per cell give 50 + 1 = 51 columns.
    m_Columns = size.width() / m_CellWidth + 1;
    m_Rows = size.height() / m_CellHeight + 1;
    m_RainLayer = QImage(size, QImage::Format_RGB32);
    m_RainLayer.fill(Qt::black);
    m_Shown = m_RainLayer;
    m_Rain.assign(size_t(m_Columns), Column{});
    m_ActiveColumns = 0;
    m_Flickers.assign(size_t(m_Columns * 0.2), Flicker{});
    m_ActiveFlickers = 0;
}

QPoint CreditsRain::LinePosition(int line) const
{
    const int i = line - m_First;
    if (i < 0 || i >= int(m_Positions.size())) return QPoint(-1, -1);
    return m_Positions[size_t(i)];
}

void CreditsRain::DrawCells(QImage& image, int column, int row, const QString& text, QRgb colour)
{
    if (text.isEmpty()) return;
    QPainter p(&image);
    const QRect range(column * m_CellWidth, row * m_CellHeight, int(text.size()) * m_CellWidth, m_CellHeight);
    // The whole range is blacked first, so a space erases what stood in its cell.
    p.fillRect(range, Qt::black);
    p.setFont(m_Font);
    p.setPen(QColor::fromRgb(colour));
    for (int i = 0; i < int(text.size()); ++i)
    {
        const QRect cell((column + i) * m_CellWidth, row * m_CellHeight, m_CellWidth, m_CellHeight);
        if (text[i] == SolidBlock)
            p.fillRect(cell, QColor::fromRgb(colour));
        else if (text[i] != QChar(' '))
            p.drawText(cell, Qt::AlignCenter, QString(text[i]));
    }
}

void CreditsRain::Step(int timer)
{
    switch (timer)
    {
    case TimerNextBlock: NextBlock(); return;
    case TimerTyping:
        // TimerFlicker is stopped while a block is typed, so the typing step moves the flickers
        // along; both timers run at 10 ms, which keeps their pace.
        Flickers();
        TypeLine();
        break;
    case TimerCursor:
        if (++m_CursorPos >= m_Columns) Stop(TimerCursor);
        break;
    case TimerRain: Rain(); break;
    case TimerFlicker: Flickers(); break;
    default: return;
    }
    Redraw();
}

// ---- the rain -----------------------------------------------------------------------

void CreditsRain::Rain()
{
    if (m_ActiveColumns < m_Columns)
        for (int tries = 0; tries < m_Columns; ++tries)
        {
            Column& c = m_Rain[size_t(Random(m_Columns))];
            if (c.Active) continue;
            const int index = int(&c - m_Rain.data());
            c.Active = true;
            ++m_ActiveColumns;
            c.Row = Random(2) ? Random(std::max(1, m_Rows - 2)) : 0;
            c.End = m_Rows;
            // About half of the columns may stop early, but not before they are three rows long:
            // with 30 rows and Row 10, End lies between 13 and 30.
            if (Random(2) && c.Row + 3 <= m_Rows) c.End = c.Row + 3 + Random(m_Rows - (c.Row + 3) + 1);
            // One column in five falls as blanks, and since a blank is not replaced further down,
            // it wipes old letters along its way.
            c.Letter = Random(5) == 0 ? QChar(' ') : RandomLetter();
            DrawCells(m_RainLayer, index, c.Row, QString(c.Letter), Head);
            ++c.Row;
            break;
        }
    for (size_t i = 0; i < m_Rain.size(); ++i)
    {
        Column& c = m_Rain[i];
        if (!c.Active) continue;
        const int green = 75 + Random(76);
        // Row is the next row to write, so the bright head of the last step is at Row - 1. It is
        // dimmed before the end test, which leaves no bright letter behind when the column stops.
        DrawCells(m_RainLayer, int(i), c.Row - 1, QString(c.Letter), qRgb(0, green, 0));
        if (c.Row >= c.End)
        {
            c.Active = false;
            --m_ActiveColumns;
            continue;
        }
        if (c.Letter != QChar(' ')) c.Letter = RandomLetter();
        DrawCells(m_RainLayer, int(i), c.Row, QString(c.Letter), Head);
        ++c.Row;
    }
}

void CreditsRain::Flickers()
{
    if (Random(101) == 0 && m_ActiveFlickers < int(m_Flickers.size()))
        for (Flicker& f : m_Flickers)
            if (!f.Active)
            {
                f.Active = true;
                // Life counts calls, not time: 300 to 800 calls at 10 ms are about 3 to 8 seconds.
                // The loop below already takes off the first one and sets the first letter.
                f.Life = 300 + Random(501);
                f.Column = Random(m_Columns + 1);
                f.Row = Random(m_Rows + 1);
                ++m_ActiveFlickers;
                break;
            }
    for (Flicker& f : m_Flickers)
    {
        if (!f.Active) continue;
        f.Letter = RandomLetter();
        if (--f.Life < 1)
        {
            f.Active = false;
            --m_ActiveFlickers;
        }
    }
}

// ---- the typed blocks ------------------------------------------------------------------

void CreditsRain::NextBlock()
{
    const int count = int(Text.size());
    if (count == 0)
    {
        // Nothing to type: the rain alone.
        Stop(TimerNextBlock);
        return;
    }
    int first = m_FirstBlock ? 0 : m_Last + 2;
    m_FirstBlock = false;
    if (first >= count) first = 0;
    int last = count - 1;
    int hold = DefaultHoldSeconds;
    for (int i = first; i < count; ++i)
        if (Text[i].startsWith(HoldMark))
        {
            // Two marks in a row, or a mark on the first line, give last = first - 1, an empty
            // block that is only held.
            last = i - 1;
            // The seconds after the mark and any blanks; no number holds for 0 s.
            const QString rest = Text[i].mid(1).trimmed();
            int digits = 0;
            while (digits < rest.size() && rest[digits].isDigit())
                ++digits;
            // Six digits at most keep the later m_Hold * 1000 within an int: 999999 s become
            // 999999000 ms.
            hold = rest.left(std::min(digits, 6)).toInt();
            break;
        }
    m_First = first;
    m_Last = last;
    m_Hold = hold;

    const QFontMetrics metrics(m_Font);
    const int lines = std::max(0, last - first + 1);
    const int top = (m_Rows - lines - 1) / 2;
    m_Positions.clear();
    for (int i = 0; i < lines; ++i)
    {
        const int pixels = metrics.horizontalAdvance(Text[first + i]);
        m_Positions.emplace_back(std::max(0, (width() - pixels) / 2 / m_CellWidth), top + i);
    }
    Stop(TimerNextBlock);
    Stop(TimerFlicker);
    Start(TimerTyping, TypingMs);
    m_Line = first;
    StartLine();
}

void CreditsRain::StartLine()
{
    m_Typed.clear();
    m_Changes.clear();
    m_CursorPos = 0;
    m_CursorRow = LinePosition(m_Line).y();
    Start(TimerCursor, CursorMs);
}

void CreditsRain::TypeLine()
{
    if (m_Line < m_First || m_Line > m_Last)
    {
        // An empty block: finished as soon as it began.
        Stop(TimerTyping);
        Start(TimerNextBlock, m_Hold * 1000);
        Start(TimerFlicker, FlickerMs);
        return;
    }
    const QString& target = Text[m_Line];
    if (m_CursorOn && m_CursorChar != SolidBlock) m_CursorChar = RandomCharacter();
    const int lineColumn = LinePosition(m_Line).x();
    bool changed = false;
    // With the line at column 15 and the cursor at 18, characters 0 to 2 are worked on. Each
    // starts at random, changes up to 20 times and is then set to its target, so it settles within
    // 22 calls; one that hits its target by chance stays.
    for (int i = 0; i < int(target.size()); ++i)
    {
        if (i >= m_CursorPos - lineColumn) break; // the cursor has not passed it yet
        if (i >= int(m_Typed.size()))
        {
            m_Typed.append(RandomCharacter());
            m_Changes.push_back(0);
            changed = true;
        }
        else if (m_Typed[i] != target[i])
        {
            if (m_Changes[size_t(i)] < MaxChanges)
            {
                m_Typed[i] = RandomCharacter();
                ++m_Changes[size_t(i)];
            }
            else
                m_Typed[i] = target[i];
            changed = true;
        }
    }
    // With the cursor on, a line with text ends only after the cursor has left the last column and
    // a call has changed nothing; an empty line passes at once.
    const bool waitsForCursor = m_CursorOn && !target.isEmpty() && m_CursorPos < m_Columns;
    if (changed || waitsForCursor) return;

    if (m_Line >= m_Last)
    {
        Stop(TimerTyping);
        Start(TimerNextBlock, m_Hold * 1000);
        Start(TimerFlicker, FlickerMs);
        return;
    }
    ++m_Line;
    StartLine();
}

// ---- drawing ----------------------------------------------------------------------------

void CreditsRain::Redraw()
{
    // Painting on m_Shown detaches it from the shared image data, so the rain layer never takes up
    // flickers, text or cursor.
    m_Shown = m_RainLayer;
    for (const Flicker& f : m_Flickers)
        if (f.Active) DrawCells(m_Shown, f.Column, f.Row, QString(f.Letter), Head);
    if (m_Line >= m_First && m_First >= 0)
    {
        for (int line = m_First; line < m_Line && line <= m_Last; ++line)
        {
            const QPoint at = LinePosition(line);
            DrawCells(m_Shown, at.x(), at.y(), Text[line], TextColour);
        }
        if (m_Line <= m_Last)
        {
            // m_Line stays on the last line during the hold, so that line keeps being drawn from
            // m_Typed while the earlier ones come from Text.
            const QPoint at = LinePosition(m_Line);
            DrawCells(m_Shown, at.x(), at.y(), m_Typed, TextColour);
        }
    }
    if (m_CursorOn && m_Timers[TimerTyping].On)
        DrawCells(m_Shown, m_CursorPos, m_CursorRow, QString(m_CursorChar), TextColour);
    update();
}

void CreditsRain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_Shown);
}
