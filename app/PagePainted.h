#pragma once
// Display controls drawn by their page. A crowded page has a thousand DROs, LEDs and
// labels whose values may all change every tick; one paint event per control costs Qt
// a check of each repainted widget against every sibling above it, so the page draws
// such controls itself, in one paint event over the rectangles that changed. The
// controls stay widgets of their own (object name, geometry, mouse, keys, tips), and a
// control still paints itself where its page cannot draw it (see ControlPage::Choose)
// and when it is grabbed on its own.

#include <QWidget>

class QPainter;
class QRegion;

namespace corvane
{

class ControlPage;

class PagePaintedWidget : public QWidget
{
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Draws the control in its own coordinates, its top left corner at (0, 0), never
    // outside its rectangle; it sets the pen, brush and font it uses.
    virtual void Paint(QPainter& p) = 0;

    bool PagePainted() const { return byPage_; }
    // Asks for the control to be drawn again: by its page when the page draws it.
    void Redraw();
    // The control fills its whole rectangle when it paints itself, so that its page
    // need not paint beneath it then.
    void SetOpaque(bool opaque);

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

  private:
    friend class ControlPage;
    void SetPage(ControlPage* page, bool byPage);

    ControlPage* page_ = nullptr; // the page that chose how the control is drawn
    bool byPage_ = false;
    bool opaque_ = false;
};

// The page side: which of its display controls the page draws, and the drawing.
class ControlPage
{
  public:
    explicit ControlPage(QWidget& page) : page_(page) {}
    ControlPage(const ControlPage&) = delete;
    ControlPage& operator=(const ControlPage&) = delete;

    // The page draws a shown display control unless a sibling that paints itself lies
    // below it (in stacking order) and overlaps it: drawn by the page, the control
    // would go under that sibling. Run after the page's widgets are shown, hidden,
    // raised or lowered; the controls ask for it again themselves when they move.
    void Choose();
    // Choose once the events of this pass are done (several requests run it once).
    void ChooseLater();
    // Draws the page-drawn controls that meet the region, bottom first.
    void Paint(QPainter& p, const QRegion& region) const;

  private:
    QWidget& page_;
    bool choosePending_ = false;
};

} // namespace corvane
