// Zelm: the Modbus RTU master library (libzelm.so).
//
// Every export is extern "C" and has one fixed name per ordinal; Corvane's binder and the
// tests share this header. Only 16- and 32-bit integers and caller-owned arrays of 16-bit
// values cross the boundary, so nothing changes owner.
//
// Each calling thread has its own port choice and line settings. A thread's settings are
// created with their defaults on its first call (COM1, 9600 baud, 8 data bits, no parity,
// two stop bits, RTS raised only while sending, port closed) and the thread's port is closed
// when the thread ends.
//
// "COMn" is the device /dev/ttyS<n-1>, unless the environment variable CORVANE_COM<n> names
// another device (for example a USB adapter or a pseudo-terminal).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // The 16-bit result of every setter, open/close and Modbus export. A slave's exception reply
    // yields its exception code as it came, so codes other than 1 to 8 can also come from a slave.
    typedef uint16_t ZelmResult;

    enum
    {
        MB_NO_ERROR = 0,
        MB_ILLEGAL_FUNCTION = 1,
        MB_ILLEGAL_DATA_ADDRESS = 2,
        MB_ILLEGAL_DATA_VALUE = 3,
        MB_SLAVE_DEVICE_FAILURE = 4,
        MB_ACKNOWLEDGE = 5,
        MB_SLAVE_DEVICE_BUSY = 6,
        MB_NEGATIVE_ACKNOWLEDGE = 7,
        MB_MEMORY_PARITY_ERROR = 8,
        MB_RECEIVE_TIMEOUT = 9,      // no reply byte within the receive time-out
        MB_TRANSMIT_TIMEOUT = 10,    // the request did not leave within the transmit time-out
        MB_CRC_ERROR = 11,           // bad CRC, or a reply too long for the 256-byte frame
        MB_ILLEGAL_COMM_PORT = 20,   // port number outside 0 to 32
        MB_CANT_OPEN_COMM_PORT = 21, // missing device, or another thread or program holds it
        MB_CANT_CLOSE_COMM_PORT = 22,
        MB_ILLEGAL_PARITY = 23,        // parity outside 0 to 2
        MB_ILLEGAL_BAUD_RATE = 24,     // rate not in the list
        MB_ILLEGAL_STOP_BITS = 25,     // stop bits not 1 or 2
        MB_ILLEGAL_DATA_BITS = 26,     // data bits outside 6 to 8
        MB_UNSPECIFIED_PARAMETER = 27, // an argument out of range, or a request that does not fit one frame
        MB_ILLEGAL_TIMEOUT = 28,       // time-out outside 0 to 30000 ms
        MB_ILLEGAL_DELAY = 29,         // transmit delay outside 0 to 5000 ms
        MB_ILLEGAL_CONTROL_VALUE = 30, // RTS or DTR control outside 0 to 2
        MB_COMM_PORT_NOT_OPEN = 32,    // a transaction was asked for while the thread's port is closed
    };

