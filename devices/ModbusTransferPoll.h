#pragma once
// The configured-transfer poll: every 25 ms it runs the enabled slots of the engine's Modbus
// table that are due, each by its function, and records each slot's result and its text. Each
// slot keeps the grid of its own period from its first read, however late the passes come. A
// slot whose slave has stopped answering, or that keeps failing, waits between its tries
// (ModbusRequestLog) while the others keep their rate.
// Every Zelm call of the poll (the port's opening included) is made on the thread that runs
// it, since Zelm keeps the port and its settings per thread: ModbusPoller gives it one.

#include "platform/core/ModbusTable.h"
#include "devices/ModbusLateReply.h"
#include "devices/ModbusLineKeeper.h"
#include "devices/ModbusLink.h"
#include "devices/ModbusPoller.h"
#include "devices/ModbusRequestLog.h"
#include "devices/ZelmBinder.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The line the configured transfers run on ("Preferences" keys "ModPort", "AutoBaud",
// "RTSON", "TIMEOUT"). Parity, data and stop bits stay at Zelm's defaults (8-N-2).
struct ModbusTransferLine
{
    int Port = 1;
    int Baud = 9600;
    bool RtsForTransmit = false;
    int TimeoutMs = 50;
    bool operator==(const ModbusTransferLine&) const = default;
};

class ModbusTransferPoll final : public ModbusLineOwner
{
  public:
    // steadyMs: the clock the poll measures by (the steady clock when none is given).
    ModbusTransferPoll(const ZelmFunctions& zelm, ModbusTable& table, std::function<int64_t()> steadyMs = {});

    // "ModBus Run": transfers run only while it is on. Any thread may switch it.
    std::atomic<bool> Run{false};
    // What serves the table's save request (a plug-in raises it in the engine's record): the
    // next pass clears the request and calls Save, whether or not the transfers run. A poll
    // without Save leaves the request to the one that has it.
    std::function<void()> Save;

    // Closes the port and, with Run on, opens it with line, which the poll keeps as its own.
    // Shows each result's text. A port that does not open, or whose device fails later, is
    // opened again by the passes by themselves while Run is on (ModbusLineKeeper).
    void OpenPort(const ModbusTransferLine& line);
    // A window borrows the line, and gives it back: the port opened again with the poll's
    // line, the period back to 25 ms.
    void LendLine(bool closePort) override;
    void TakeLineBack() override;
    // One expiry of the poll's timer. dueMs: when it was due on the poll's clock, on the timer's
    // grid (ModbusPoller::PassDueMs); none: now. The transfers' own grids are counted by it, so
    // that a pass that begins late, and the one that follows it at once to catch up, count the
    // periods of the timer's grid and no more.
    void Pass(std::optional<int64_t> dueMs = std::nullopt);
    // Stops the poll for good and closes the port.
    void Close();
    // The end, from any thread: the pass under way starts no further transfer, and the one on
    // the line waits no longer for its reply. Close follows on the poll's thread.
    void RequestClose();

    // The poll's period: 25 ms, or 500 ms once a result has slowed it.
    int PeriodMs() const { return m_PeriodMs.load(); }
    // Back to 25 ms (a new start, or the return from the test dialog).
    void RestorePeriod() { m_PeriodMs.store(25); }
    bool Closing() const { return m_Closing.load(); }

    // The status control's text: the last text shown.
    std::string StatusText() const;
    // While the poll's line is lost: "COM3 could not be opened". Any thread.
    std::string LineLost() const { return m_Keeper.Lost(); }
    // Whether the slaves answer the transfers, pass by pass.
    const ModbusLinkWatch& Link() const { return m_Link; }
    // A slot's transfers as the poll last ran them, on the poll's clock. Any thread.
    ModbusRequestState SlotState(int slot) const { return m_Requests.State(slot, m_Clock.NowMs()); }
    // What good reads brought into data word index of a slot since the last take. Any thread.
    void TakeSeen(int slot, int index, bool& zero, bool& nonZero);

  private:
    // The text of a result, with its effect on the period.
    const char* ResultText(int result);
    // Shows a result's text; openedPort: the step opened that port (a refusal says why).
    void Show(int result, int openedPort = 0);
    int RunTransfer(int slot, const ModbusSlot& s);
    // The timer's periods since the last pass, for a pass due at dueMs: one when the pass comes
    // on time, more when passes were missed (its thread did not get the processor, the pass before
    // it waited out a silent slave).
    int32_t TimerPeriods(int64_t dueMs);
    // A lost line opened again when it is due. True when it is back: every transfer then goes
    // out at once, and what failed meanwhile waits no more.
    bool KeepLine();

    const ZelmFunctions& m_Zelm;
    ModbusTable& m_Table;
    ModbusTransferLine m_Line; // the poll's thread's own
    bool m_HasLine = false;    // OpenPort gave it one
    std::atomic<int> m_PeriodMs{25};
    std::atomic<bool> m_Closing{false};
    std::atomic<int> m_Port{0};      // the port of the pass under way
    std::optional<int64_t> m_GridMs; // the timer's last time on its grid: the last pass, were it on time
    mutable std::mutex m_StatusLock;
    std::string m_Status;
    ModbusLinkWatch m_Link;
    ModbusPollClock m_Clock;
    ModbusRequestLog m_Requests;
    ModbusSeenValues m_Seen[ModbusSlotCount];
    ModbusLineKeeper m_Keeper;
    ModbusLateReply m_Late;
};
