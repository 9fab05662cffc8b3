/*
 * Shows a Flash movie as a screen page and lays live controls over it: tool-path views in slots,
 * an MDI line and a G-code list. LoadFlashScreen gets a player from the installed factory, gives
 * it the movie and starts the timer. From then on the Overlay block is the meeting point: the
 * wanted rectangles and the current slot are read from it, and each OverlayTick makes, moves or
 * removes controls until they match. The view owns the controls; the block only holds raw pointers
 * to them, which SyncPointers must renew after a control is made or destroyed.
 */
#include "app/FlashView.h"

#include "app/Vexa4View.h"
#include "app/MainFrame.h"
#include "app/ScreenWidgets.h"
#include "platform/core/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

namespace corvane
{

namespace
{
FlashPlayerFactory& Factory()
{
    // Built on first use, so a factory can be set from another unit's static initialisation; empty
    // until then, which LoadFlashScreen tests for.
    static FlashPlayerFactory factory;
    return factory;
}

bool SameRect(const FlashRect& a, const FlashRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Turns position and size into edges: x 10, y 20, width 300, height 40 becomes 10, 20, 310, 60.
ScreenRect ToScreenRect(const FlashRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

const char* const FlashFailure = " Error in Flash subsystems. ";
} // namespace

// Must run before a view's first successful player creation: a view keeps the player it has, and a
// later factory does not replace it.
void SetFlashPlayerFactory(FlashPlayerFactory factory)
{
    Factory() = std::move(factory);
}

FlashView::FlashView(CVexa4View& view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName("FlashView");
    setFocusPolicy(Qt::StrongFocus);
    // Only the interval is set here; the ticks begin with the first movie that loads.
    Timer.setInterval(TickMilliseconds);
    connect(&Timer, &QTimer::timeout, this, &FlashView::OverlayTick);
}

FlashView::~FlashView()
{
    Timer.stop();
    DestroyOverlays();
}

ScreenControl* FlashView::SlotControl(int slot) const
{
    return slot >= 0 && slot < int(slots_.size()) ? slots_[size_t(slot)].get() : nullptr;
}

// The last match wins: the G-code list before the MDI line, and that before the current slot's
// view. Other slots are not asked, even if their views still exist.
ScreenControl* FlashView::ControlInEntry() const
{
    ScreenControl* found = nullptr;
    const int current = Overlay.CurrentSlot;
    if (current >= FirstSlot && current <= LastSlot)
        if (ScreenControl* slot = SlotControl(current); slot && slot->IsInEntry()) found = slot;
    for (ScreenControl* c : {mdi_.get(), gcode_.get()})
        if (c && c->IsInEntry()) found = c;
    return found;
}

// The plug-ins read the host's pointers from the block.
void FlashView::SyncPointers()
{
    // Empty owners write null, so a destroyed control leaves no dangling pointer in the block.
    for (size_t k = 0; k < slots_.size(); ++k)
        Overlay.Slots[k].Control = slots_[k].get();
    Overlay.MdiOverlay = mdi_.get();
    Overlay.GCodeOverlay = gcode_.get();
}

void FlashView::DestroyOverlays()
{
    for (auto& s : slots_)
        s.reset();
    mdi_.reset();
    gcode_.reset();
    SyncPointers();
}

bool FlashView::LoadFlashScreen(const QString& path)
{
    MachineLink& m = view_.Machine();
    // Made once and reused for later movies. While there is none, each load tries the factory
    // again.
    if (!player_ && Factory()) player_ = Factory()(this);
    if (!player_)
    {
        // No player on this system: the screen shown now stays as it is.
        platform::MessageBox(FlashFailure, "", platform::MB_OK);
        m.SetStatus("Flash screens cannot be shown on this system: " +
                    QFileInfo(path).fileName().toStdString() + " was not loaded.");
        return false;
    }
    // Reached only with a player in hand, because from here the previous screen's controls are
    // gone.
    view_.ClearScreenControls();
    if (CMainFrame* frame = MainFrame()) frame->ShowFlashView();
    FlashActive = true;
    // Stored before the movie is loaded, so the setting names the screen asked for, not one known
    // to play.
    if (!path.contains("DRO.swf")) m.WriteSetting("Layout", path.toStdString());
    MovieName = QFileInfo(path).fileName();
    update();
    if (!player_->LoadMovie(path.toStdString()))
    {
        platform::MessageBox(FlashFailure, "", platform::MB_OK);
        return false;
    }
    player_->Play();
    player_->SetScaleMode(2);
    if (QWidget* w = player_->Window()) w->setGeometry(rect());
    FlashActive = true;
    m.SetDialogOpen(false);
    if (!Timer.isActive()) Timer.start();
    return true;
}

void FlashView::HideFlashPage()
{
    // The timer runs on: its next tick finds the flag false and destroys the overlays.
    FlashActive = false;
    if (player_) player_->Stop();
    if (CMainFrame* frame = MainFrame()) frame->ShowMainView();
}

// Makes the control but does not show it: the caller follows with Place. The rectangles are filled
// in first because CreateWidget is given one of them.
std::unique_ptr<ScreenControl> FlashView::MakeOverlay(int kind, int type, const FlashRect& rect)
{
    auto c = std::make_unique<ScreenControl>();
    c->Record.Kind = kind;
    if (kind == KindToolPath)
    {
        c->Record.Page = 2;
        c->Record.AxisH = 0;
        c->Record.AxisV = 1;
    }
    c->Record.Rect = ToScreenRect(rect);
    c->Rect = c->DesignRect = c->Record.Rect;
    c->CreateWidget(type, view_.Context(), this, c->Rect);
    return c;
}

void FlashView::Place(ScreenControl& c, const FlashRect& r)
{
    if (!c.Widget) return;
    c.Widget->setGeometry(r.x, r.y, r.width, r.height);
    c.Widget->show();
    // Raised above its sibling widgets, or a later one could cover it.
    c.Widget->raise();
}

void FlashView::OverlayTick()
{
    // 1. A moved tool-path view is redrawn whole one tick after it moved.
    if (RedrawCountdown != 0 && --RedrawCountdown == 0) ++FullRedrawRequests;

    // 2. No Flash screen: no overlays. What plug-ins asked for stays for the next one.
    if (!FlashActive)
    {
        DestroyOverlays();
        return;
    }

    // 3. Overlays no longer wanted go.
    if (mdi_ && Overlay.MdiNewRect.width <= 0) mdi_.reset();
    if (gcode_ && Overlay.GCodeNewRect.width <= 0)
    {
        gcode_.reset();
        // Step 8 makes the list only when the two rectangles differ. Without this, a list closed
        // and wanted again at the same place would compare equal and never come back.
        Overlay.GCodeRect.x = -999; // a later wanted place counts as a change
    }
    SyncPointers();

    // 4. Slot switch: the shown view goes (hidden on a mill, left under the new one on a
    // lathe) and the current slot's view is made once and placed.
    const int current = Overlay.CurrentSlot;
    const bool currentValid = current >= FirstSlot && current <= LastSlot;
    const bool mill = view_.Machine().MillMode();
    // Skipped while the current slot is already active. On a switch the old slot's flag is cleared
    // and the new one's set, in slot order; the new view is raised by Place, so it ends on top
    // either way.
    if (!(currentValid && Overlay.Slots[current].Active))
        for (int j = FirstSlot; j <= LastSlot; ++j)
        {
            FlashOverlaySlot& s = Overlay.Slots[j];
            auto& control = slots_[size_t(j)];
            if (control && s.Active)
            {
                s.Active = 0;
                if (control->Widget) control->Widget->setVisible(!mill);
            }
            if (currentValid && current == j)
            {
                s.Active = 1;
                if (!control) control = MakeOverlay(KindToolPath, TypeToolPath, s.Rect);
                Place(*control, s.Rect);
            }
        }
    SyncPointers();

    // 5. Rectangles plug-ins changed.
    for (int k = 0; k <= LastSlot; ++k)
    {
        FlashOverlaySlot& s = Overlay.Slots[k];
        if (SameRect(s.NewRect, s.Rect)) continue;
        // Taken over for hidden slots too, so that a later switch places them correctly. A slot
        // made in step 4 at its old rectangle is moved here within the same tick.
        s.Rect = s.NewRect;
        if (slots_[size_t(k)] && k == current && s.Active)
        {
            Place(*slots_[size_t(k)], s.Rect);
            // Step 1 has already run in this tick, so a count of 1 reaches 0 on the next one.
            RedrawCountdown = 1;
        }
    }

    // 6. The shown tool-path view is refreshed.
    if (currentValid && slots_[size_t(current)]) slots_[size_t(current)]->Update();

    // 7. MDI line: a moved one is made again at its new place on the next tick.
    const bool mdiWanted = Overlay.MdiNewRect.width > 0;
    if (mdiWanted && (!SameRect(Overlay.MdiRect, Overlay.MdiNewRect) || !mdi_))
    {
        // A move takes two ticks: the first drops the old line and leaves MdiRect alone, so the
        // second still sees a difference, finds no line and builds it.
        if (mdi_)
            mdi_.reset();
        else
        {
            mdi_ = MakeOverlay(KindMdi, TypeMdi, Overlay.MdiNewRect);
            Place(*mdi_, Overlay.MdiNewRect);
            Overlay.MdiRect = Overlay.MdiNewRect;
        }
        SyncPointers();
        // Step 8 waits a tick. Nothing is lost, since GCodeRect still differs from the wanted
        // rectangle.
        return;
    }
    if (mdi_) mdi_->Update();

    // 8. G-code list.
    if (Overlay.GCodeNewRect.width > 0 && !SameRect(Overlay.GCodeRect, Overlay.GCodeNewRect))
    {
        // The list's highlight over a movie.
        view_.Context().Colours[ColourListBack] = ScreenRgb(172, 187, 168);
        // Recorded at once, so the next tick goes straight to the refresh. Unlike the MDI line, an
        // existing list is moved, not made again.
        Overlay.GCodeRect = Overlay.GCodeNewRect;
        if (!gcode_)
        {
            gcode_ = MakeOverlay(KindGCodeList, TypeGCodeList, Overlay.GCodeNewRect);
            Place(*gcode_, Overlay.GCodeNewRect);
            SyncPointers();
            return;
        }
        Place(*gcode_, Overlay.GCodeRect);
    }
    if (gcode_) gcode_->Update();
}

// Types 0 and 2 show and raise the overlays, 1 and 4 hide them, and others leave them as they are.
// Their geometry is not touched: it follows the block's rectangles, not the window's size.
void FlashView::OnSize(int type)
{
    Resized = true;
    auto act = [type](ScreenControl* c)
    {
        if (!c || !c->Widget) return;
        if (type == 0 || type == 2)
        {
            c->Widget->show();
            c->Widget->raise();
        }
        else if (type == 1 || type == 4)
            c->Widget->hide();
    };
    const int current = Overlay.CurrentSlot;
    // A slot that is current but not yet active counts as not shown; the next tick places it.
    ScreenControl* shown = current >= FirstSlot && current <= LastSlot && Overlay.Slots[current].Active
                               ? slots_[size_t(current)].get()
                               : nullptr;
    act(shown);
    act(mdi_.get());
    act(gcode_.get());
    if (shown && shown->Widget) shown->Widget->update();
    if (mdi_ && mdi_->Widget) mdi_->Widget->update();
}

void FlashView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (player_)
        if (QWidget* w = player_->Window()) w->setGeometry(rect());
    // Passes 2 when maximized and 0 otherwise, so this path only shows overlays. The movie has
    // just been stretched over the whole view.
    OnSize(isMaximized() ? 2 : 0);
}

// sendEvent delivers at once and does not take ownership, so the event stays with its caller.
void FlashView::keyPressEvent(QKeyEvent* e)
{
    // The hot keys work while the Flash screen has the focus.
    QCoreApplication::sendEvent(&view_, e);
}

// Beneath whatever a player draws: the movie's name, and that it cannot play here.
void FlashView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ScreenColour(view_.Context().Colours[ColourPage]));
    p.setPen(Qt::black);
    const QString text =
        MovieName.isEmpty()
            ? QString("Flash screen")
            : QString("Flash screen %1\nFlash movies cannot be played on this system.").arg(MovieName);
    p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap, text);
}

} // namespace corvane