#if defined(__GNUC__)
#define ZELM_EXPORT __attribute__((visibility("default")))
#else
#define ZELM_EXPORT
#endif

    // ---- Port and line settings of the calling thread (ordinals 2 to 25) ----

    /* 2 */ ZELM_EXPORT int32_t ZelmVersion(void);                // 259
    /* 3 */ ZELM_EXPORT int32_t ZelmCommPortFlags(void);          // bit n set: COM(n+1) can be opened
    /* 4 */ ZELM_EXPORT ZelmResult ZelmSetPortOpen(int16_t open); // 1 open, 0 close the selected port
    /* 5 */ ZELM_EXPORT int16_t ZelmGetPortOpen(void);
    /* 6 */ ZELM_EXPORT ZelmResult ZelmSetCommPort(int16_t port); // 1 to 32 selects and opens COMn, 0 none
    /* 7 */ ZELM_EXPORT int16_t ZelmGetCommPort(void);            // 0 when no port is selected
    /* 8 */ ZELM_EXPORT ZelmResult ZelmSetBaudRate(int32_t rate);
    /* 9 */ ZELM_EXPORT int32_t ZelmGetBaudRate(void);
    /* 10 */ ZELM_EXPORT ZelmResult ZelmSetParity(int16_t parity); // 0 none, 1 odd, 2 even
    /* 11 */ ZELM_EXPORT int16_t ZelmGetParity(void);
    /* 12 */ ZELM_EXPORT ZelmResult ZelmSetDTRControl(int16_t control); // 0 off, 1 on, 2 follows RTS
    /* 13 */ ZELM_EXPORT int16_t ZelmGetDTRControl(void);
    /* 14 */ ZELM_EXPORT ZelmResult ZelmSetRTSControl(int16_t control); // 0 off, 1 on, 2 on while sending
    /* 15 */ ZELM_EXPORT int16_t ZelmGetRTSControl(void);
    /* 16 */ ZELM_EXPORT ZelmResult ZelmSetDataBits(int16_t bits); // 6 to 8
    /* 17 */ ZELM_EXPORT int16_t ZelmGetDataBits(void);
    /* 18 */ ZELM_EXPORT ZelmResult ZelmSetStopBits(int16_t bits); // 1 or 2
    /* 19 */ ZELM_EXPORT int16_t ZelmGetStopBits(void);
    /* 20 */ ZELM_EXPORT ZelmResult ZelmSetRcvTimeout(int16_t ms); // 0 to 30000
    /* 21 */ ZELM_EXPORT int16_t ZelmGetRcvTimeout(void);
    /* 22 */ ZELM_EXPORT ZelmResult ZelmSetXmtTimeout(int16_t ms); // 0 to 30000
    /* 23 */ ZELM_EXPORT int16_t ZelmGetXmtTimeout(void);
    /* 24 */ ZELM_EXPORT ZelmResult ZelmSetXmtDelay(int16_t ms); // 0 to 5000, RTS control 2 only
    /* 25 */ ZELM_EXPORT int16_t ZelmGetXmtDelay(void);

    // ---- Modbus RTU transactions on the calling thread's open port (ordinals 26 to 40) ----
    // The slave address is the low byte of slave. On any result but 0 the caller's arrays are
    // left untouched; reads never write more entries than the caller asked for.

    /* 26 */ ZELM_EXPORT ZelmResult ZelmMbReadHoldingRegs(int16_t slave, uint16_t address, uint16_t count,
                                                          uint16_t* values);
    /* 27 */ ZELM_EXPORT ZelmResult ZelmMbReadInputRegs(int16_t slave, uint16_t address, uint16_t count,
                                                        uint16_t* values);
    /* 28 */ ZELM_EXPORT ZelmResult ZelmMbPresetSingleReg(int16_t slave, uint16_t address, uint16_t value);
    // At most 123 registers.
    /* 29 */ ZELM_EXPORT ZelmResult ZelmMbPresetMultipleRegs(int16_t slave, uint16_t address, uint16_t count,
                                                             const uint16_t* values);
    // One entry 0 or 1 per coil or input.
    /* 30 */ ZELM_EXPORT ZelmResult ZelmMbReadCoilStatus(int16_t slave, uint16_t address, uint16_t count,
                                                         uint16_t* bits);
    /* 31 */ ZELM_EXPORT ZelmResult ZelmMbReadInputStatus(int16_t slave, uint16_t address, uint16_t count,
                                                          uint16_t* bits);
    // value is the word sent: 0xFF00 switches the coil on, 0 off.
    /* 32 */ ZELM_EXPORT ZelmResult ZelmMbForceSingleCoil(int16_t slave, uint16_t address, uint16_t value);
    // At most 1976 coils; a nonzero entry sets its coil.
    /* 33 */ ZELM_EXPORT ZelmResult ZelmMbForceMultipleCoils(int16_t slave, uint16_t address, uint16_t count,
                                                             const uint16_t* bits);
    // *byteCount: on entry the number of entries bytes can take; on success the number written,
    // one data byte of the reply per entry (the reply's byte count, capped at the room given).
    /* 34 */ ZELM_EXPORT ZelmResult ZelmMbReportSlaveID(int16_t slave, uint16_t* byteCount, uint16_t* bytes);
    /* 35 */ ZELM_EXPORT ZelmResult ZelmMbReadExceptionStatus(int16_t slave, uint16_t* status);
    /* 36 */ ZELM_EXPORT ZelmResult ZelmMbDiagnostics(int16_t slave, uint16_t subfunction, uint16_t data,
                                                      uint16_t* echo);
    // refs: refCount (0 to 35) records of four values: reference type, file, record, record length.
    // values receives, per sub-response of the reply: its length byte, its reference type, then
    // its record words; at most the sum over refs of (2 + record length) entries are written.
    /* 37 */ ZELM_EXPORT ZelmResult ZelmMbReadFileRecord(int16_t slave, uint16_t refCount,
                                                         const uint16_t* refs, uint16_t* values);
    // items: per reference the four values as for 37 followed by record-length data words.
    // reserved is not read.
    /* 38 */ ZELM_EXPORT ZelmResult ZelmMbWriteFileRecord(int16_t slave, uint16_t refCount,
                                                          const uint16_t* items, uint16_t reserved);
    /* 39 */ ZELM_EXPORT ZelmResult ZelmMbMaskWriteRegister(int16_t slave, uint16_t address, uint16_t andMask,
                                                            uint16_t orMask);
    // At most 121 write registers; the write happens before the read on the slave.
    /* 40 */ ZELM_EXPORT ZelmResult ZelmMbRWMultiRegs(int16_t slave, uint16_t writeAddress,
                                                      uint16_t writeCount, const uint16_t* writeValues,
                                                      uint16_t readAddress, uint16_t readCount,
                                                      uint16_t* readValues);

    // ---- For a host that ends its Modbus thread (no ordinal: bound by its name) ----

    // From any thread: the wait for a reply that the thread holding COM<port> is in ends at once
    // with MB_RECEIVE_TIMEOUT, and so does every later one until that thread closes the port,
    // so that the end need not sit out the time-out of a slave that does not answer. A request
    // already going out still leaves whole. MB_ILLEGAL_COMM_PORT outside 1 to 32;
    // MB_COMM_PORT_NOT_OPEN when no thread holds COM<port> open.
    ZELM_EXPORT ZelmResult ZelmEndWaits(int16_t port);

    // ---- For a host that keeps its line (no ordinal: bound by its name) ----

    // 1 when the device behind the calling thread's open port has failed or gone away since
    // the port was opened: it hung up (a USB adapter pulled, the far end of a pseudo-terminal
    // closed) or a read or write of it failed. Nothing more comes through it: the transactions
    // end as time-outs until the port is closed and opened again, which may find the device
    // back. 0 while it works, and when the thread has no open port.
    ZELM_EXPORT int16_t ZelmPortLost(void);

    // A reply that comes after its request's receive time-out. When the calling thread's last
    // request ended in MB_RECEIVE_TIMEOUT (nothing, or not all, of its reply came in time), the
    // reply may still come, and RTU carries no transaction number to tell it from the reply to
    // the next request of the same slave: so the thread's next request first leaves the line
    // quiet until it has come and gone (one more receive time-out after the time-out, then a
    // frame gap of silence) and drops what came. This call does that wait now, up to waitMs of
    // it, and hands over what came instead of dropping it:
    //   MB_NO_ERROR: the reply to that request; a read's registers or bits (as many as it asked
    //     for, at most room) in values, their number in *count (0 for the other functions).
    //   the slave's exception code, when that is what came;
    //   MB_RECEIVE_TIMEOUT: nothing came (or no request of the thread is owed a reply);
    //   MB_CRC_ERROR: what came was garbled, or no reply to that request (dropped);
    //   MB_COMM_PORT_NOT_OPEN: the thread's port is closed.
    // Either way the line owes nothing afterwards: the next request goes out without waiting.
    ZELM_EXPORT ZelmResult ZelmLateReply(int16_t waitMs, uint16_t room, uint16_t* values, uint16_t* count);

    // Why the calling thread's last open of its port failed (ZelmSetPortOpen or ZelmSetCommPort
    // answered MB_CANT_OPEN_COMM_PORT), as the system's error number: ENOENT nothing at the
    // device's path, EACCES no permission, EBUSY another thread or program holds it (a lock,
    // the terminal's exclusive mode), or it was left in exclusive mode, which only root may
    // open. 0 once an open has worked, and before any open.
    ZELM_EXPORT int32_t ZelmOpenError(void);

