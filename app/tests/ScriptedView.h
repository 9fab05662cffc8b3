#pragma once
// A main view on a fresh scripted machine, shown: the screens' tests start from it.

#include "app/Vexa4View.h"
#include "FakeMachine.h"
#include "UiTestSupport.h"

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

} // namespace corvane
