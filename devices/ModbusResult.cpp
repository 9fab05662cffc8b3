/*
 * Maps Zelm's result numbers to fixed texts and picks out the four that slow the
 * configured-transfer poll; it keeps no state, and the texts are literals that stay valid for the
 * whole run.
 */
#include "devices/ModbusResult.h"

const char* ModbusResultText(int result)
{
    switch (result)
    {
    case 0: return "No error";
    case 1: return "Illegal Function";
    case 2: return "Illegal Data Address";
    case 3: return "Illegal Data Value";
    case 4: return "Slave Device Failure";
    case 5: return "Acknowledge";
    case 6: return "Slave Device Busy";
    case 7: return "Negative Acknowledge";
    case 8: return "Memory Parity Error";
    case 9: return "Receive Timeout";
    case 10: return "Transmit Timeout";
    case 11: return "CRC Error";
    case 20: return "Illegal Comm Port Number";
    case 21: return "Can't Open Comm Port";
    case 22: return "Can't Close Comm Port";
    case 23: return "Illegal Parity";
    case 24: return "Illegal Baud Rate";
    case 25: return "Illegal Number of Stop Bits";
    case 26: return "Illegal Number of Data Bits";
    case 27: return "Unspecified Parameter Error";
    case 28: return "Illegal Timeout Period";
    case 29: return "Illegal Delay Period";
    case 30: return "Illegal Control Value";
    case 32: return "Comm Port Not Open";
    // Numbers without a text end here, such as 12 to 19, 31, and the 255 of a slot that has not
    // run.
    default: return "Unknown Error";
    }
}

bool ModbusResultSlowsTransfers(int result)
{
    // A receive timeout (9) or a CRC error (11) is left out, so it does not slow that poll.
    return result == 8 || result == 21 || result == 24 || result == 30;
}