#ifdef __cplusplus
} // extern "C"

// The binder's table: each ordinal with its one exported name.
struct ZelmExportName
{
    int ordinal;
    const char* name;
};

inline constexpr ZelmExportName kZelmExports[] = {
    {2, "ZelmVersion"},
    {3, "ZelmCommPortFlags"},
    {4, "ZelmSetPortOpen"},
    {5, "ZelmGetPortOpen"},
    {6, "ZelmSetCommPort"},
    {7, "ZelmGetCommPort"},
    {8, "ZelmSetBaudRate"},
    {9, "ZelmGetBaudRate"},
    {10, "ZelmSetParity"},
    {11, "ZelmGetParity"},
    {12, "ZelmSetDTRControl"},
    {13, "ZelmGetDTRControl"},
    {14, "ZelmSetRTSControl"},
    {15, "ZelmGetRTSControl"},
    {16, "ZelmSetDataBits"},
    {17, "ZelmGetDataBits"},
    {18, "ZelmSetStopBits"},
    {19, "ZelmGetStopBits"},
    {20, "ZelmSetRcvTimeout"},
    {21, "ZelmGetRcvTimeout"},
    {22, "ZelmSetXmtTimeout"},
    {23, "ZelmGetXmtTimeout"},
    {24, "ZelmSetXmtDelay"},
    {25, "ZelmGetXmtDelay"},
    {26, "ZelmMbReadHoldingRegs"},
    {27, "ZelmMbReadInputRegs"},
    {28, "ZelmMbPresetSingleReg"},
    {29, "ZelmMbPresetMultipleRegs"},
    {30, "ZelmMbReadCoilStatus"},
    {31, "ZelmMbReadInputStatus"},
    {32, "ZelmMbForceSingleCoil"},
    {33, "ZelmMbForceMultipleCoils"},
    {34, "ZelmMbReportSlaveID"},
    {35, "ZelmMbReadExceptionStatus"},
    {36, "ZelmMbDiagnostics"},
    {37, "ZelmMbReadFileRecord"},
    {38, "ZelmMbWriteFileRecord"},
    {39, "ZelmMbMaskWriteRegister"},
    {40, "ZelmMbRWMultiRegs"},
};

// The name bound to an ordinal, or nullptr when no export has it.
constexpr const char* ZelmExportNameOf(int ordinal)
{
    for (const ZelmExportName& e : kZelmExports)
        if (e.ordinal == ordinal) return e.name;
    return nullptr;
}
#endif
