// The application object the window tests of this program share.
#pragma once

#include "platform/ui/tests/WidgetTestSupport.h"

namespace devices_ui_test
{
inline void EnsureApp()
{
    widget_test::EnsureApp("devices_ui_tests");
}
using widget_test::Click;
using widget_test::Control;
} // namespace devices_ui_test
