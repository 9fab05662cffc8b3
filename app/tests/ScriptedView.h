#pragma once
// A main view on a fresh scripted machine, shown: the screens' tests start from it.

#include "app/MainFrame.h"
#include "app/Vexa4View.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

#include "platform/core/Files.h"

#include <memory>

namespace corvane
{

inline std::unique_ptr<CVexa4View> ShowScriptedView(const ScratchProgramFolder& folder, FakeMachine*& machine,
                                                    int width, int height)
{
    TestApp();
    auto m = std::make_unique<FakeMachine>();
    machine = m.get();
    auto view = std::make_unique<CVexa4View>(std::move(m), folder.Path());
    view->resize(width, height);
    view->show();
    return view;
}

// The main window around a main view on a fresh scripted machine, shown at width x height; the
// frame owns the view.
inline CVexa4View* ShowScriptedFrame(const ScratchProgramFolder& folder, FakeMachine*& machine,
                                     std::unique_ptr<CMainFrame>& frame, int width, int height)
{
    TestApp();
    auto m = std::make_unique<FakeMachine>();
    machine = m.get();
    frame = std::make_unique<CMainFrame>();
    auto* view = new CVexa4View(std::move(m), folder.Path(), frame.get());
    frame->AttachView(view);
    frame->resize(width, height);
    frame->show();
    return view;
}

// Writes a screen set of the one control record on page 1 at rect and loads it.
inline bool LoadOneControl(CVexa4View& view, const ScratchProgramFolder& folder, ScreenControlRecord r,
                           ScreenRect rect)
{
    r.Page = 1;
    r.Rect = rect;
    ScreenSetFile f;
    f.Records = {r};
    platform::WriteFileWhole((folder.dir / "one.set").string(), WriteScreenSet(f));
    return view.LoadScreenSet("one.set");
}

} // namespace corvane
