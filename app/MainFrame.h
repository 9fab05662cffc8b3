#pragma once
// The main window: one frame whose client area is a splitter of two columns. Column 0
// stacks the main view and the Flash view (one shows at a time); column 1 is the
// narrow side pane holding the side-panel controls (page 50). The frame owns the menu
// bar, the exit check and the routing of every menu command.

#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <memory>

class QSplitter;
class QStackedWidget;
class QMenuBar;

namespace corvane
{

class CVexa4View;
class FlashView;
class MenuCommands;

// The side pane: it paints the screen set's page colour and passes keys to the view,
// so hot keys work while it has the focus.
class CLeftView : public QWidget
{
    Q_OBJECT
  public:
    explicit CLeftView(CVexa4View& view, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    CVexa4View& view_;
};

class CMainFrame : public QMainWindow
{
    Q_OBJECT
  public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Puts the view into column 0 and builds the side pane, the Flash pane and the
    // menu bar. Called once, right after the view is made.
    void AttachView(CVexa4View* view);

    // Every menu command and the exit command: the frame's own (script editor,
    // plug-in range, exit) and the view's, whichever pane has the focus.
    void OnCommand(int id);

    // Builds a fresh menu bar from the menu table (on) or removes it (off).
    void SetMenuBar(bool on);
    bool MenuBarShown() const;

    // The exit check: asks "End Session?" unless already confirmed or the engine's
    // quit-without-saving flag is set. True when the exit is confirmed.
    bool ConfirmExit();
    bool ExitConfirmed = false;
    // The quit-without-saving flag of the engine (OEM code 706, or after a restore).
    std::function<bool()> QuitWithoutSaving;
    // After "End Session?" was answered Yes: the changed tables are saved; false when a
    // save failed and the operator chose to stay.
    std::function<bool()> SaveBeforeExit;
    // Runs once the frame's close was accepted: the program ends with its main window,
    // whatever other windows of its own are still shown.
    std::function<void()> Closed;

    // Side panel: shown and hidden by Tab and an OEM code; hidden on every page switch.
    void ToggleSidePanel();
    void HideSidePanel();
    // Moves the page-50 widgets of the current screen set into the side pane.
    void AdoptSidePanelWidgets();
    bool SidePanelShown() const;
    int SidePanelWidth = 100; // "PanelOut"
    bool SidePanelPresent() const;
    // The narrowest the side panel is shown at: as wide and as tall as its controls reach.
    QSize SidePanelFloor() const;

    void ShowFlashView();
    void ShowMainView();

    QSplitter* Splitter = nullptr;
    QStackedWidget* MainPane = nullptr;
    CLeftView* SidePane = nullptr;
    FlashView* FlashPane = nullptr;
    CVexa4View* View = nullptr;
    std::unique_ptr<MenuCommands> Commands;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void SetColumn(int column, int width);
    // The status line says so when either pane stands at the smallest it is drawn at.
    void SayAtFloor(bool dragged = false);
    // The window's smallest size follows the panes' at once (not at the next layout pass).
    void FollowPaneFloors();
    bool firstHideDone_ = false;
    int atFloor_ = 0; // the panes at their floors when last looked at: 1 the page, 2 the side panel
    bool menuBuilt_ = false;
};

// The process-wide frame (null before the frame is made and after it goes).
CMainFrame* MainFrame();

} // namespace corvane
