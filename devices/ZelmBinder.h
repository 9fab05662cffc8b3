#pragma once
// Zelm, the Modbus RTU master library, bound on the first Modbus call. The program does not
// link against libzelm.so: the first caller loads it from the program's own folder and
// finds each function the program uses by its ordinal, through the one exported name
// Zelm.h gives every ordinal. A library or a function that is missing is no crash: binding
// fails once, the error log says what was missing, and every caller gets the same failure
// text to show; Modbus then stays off for the run.

#include "modbus-rtu/Zelm.h"

#include <mutex>
#include <string>

// The Zelm functions the program calls, by ordinal.
struct ZelmFunctions
{
    decltype(&::ZelmSetPortOpen) SetPortOpen;                   // 4
    decltype(&::ZelmGetPortOpen) GetPortOpen;                   // 5
    decltype(&::ZelmSetCommPort) SetCommPort;                   // 6
    decltype(&::ZelmGetCommPort) GetCommPort;                   // 7
    decltype(&::ZelmSetBaudRate) SetBaudRate;                   // 8
    decltype(&::ZelmGetBaudRate) GetBaudRate;                   // 9
    decltype(&::ZelmSetParity) SetParity;                       // 10
    decltype(&::ZelmGetParity) GetParity;                       // 11
    decltype(&::ZelmSetRTSControl) SetRTSControl;               // 14
    decltype(&::ZelmSetDataBits) SetDataBits;                   // 16
    decltype(&::ZelmGetDataBits) GetDataBits;                   // 17
    decltype(&::ZelmSetStopBits) SetStopBits;                   // 18
    decltype(&::ZelmGetStopBits) GetStopBits;                   // 19
    decltype(&::ZelmSetRcvTimeout) SetRcvTimeout;               // 20
    decltype(&::ZelmMbReadHoldingRegs) MbReadHoldingRegs;       // 26
    decltype(&::ZelmMbReadInputRegs) MbReadInputRegs;           // 27
    decltype(&::ZelmMbPresetSingleReg) MbPresetSingleReg;       // 28
    decltype(&::ZelmMbPresetMultipleRegs) MbPresetMultipleRegs; // 29
    decltype(&::ZelmMbReadCoilStatus) MbReadCoilStatus;         // 30
    decltype(&::ZelmMbReadInputStatus) MbReadInputStatus;       // 31
    decltype(&::ZelmMbForceSingleCoil) MbForceSingleCoil;       // 32
    decltype(&::ZelmMbForceMultipleCoils) MbForceMultipleCoils; // 33
    decltype(&::ZelmMbReportSlaveID) MbReportSlaveID;           // 34
    // Unnumbered; null from a library without it (the end then waits out a reply on the line).
    decltype(&::ZelmEndWaits) EndWaits;
    // Unnumbered; null from a library without it (a device that fails under the open port is
    // then not noticed, and the poll does not open its port again by itself).
    decltype(&::ZelmPortLost) PortLost;
    // Unnumbered; null from a library without it (a port that cannot be opened is then not
    // told why).
    decltype(&::ZelmOpenError) OpenError;
    // Unnumbered; null from a library without it (a reply that comes after its time-out is then
    // neither waited for nor read).
    decltype(&::ZelmLateReply) LateReply;
};

class ZelmBinder
{
  public:
    // The library's file name, looked for in the program's folder.
    static constexpr const char* LibraryName = "libzelm.so";

    // A binder that loads the library from folder.
    explicit ZelmBinder(std::string folder);
    // A binder that hands out functions of the caller's own (a line a test plays itself).
    explicit ZelmBinder(const ZelmFunctions& bound);
    ZelmBinder(const ZelmBinder&) = delete;
    ZelmBinder& operator=(const ZelmBinder&) = delete;

    // The program's binder: the library beside the running program.
    static ZelmBinder& Instance();

    // Binds on the first call, from whichever thread comes first; every later call, from
    // any thread, returns the same answer at once. Null when binding failed.
    const ZelmFunctions* Functions();

    // Why binding failed, for the Modbus window and the error log; empty while it has not
    // failed.
    std::string Failure();

    const std::string& Folder() const { return m_Folder; }

  private:
    void Bind();

    std::string m_Folder;
    std::once_flag m_Once;
    bool m_Bound = false;
    ZelmFunctions m_Functions{};
    std::string m_Failure;
};

// The folder of the running program (where libzelm.so and the plug-ins lie).
std::string ProgramFileFolder();
