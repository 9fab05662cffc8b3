#pragma once
// COXBitmapButton: a push button that, when owner-drawn, composes its whole face off screen (a
// face, an image from its image list, the label, the focus mark and a drop-down arrow) and
// shows it in one step. It can toggle through two or three states, act as a drop-down button,
// look flat until the mouse is over it, let its parent show through, and carry a tooltip.
//
// A button attached to a dialog's existing button keeps that button's plain look (the style
// draws it) and gets only the behaviour below: the DRO calculator's keys are such buttons.
//
// The window text holds the label and, after a line feed, the tooltip text.

#include "platform/ui/ImageList.h"
#include "widgets/Gdi.h"
#include "widgets/Notify.h"

#include <QCursor>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <optional>

class QLabel;
class QMovie;

namespace corvane
{

class COXTipWindow;

// The window that hears a button's drop-down and toggle notifications. An answer of 0 lets the
// button run its own OnArrowClicked or OnToggled.
class ButtonOwner
{
  public:
    virtual ~ButtonOwner() = default;
    virtual LRESULT OnButtonNotify(int controlId, NMHDR* header) = 0;
};

class COXBitmapButton : public QPushButton
{
    Q_OBJECT

  public:
    // Button styles, as a dialog template gives them.
    enum ButtonStyle : unsigned
    {
        BS_OWNERDRAW = 0x0B,
        BS_LEFT = 0x100,
        BS_RIGHT = 0x200,
        BS_CENTER = 0x300,
        BS_TOP = 0x400,
        BS_BOTTOM = 0x800,
        BS_VCENTER = 0xC00,
        BS_MULTILINE = 0x2000,
    };
    // Extended styles.
    enum ExtendedStyle : unsigned
    {
        DropDown = 0x1,       // an arrow area at the right; a click notifies ArrowClicked
        Toggle = 0x2,         // the check state advances on each click
        RightArrow = 0x10000, // the arrow points right instead of down
        DropDownNoArrow = 0x20000,
        ThreeState = 0x40000, // with Toggle: none, down, down and third
    };
    // Check state bits.
    enum CheckState : int
    {
        CheckDown = 0x1,
        CheckThird = 0x2,
    };
    // Notification codes.
    enum Notification : int
    {
        ArrowClicked = 0x8066,
        ToggleClicked = 0x8067,
    };
    // Item state bits of one drawing.
    enum ItemState : unsigned
    {
        ODS_SELECTED = 0x1,
        ODS_DISABLED = 0x4,
        ODS_FOCUS = 0x10,
    };

    explicit COXBitmapButton(QWidget* parent = nullptr);
    ~COXBitmapButton() override;

    // Makes an owner-drawn button of `style` at `rect` with control id `id`.
    bool Create(const QString& text, unsigned style, const QRect& rect, QWidget* parent, int id);
    // Takes the place of a dialog's button (its parent, geometry, layout place, object name,
    // text); the button keeps that plain look. False for a null item or one without a parent.
    bool Attach(QWidget* dialogItem);
    int GetDlgCtrlID() const { return objectName().toInt(); }
    void SetOwner(ButtonOwner* owner) { m_Owner = owner; }

    void SetButtonStyle(unsigned style);
    unsigned GetButtonStyle() const { return m_Style; }
    bool IsOwnerDrawn() const { return (m_Style & 0xF) == BS_OWNERDRAW; }

    // The window text; the tip's tool follows a change of the tip text.
    void SetWindowText(const QString& text);
    QString GetLabelText() const;
    QString GetTipText() const;

    void SetExtendedStyle(unsigned style) { m_ExtendedStyle = style; }
    unsigned GetExtendedStyle() const { return m_ExtendedStyle; }
    int GetCheckState() const { return m_CheckState; }
    void SetCheckState(int state, bool redraw = true);
    // Steps a toggle or drop-down button on; true when it is down afterwards.
    bool AdvanceCheckState();

    void SetTrackLook(bool track);
    bool GetTrackLook() const { return m_TrackLook; }
    void SetTransparent(bool transparent);
    bool GetTransparent() const { return m_Transparent; }
    void SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_TextColour; }
    void SetArrowSeparator(bool separator) { m_ArrowSeparator = separator; }
    platform::ui::ImageList& Images() { return m_Images; }
    // The button's enabled state read from here instead of from the window while `override` is on.
    void SetEnableOverride(bool override, bool enabled);
    bool CountsAsEnabled() const;
    void SetCursors(const std::optional<QCursor>& enabled, const std::optional<QCursor>& disabled);
    // An animated picture (GIF) shown over the image area, played once each time the mouse comes.
    bool SetAnimation(const QString& path);
    bool IsAnimationRunning() const;
    bool EnableTip(bool enable);
    COXTipWindow* TipWindow() const { return m_Tip.get(); }
    bool IsMouseOver() const { return m_MouseOver; }
    // BM_CLICK: a click as if pressed, swallowed while the button counts as disabled.
    void Click();

    // Layout and painting; a derived button changes its look here.
    virtual void FitToContent();
    virtual QSize ContentExtent() const;
    virtual QSize ArrowReserve() const;
    virtual void SplitArea(unsigned itemState, const RECT& button, RECT& buttonOut, RECT& image,
                           RECT& label) const;
    virtual void PaintFace(QPainter& painter, unsigned itemState, const RECT& rect);
    virtual void PaintImage(QPainter& painter, unsigned itemState, const platform::ui::ImageList& images,
                            const RECT& rect);
    virtual void PaintLabel(QPainter& painter, unsigned itemState, const QString& text, const RECT& rect);
    virtual void PaintFocus(QPainter& painter, unsigned itemState, const RECT& button, const RECT& image);
    virtual int ArrowGlyphWidth() const;
    virtual void PaintArrow(QPainter& painter, unsigned itemState, const RECT& rect);
    virtual void OnArrowClicked() {}
    virtual void OnToggled() {}
    // The button's own click: drop-down and toggle notifications.
    virtual void OnClickedReflect();
    // The label's size: for fitting the button to it, or for drawing in the button as it is.
    QSize LabelExtent(bool forFitting) const;
    // Composes the owner-drawn face for `itemState` (ODS_ bits) into an image of the button's size.
    QImage DrawItem(unsigned itemState);
    // The shared face colour of the flat look (the button face colour of the desktop).
    static COLORREF FaceColour();

  signals:
    void arrowClicked();
    void toggleClicked();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void TrackHover(QPoint globalPoint);
    void CheckHoverLost();
    void RedrawNow();
    LRESULT NotifyParent(int code);
    QSize ImageSize() const;
    unsigned CurrentItemState() const;
    void RefreshTool();

    ButtonOwner* m_Owner = nullptr;
    unsigned m_Style = BS_OWNERDRAW;
    unsigned m_ExtendedStyle = 0;
    int m_CheckState = 0;
    platform::ui::ImageList m_Images;
    COLORREF m_TextColour = 0;
    std::unique_ptr<COXTipWindow> m_Tip;
    bool m_TrackLook = false;
    bool m_MouseOver = false;
    bool m_LeftButtonDown = false;
    bool m_Transparent = false;
    std::optional<QCursor> m_EnabledCursor, m_DisabledCursor;
    bool m_EnableOverride = false;
    bool m_EnabledValue = false;
    bool m_ArrowSeparator = true;
    QLabel* m_Animation = nullptr;
    QMovie* m_Movie = nullptr;
    bool m_AnimationStarted = false;
};

} // namespace corvane
