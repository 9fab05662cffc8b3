#pragma once
// The notification record every control of this folder sends its owner (the WM_NOTIFY of
// Windows): which window sent it, its control id and a code. Records with more to say start
// with this header.

#include <cstdint>

class QWidget;

namespace corvane
{

using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct NMHDR
{
    QWidget* hwndFrom = nullptr; // the sender
    int idFrom = 0;              // the sender's control id
    int code = 0;
};

} // namespace corvane
