#include "app/MainFrame.h"

#include "app/FlashView.h"
#include "app/MenuCommands.h"
#include "app/ScreenWidgets.h"
#include "app/Vexa4View.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>

namespace corvane
{

namespace
{
CMainFrame* g_Frame = nullptr;
constexpr int FirstShownPanelWidth = 350; // a stored width below 150 is taken as this
} // namespace

CMainFrame* MainFrame()
{
    return g_Frame;
}

CLeftView::CLeftView(CVexa4View& view, QWidget* parent) : QWidget(parent), view_(view)
{
    setObjectName("SidePane");
    setFocusPolicy(Qt::StrongFocus);
}

void CLeftView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ScreenColour(view_.Context().Colours[ColourPage]));
}

void CLeftView::keyPressEvent(QKeyEvent* e)
{
    QCoreApplication::sendEvent(&view_, e);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle("Corvane CNC Controller");
    setObjectName("MainFrame");
    g_Frame = this;
}

CMainFrame::~CMainFrame()
{
    if (g_Frame == this) g_Frame = nullptr;
}

void CMainFrame::AttachView(CVexa4View* view)
{
    View = view;
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName("Splitter");
    // Neither pane is dragged smaller than its screen is drawn (Tab hides the side panel).
    Splitter->setChildrenCollapsible(false);
    MainPane = new QStackedWidget(Splitter);
    MainPane->setObjectName("MainPane");
    MainPane->addWidget(view);
    FlashPane = new FlashView(*view);
    MainPane->addWidget(FlashPane);
    view->Flash = FlashPane;
    view->LoadFlashScreen = [this](const QString& path) { return FlashPane->LoadFlashScreen(path); };
    view->LeaveFlashScreen = [this]
    {
        if (FlashPane->FlashActive) FlashPane->HideFlashPage();
    };
    MainPane->setCurrentWidget(view);
    SidePane = new CLeftView(*view, Splitter);
    Splitter->addWidget(MainPane);
    Splitter->addWidget(SidePane);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    setCentralWidget(Splitter);
    // A drag that meets the smallest either pane is drawn at says why it goes no further.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { SayAtFloor(true); });
    Commands = std::make_unique<MenuCommands>(*this, *view);
    SidePanelWidth = int(platform::LeadingInt(view->Machine().Setting("PanelOut", "100")));
    SetMenuBar(true);
    HideSidePanel();
}

void CMainFrame::SetMenuBar(bool on)
{
    if (!on)
    {
        // The frame keeps its menu bar object; an empty hidden bar takes no room.
        ClearMenuBar(*menuBar());
        menuBar()->hide();
        return;
    }
    // The menu the frame starts with does not offer the DXF import; a menu bar shown
    // again is the whole fresh menu.
    BuildMenuBar(
        *menuBar(), [this](int id) { OnCommand(id); }, menuBuilt_);
    menuBuilt_ = true;
    // Check marks follow the state they show each time the menu opens.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, menu,
                [this, menu]
                {
                    for (QAction* a : menu->actions())
                        if (a->isCheckable() && Commands)
                            a->setChecked(Commands->Checked(a->objectName().toInt()));
                });
    menuBar()->show();
}

bool CMainFrame::MenuBarShown() const
{
    return menuBar()->isVisible() && !menuBar()->actions().isEmpty();
}

void CMainFrame::OnCommand(int id)
{
    if (id == IdAppExit)
    {
        ConfirmExit();
        return;
    }
    if (id >= IdPluginFirst && id <= IdPluginLast)
    {
        RoutePluginMenuCommand(id);
        return;
    }
    if (Commands) Commands->Run(id);
}

bool CMainFrame::ConfirmExit()
{
    if (QuitWithoutSaving && QuitWithoutSaving()) ExitConfirmed = true;
    if (ExitConfirmed) return true;
    if (platform::MessageBox("End Session?", "Are You sure?", platform::MB_YESNO) != platform::IDYES)
        return false;
    if (SaveBeforeExit && !SaveBeforeExit()) return false;
    ExitConfirmed = true;
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (!ConfirmExit())
    {
        e->ignore();
        return;
    }
    e->accept();
    if (Closed) Closed();
}

bool CMainFrame::SidePanelPresent() const
{
    if (!View) return false;
    for (const auto& c : View->Controls)
        if (c->Page() == SidePanelPage) return true;
    return false;
}

bool CMainFrame::SidePanelShown() const
{
    return Splitter && SidePane && !SidePane->isHidden() && Splitter->sizes().value(1) > 1;
}

