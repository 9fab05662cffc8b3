#pragma once
// The about box's animated panel: green letters rain down columns on black, single letters
// flicker in random places, and blocks of text lines are typed one line after the other in
// the middle, each character settling out of random ones while a cursor sweeps along the
// line. A block stays for the seconds its hold line gives, then the next block comes; the
// blocks repeat without end.
//
// Text: the owner's lines. A line whose first character is "\x01" ends a block and holds,
// after it and any blanks, the block's seconds on screen; a block without one stays 5 s.
//
// Five timers drive it: 0 the next block, 1 typing (and flickers) every 10 ms, 2 the cursor
// every 40 ms, 3 the rain every 80 ms, 4 flickers alone every 10 ms. With manual timers
// nothing runs by itself and Step runs one expiry of a timer, so tests and benchmarks step
// the animation as they please.

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <random>
#include <vector>

class QTimer;

class CreditsRain : public QWidget
{
    Q_OBJECT
  public:
    enum Timer
    {
        TimerNextBlock = 0,
        TimerTyping = 1,
        TimerCursor = 2,
        TimerRain = 3,
        TimerFlicker = 4,
        TimerCount = 5,
    };

    // seed: the random generator's seed (the time of day by default).
    explicit CreditsRain(QWidget* parent = nullptr, uint32_t seed = 0, bool manualTimers = false);
    ~CreditsRain() override;

    // Lays the panel out over rect of the parent and starts the animation.
    void Create(const QRect& rect);

    QStringList Text;

    // The cursor: on or off, a solid block or a random character each step.
    void SetCursor(bool on, bool solid);

    // One expiry of a timer, as its QTimer would run it.
    void Step(int timer);
    bool TimerOn(int timer) const { return m_Timers[timer].On; }
    int TimerMs(int timer) const { return m_Timers[timer].Ms; }

    // What the panel shows and how it is laid out.
    const QImage& Picture() const { return m_Shown; }
    int Columns() const { return m_Columns; }
    int Rows() const { return m_Rows; }
    int CellWidth() const { return m_CellWidth; }
    int CellHeight() const { return m_CellHeight; }
    int ActiveColumns() const { return m_ActiveColumns; }
    int ActiveFlickers() const { return m_ActiveFlickers; }
    int FlickerCount() const { return int(m_Flickers.size()); }
    // The block being shown: its first and last line, the line being typed, the typed text.
    int BlockFirst() const { return m_First; }
    int BlockLast() const { return m_Last; }
    int CurrentLine() const { return m_Line; }
    const QString& Typed() const { return m_Typed; }
    int HoldSeconds() const { return m_Hold; }
    // Where line i of the block stands (column, row), once the block began.
    QPoint LinePosition(int line) const;

    // Colours of the panel.
    static constexpr QRgb Head = qRgb(0, 255, 0);
    static constexpr QRgb TextColour = qRgb(128, 255, 128);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Column
    {
        bool Active = false;
        int Row = 0;
        int End = 0;
        QChar Letter;
    };
    struct Flicker
    {
        bool Active = false;
        int Life = 0;
        int Column = 0;
        int Row = 0;
        QChar Letter;
    };
    struct TimerState
    {
        bool On = false;
        int Ms = 0;
        QTimer* Qt = nullptr;
    };

    void Start(int timer, int ms);
    void Stop(int timer);
    void Layout();
    void Redraw();
    void Rain();
    void Flickers();
    void NextBlock();
    void TypeLine();
    void StartLine();
    // Fills the cells from (column, row) on black and writes text; one character is
    // centred in its cell, the character 1 fills the cell instead.
    void DrawCells(QImage& image, int column, int row, const QString& text, QRgb colour);

    int Random(int below); // 0 .. below - 1
    QChar RandomLetter();
    QChar RandomCharacter(); // codes 32 to 255

    std::mt19937 m_Random;
    bool m_Manual = false;
    TimerState m_Timers[TimerCount];
    QFont m_Font;
    int m_CellWidth = 1, m_CellHeight = 1, m_Columns = 0, m_Rows = 0;
    QImage m_RainLayer, m_Shown;
    std::vector<Column> m_Rain;
    int m_ActiveColumns = 0;
    std::vector<Flicker> m_Flickers;
    int m_ActiveFlickers = 0;

    int m_First = -1, m_Last = -1, m_Line = -1;
    int m_Hold = 5;
    bool m_FirstBlock = true;
    QString m_Typed;
    std::vector<int> m_Changes;
    std::vector<QPoint> m_Positions; // per line of the block
    bool m_CursorOn = true;
    QChar m_CursorChar = QChar(1);
    int m_CursorPos = 0;
    int m_CursorRow = 0;
};
