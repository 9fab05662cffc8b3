#pragma once
// Message boxes from the device threads (a serial port's event thread, the Modbus poll).
// Those threads keep a line or a poll running: they hand the box to the user-interface
// thread and go on at once, never waiting for the operator to close it.

#include "platform/core/MessageBox.h"

#include <string>

void PostMessageBox(std::string text, std::string caption = {}, unsigned flags = platform::MB_OK);
