#pragma once
// Message boxes from the device threads (a serial port's event thread, the Modbus poll).
// Those threads keep a line or a poll running: they hand the box to the user-interface
// thread and go on at once, never waiting for the operator to close it.
//
// A fault on a line tends to come in bursts (a refresh that overflows the servo ring's
// queue refuses every request after the last place): while a box is waiting or open, the
// same text (and caption) posted again shows no further box. When the box is closed the
// error log counts the repeats it stood for, so none goes unrecorded.

#include "platform/core/MessageBox.h"

#include <string>

void PostMessageBox(std::string text, std::string caption = {}, unsigned flags = platform::MB_OK);
