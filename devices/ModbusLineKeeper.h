#pragma once
// A Modbus poll's serial line, kept open for as long as the poll means it to be. When its port
// cannot be opened (the device is missing, another program holds it) or the device fails under
// the open port (an adapter pulled, a pseudo-terminal ended, a read error), the line is lost:
// the poll closes the port and opens it again by itself every RetryMs, the first time at once,
// until it opens, and reads as soon as it does. The machine is told meanwhile, and why
// ("COM3 could not be opened: there is no device at /dev/ttyUSB0").
// The poll's own thread drives it; Lost may be asked from any thread.

#include "devices/ZelmBinder.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Why the calling thread's last open of COM<port> failed, as the operator reads it ("there is no
// device at /dev/ttyUSB0", "socat (pid 4242) holds /dev/pts/7"); empty when Zelm does not say.
std::string ModbusOpenFailure(const ZelmFunctions& zelm, int port);
// A result's text for the step that opens COM<port> on the calling thread: "Can't Open Comm
// Port" with that reason after it, as the status line gives it; the plain text for the others.
std::string ModbusOpenResultText(const ZelmFunctions& zelm, int port, int result);

class ModbusLineKeeper
{
  public:
    static constexpr int64_t RetryMs = 1000;

    explicit ModbusLineKeeper(const ZelmFunctions& zelm) : m_Zelm(zelm) {}

    // The poll opened its port COM<port> at nowMs: result is the first of its steps that
    // failed, 0 when the port is open. A port that could not be opened is tried again; a
    // setting the port cannot take (its number, its rate) is not, and neither is a poll that
    // opens no port.
    void Opened(int port, int result, int64_t nowMs);
    // The poll closed its port on purpose (a window borrows it, the poll ends): nothing is kept.
    void Released();
    // After a transfer that failed: whether the device failed under the open port. The port
    // is then closed and the line lost, to be opened again at once (Due): a device that fails
    // as soon as it opens is opened again at each failed transfer, and its slaves are told lost
    // as any that do not answer.
    bool Failed();
    // Whether the port is to be opened again now.
    bool Due(int64_t nowMs) const;
    // Whether the line came back since the last call: the poll's transfers then go out at once,
    // whatever waits their failures meanwhile had put them under.
    bool TakeBack();
    // At the end of a pass: what the machine reads from now on. running: the poll runs its
    // transfers (a poll switched off has no line to lose).
    void Publish(bool running = true);

    // While the line is lost, as the operator reads it: "COM3 could not be opened: there is no
    // device at /dev/ttyUSB0", "COM1 could not be opened: socat (pid 4242) holds /dev/pts/7";
    // empty while the line is there. As the last pass left it. Any thread.
    std::string Lost() const;

  private:
    enum class State
    {
        Released, // no port meant to be open
        Open,
        Lost,
    };
    const ZelmFunctions& m_Zelm;
    State m_State = State::Released;
    int m_Port = 0;
    std::optional<int64_t> m_LastOpenedMs; // the last try; none: the next is due at once
    bool m_Back = false;
    std::string m_Why; // while lost: the port could not be opened

    mutable std::mutex m_Lock;
    std::string m_Lost; // published
};
