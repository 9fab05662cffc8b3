// The last line setting a port under test handed the kernel (KernelLineRequests.cpp).
#pragma once

namespace devices_test
{

// The flag words of the request, whose bits <termios.h> names (CSIZE, PARENB, ...).
struct LineRequest
{
    bool Seen = false;
    unsigned int IFlag = 0;
    unsigned int OFlag = 0;
    unsigned int CFlag = 0;
    unsigned int LFlag = 0;
};
LineRequest LastLineRequest();

} // namespace devices_test
