#pragma once
// COXTipWindow: a self-drawn tooltip. It comes up near the cursor when the mouse rests over a
// tool area its owner registered, and goes when the mouse moves away, a key or another button
// is pressed, or its display time runs out. A text with a carriage return has a short and an
// expanded form; a click on the tip switches between them.
//
// The owner feeds it the events it sees (RelayEvent). Its two timers run on QTimer; tests drive
// them directly (OnTimer) and give it the cursor position (SetCursorSource).

#include "platform/core/LogFont.h"
#include "widgets/Gdi.h"

#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace corvane
{

// The window a tip asks for the text of a tool registered without one.
class TipTextSource
{
  public:
    virtual ~TipTextSource() = default;
    // The tool's text, or, with `messageNumber` set to 0 or more, the number of a text of the
    // message library.
    virtual QString TipText(QWidget* window, int toolId, int& messageNumber) = 0;
};

class COXTipWindow : public QWidget
{
    Q_OBJECT

  public:
    // The two timers: the delay before showing, and the check while shown.
    enum Timer
    {
        ShowTimer = 1,
        CheckTimer = 2,
    };

    COXTipWindow();
    ~COXTipWindow() override;

    // Serves the tools of `owner`; false without an owner.
    bool Create(QWidget* owner);
    bool IsCreated() const { return m_Owner != nullptr; }
    QWidget* Owner() const { return m_Owner; }

    // Registers the area `rect` of `window` (its whole area when null) as tool `id` with its
    // text; false for a null window. AddCallbackTool asks the owner (a TipTextSource) instead.
    bool AddTool(QWidget* window, const QString& text, const QRect* rect, int id);
    bool AddCallbackTool(QWidget* window, const QRect* rect, int id);
    void RemoveTool(QWidget* window, int id);
    int ToolCount() const { return int(m_Tools.size()); }

    // An event the owner (or one of its windows, `target`) received.
    void RelayEvent(QObject* target, QEvent* event);
    void OnTimer(int id);
    bool IsTimerActive(int id) const;
    int TimerInterval(int id) const;

    void SetTipFont(const platform::LOGFONT& font, bool redraw = true);
    QFont TipFont() const { return m_Font; }
    bool IsSystemFont() const { return m_SystemFont; }

    // The cursor's screen position; QCursor::pos unless a test gives another.
    void SetCursorSource(std::function<QPoint()> source) { m_Cursor = std::move(source); }

    // What the tip shows now.
    bool IsShown() const { return isVisible(); }
    bool IsExpandable() const { return m_Expandable; }
    bool IsExpanded() const { return m_Expanded; }
    bool IsHiddenByAction() const { return m_HiddenByAction; }
    int CurrentToolId() const;
    QString ShownText() const { return m_ShownText; }

    // Margins, display times and colours, with their Windows defaults.
    void SetMargins(int left, int top, int right, int bottom);
    void SetCursorOffset(QPoint offset) { m_CursorOffset = offset; }
    void SetDisplayTime(int ms) { m_DisplayTime = ms; }
    void SetInitialDelay(int ms) { m_InitialDelay = ms; }
    void SetCheckPeriod(int ms) { m_CheckPeriod = ms; }
    void SetMaxWidth(int width) { m_MaxWidth = width; }

    // The tip's rectangle for `text` at the origin, margins included.
    virtual QRect MeasureTip(const QString& text, int maxWidth);
    // Where the tip goes for a cursor at `point` (screen): kept inside the monitor, above the
    // tool's window when there is no room below.
    virtual QRect PlaceTip(QPoint point, QWidget* toolWindow, const QRect& rect);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    struct Tool
    {
        QPointer<QWidget> window;
        int id = 0;
        QRect rect; // in the owner's client coordinates
        bool callback = false;
        QString text;
        int maxWidth = 0;
        COLORREF textColour = 0xFF000000;
        COLORREF backColour = 0xFF000000;
    };

    Tool* ToolAt(QPoint ownerPoint);
    bool CursorOverTool(const Tool* tool);
    bool CursorOverTip();
    QString ToolText(Tool* tool);
    void Show(QPoint point, bool expanded);
    void Hide();
    void UseSystemFont();

    QPointer<QWidget> m_Owner;
    int m_MarginLeft = 2, m_MarginTop = 2, m_MarginRight = 3, m_MarginBottom = 3;
    int m_MaxWidth = 0;
    QPoint m_CursorOffset{0, 20};
    QFont m_Font;
    platform::LOGFONT m_LogFont;
    unsigned m_TextFormat = DT_NOPREFIX | DT_EXTERNALLEADING | DT_EXPANDTABS | DT_WORDBREAK;
    bool m_SystemFont = true;
    Tool* m_Current = nullptr;
    int m_CheckPeriod = 500;
    int m_DisplayTime = 5000;
    int m_Elapsed = 0;
    int m_InitialDelay = 500;
    bool m_RelayActive = true;
    bool m_HiddenByAction = false;
    bool m_Expandable = false;
    bool m_Expanded = false;
    COLORREF m_DefaultBackColour = 0xFF000000;
    COLORREF m_DefaultTextColour = 0xFF000000;
    QPointer<QWidget> m_PreviousFocus;
    std::vector<std::unique_ptr<Tool>> m_Tools;
    QTimer m_ShowTimer, m_CheckTimer;
    std::function<QPoint()> m_Cursor;
    QString m_ShownText;
};

} // namespace corvane