void CMainFrame::AdoptSidePanelWidgets()
{
    if (!View || !SidePane) return;
    for (const auto& c : View->Controls)
        if (c->Page() == SidePanelPage && c->Widget && c->Widget->parentWidget() != SidePane)
        {
            const QRect g = c->Widget->geometry();
            c->Widget->setParent(SidePane);
            c->Widget->setGeometry(g);
        }
}

QSize CMainFrame::SidePanelFloor() const
{
    // The side panel's controls keep their designed places: the pane is as wide as they
    // reach, with the margin they keep at its left.
    int right = 0, bottom = 0, left = 1 << 20;
    if (View)
        for (const auto& c : View->Controls)
            if (c->Page() == SidePanelPage)
            {
                right = std::max(right, int(c->DesignRect.right));
                bottom = std::max(bottom, int(c->DesignRect.bottom));
                left = std::min(left, int(c->DesignRect.left));
            }
    if (right <= 0) return {0, 0};
    const int margin = std::clamp(left, 0, 12);
    return {right + margin, std::max(0, bottom) + margin};
}

// Column widths: the side pane gets `width` pixels (0 hides it), the main pane the rest. A
// hidden side pane takes no room and has no handle to drag it out by; a shown one is never
// narrower than its controls reach, nor the main pane narrower than its pages are drawn.
void CMainFrame::SetColumn(int, int width)
{
    if (!Splitter) return;
    // The window's smallest size follows at once: one too narrow for both panes grows to hold
    // them before the sizes are given, and with the side panel gone it may be made smaller.
    if (width <= 0)
    {
        SidePane->setMinimumSize(0, 0);
        SidePane->hide();
        FollowPaneFloors();
        return;
    }
    SidePane->setMinimumSize(SidePanelFloor());
    SidePane->show();
    FollowPaneFloors();
    const int total = Splitter->width();
    const int bar = Splitter->handleWidth();
    Splitter->setSizes({std::max(0, total - width - bar), width});
    SayAtFloor();
}

void CMainFrame::FollowPaneFloors()
{
    Splitter->refresh(); // the sizes it answers are the panes' now
    Splitter->updateGeometry();
    if (layout()) layout()->activate();
}

void CMainFrame::SayAtFloor(bool dragged)
{
    if (!View || !MainPane || !Splitter) return;
    const QSize page = View->PageFloor(), side = SidePanelFloor();
    const bool shown = SidePanelShown();
    const bool pageAtFloor =
        page.width() > 0 && (MainPane->width() <= page.width() || MainPane->height() <= page.height());
    const bool sideAtFloor = shown && side.width() > 0 && Splitter->sizes().value(1) <= side.width();
    // Said by a drag that meets a floor, and once each time the window or the side panel brings
    // a pane to its floor.
    const int atFloor = (pageAtFloor ? 1 : 0) | (sideAtFloor ? 2 : 0);
    const int was = std::exchange(atFloor_, atFloor);
    if (atFloor == 0 || (!dragged && (atFloor & ~was) == 0)) return;
    std::string text = "The screen is drawn no smaller than half its design (the page " +
                       std::to_string(page.width()) + " x " + std::to_string(page.height()) + " pixels";
    if (shown) text += ", the side panel " + std::to_string(side.width()) + " across";
    View->Machine().SetStatus(text + "): the window and the splitter go no further.");
}

void CMainFrame::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    SayAtFloor();
}

void CMainFrame::HideSidePanel()
{
    SetColumn(1, 0);
    if (!SidePanelPresent()) return;
    AdoptSidePanelWidgets();
    for (const auto& c : View->Controls)
        if (c->Page() == SidePanelPage && c->Widget)
        {
            c->Widget->show();
            c->Widget->update();
        }
}

void CMainFrame::ToggleSidePanel()
{
    if (!SidePanelPresent())
    {
        SetColumn(1, 0);
        return;
    }
    if (SidePanelWidth < 150) SidePanelWidth = FirstShownPanelWidth;
    const int current = SidePane->isHidden() ? 0 : Splitter->sizes().value(1);
    if (current > 0)
    {
        // The first hide after start-up keeps the stored width.
        if (firstHideDone_) SidePanelWidth = current + 4;
        firstHideDone_ = true;
        SetColumn(1, 0);
    }
    else
    {
        AdoptSidePanelWidgets();
        SetColumn(1, SidePanelWidth);
        for (const auto& c : View->Controls)
            if (c->Page() == SidePanelPage && c->Widget) c->Widget->show();
    }
    SidePane->update();
}

void CMainFrame::ShowFlashView()
{
    if (!MainPane || !FlashPane) return;
    MainPane->setCurrentWidget(FlashPane);
    FlashPane->setFocus();
    update();
}

void CMainFrame::ShowMainView()
{
    if (!MainPane || !View) return;
    MainPane->setCurrentWidget(View);
    View->setFocus();
    update();
}

} // namespace corvane
