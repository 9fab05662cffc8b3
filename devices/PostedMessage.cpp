#include "devices/PostedMessage.h"

#include "platform/core/UiThread.h"

void PostMessageBox(std::string text, std::string caption, unsigned flags)
{
    platform::PostToUiThread([text = std::move(text), caption = std::move(caption), flags]
                             { platform::MessageBox(text, caption, flags); });
}
