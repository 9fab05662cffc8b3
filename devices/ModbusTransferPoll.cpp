#include "devices/ModbusTransferPoll.h"

#include "devices/ModbusResult.h"

#include <algorithm>

namespace
{
// The most registers one write request carries.
constexpr int MaxRegistersPerWrite = 123;
} // namespace

ModbusTransferPoll::ModbusTransferPoll(const ZelmFunctions& zelm, ModbusTable& table,
                                       std::function<int64_t()> steadyMs)
    : m_Zelm(zelm), m_Table(table), m_Clock(std::move(steadyMs)),
      m_Requests(ModbusSlotCount, m_Clock.NowMs()), m_Keeper(zelm), m_Late(zelm)
{
}

void ModbusTransferPoll::TakeSeen(int slot, int index, bool& zero, bool& nonZero)
{
    zero = nonZero = false;
    if (slot >= 0 && slot < ModbusSlotCount) m_Seen[slot].Take(index, zero, nonZero);
}

const char* ModbusTransferPoll::ResultText(int result)
{
    if (ModbusResultSlowsTransfers(result)) m_PeriodMs.store(ModbusSlowPeriodMs);
    return ModbusResultText(result);
}

void ModbusTransferPoll::Show(int result, int openedPort)
{
    std::string text = ResultText(result);
    if (openedPort > 0) text = ModbusOpenResultText(m_Zelm, openedPort, result);
    std::lock_guard<std::mutex> lock(m_StatusLock);
    m_Status = text;
}

std::string ModbusTransferPoll::StatusText() const
{
    std::lock_guard<std::mutex> lock(m_StatusLock);
    return m_Status;
}

void ModbusTransferPoll::OpenPort(const ModbusTransferLine& line)
{
    m_Line = line;
    m_HasLine = true;
    m_Late.Forget();
    Show(m_Zelm.SetPortOpen(0));
    if (!Run.load())
    {
        m_Keeper.Released();
        return;
    }
    m_Zelm.SetRcvTimeout(static_cast<int16_t>(std::clamp(line.TimeoutMs, -32768, 32767)));
    // The first step that fails keeps its text in the status: the steps after it would
    // answer "No error" for a port that is not there.
    int result = m_Zelm.SetCommPort(static_cast<int16_t>(std::clamp(line.Port, -32768, 32767)));
    Show(result, line.Port);
    if (result == 0) Show(result = m_Zelm.SetBaudRate(line.Baud));
    if (result == 0)
    {
        Show(result = m_Zelm.SetPortOpen(1), line.Port);
        m_Zelm.SetRTSControl(line.RtsForTransmit ? 2 : 1);
    }
    m_Keeper.Opened(line.Port, result, m_Clock.NowMs());
}

int32_t ModbusTransferPoll::TimerPeriods(int64_t dueMs)
{
    const int64_t nowMs = dueMs;
    const int64_t period = std::max(1, m_PeriodMs.load());
    if (!m_GridMs)
    {
        m_GridMs = nowMs;
        return 1;
    }
    const int64_t elapsed = nowMs - *m_GridMs;
    // On time or early (the timer started again): one period, and the grid is where we are.
    if (elapsed < period)
    {
        m_GridMs = std::min(*m_GridMs + period, nowMs);
        return 1;
    }
    const int64_t periods = elapsed / period;
    *m_GridMs += periods * period;
    return static_cast<int32_t>(std::min<int64_t>(periods, 1'000'000));
}

bool ModbusTransferPoll::KeepLine()
{
    if (m_HasLine && m_Keeper.Due(m_Clock.NowMs())) OpenPort(m_Line);
    if (!m_Keeper.TakeBack()) return false;
    m_Requests.LineBack(m_Clock.NowMs());
    RestorePeriod();
    return true;
}

void ModbusTransferPoll::LendLine(bool closePort)
{
    if (!closePort) return;
    m_Zelm.SetPortOpen(0);
    m_Keeper.Released();
    m_Keeper.Publish();
}

void ModbusTransferPoll::TakeLineBack()
{
    if (m_Closing.load()) return;
    if (m_HasLine) OpenPort(m_Line);
    RestorePeriod();
}

void ModbusTransferPoll::RequestClose()
{
    m_Closing.store(true);
    if (m_Zelm.EndWaits != nullptr && m_Port.load() > 0) m_Zelm.EndWaits(static_cast<int16_t>(m_Port.load()));
}

void ModbusTransferPoll::Close()
{
    m_Closing.store(true);
    m_Zelm.SetPortOpen(0);
    m_Keeper.Released();
    m_Keeper.Publish();
}

int ModbusTransferPoll::RunTransfer(int slot, const ModbusSlot& s)
{
    const int16_t slave = static_cast<int16_t>(s.Slave);
    const uint16_t address = static_cast<uint16_t>(s.Address);
    const int count = ModbusUsableCount(s.Count);
    ModbusSlot& live = m_Table.Slot(slot);

    // The reply a transfer before this one is still owed comes and goes first; a press it
    // carries counts, though the transfer it answers stays a failed one.
    m_Late.Settle(m_Clock.NowMs(),
                  [this](int owedSlot, const uint16_t* values, int n)
                  {
                      for (int i = 0; i < n && i < ModbusSlotDataWords; ++i)
                          m_Seen[owedSlot].Note(i, values[i]);
                  });

    // Reads land in a buffer of the poll's own and reach the slot a whole word at a time,
    // so a reader on another thread never sees half of one.
    uint16_t words[ModbusSlotDataWords] = {};
    int result = 0;
    switch (s.Function)
    {
    case ModbusInputReg: result = m_Zelm.MbReadInputRegs(slave, address, count, words); break;
    case ModbusInputHolding: result = m_Zelm.MbReadHoldingRegs(slave, address, count, words); break;
    case ModbusInputCoils: result = m_Zelm.MbReadCoilStatus(slave, address, count, words); break;
    case ModbusInputDiscrete: result = m_Zelm.MbReadInputStatus(slave, address, count, words); break;
    case ModbusOutputHolding:
        for (int i = 0; i < count; ++i)
            words[i] = ModbusTable::Load(live.Data[i]);
        if (s.Count <= 1)
            result = m_Zelm.MbPresetSingleReg(slave, address, words[0]);
        else if (count > MaxRegistersPerWrite)
            result = 27; // more than one request carries: refused, not cut short
        else
            result = m_Zelm.MbPresetMultipleRegs(slave, address, count, words);
        if (slot == ModbusPluginSlot) ModbusTable::Store(live.Enabled, uint8_t{0});
        return result;
    case ModbusOutputCoils:
        for (int i = 0; i < count; ++i)
            words[i] = ModbusTable::Load(live.Data[i]);
        if (s.Count <= 1)
            return m_Zelm.MbForceSingleCoil(slave, address, words[0]);
        return m_Zelm.MbForceMultipleCoils(slave, address, count, words);
    default:
        return 27; // no such function: nothing goes on the line
    }
    if (result == 0)
        for (int i = 0; i < count; ++i)
        {
            ModbusTable::Store(live.Data[i], words[i]);
            m_Seen[slot].Note(i, words[i]);
        }
    return result;
}

void ModbusTransferPoll::Pass(std::optional<int64_t> dueMs)
{
    if (Save && m_Table.TakeSaveRequest()) Save();
    // The port this thread holds now (a dialog may have left another): the end ends its
    // waits. Taken before the end is looked at, so that an end that comes after finds it.
    m_Port.store(m_Zelm.GetCommPort());
    if (m_Closing.load()) return;
    if (!Run.load())
    {
        m_Keeper.Publish(false);
        return;
    }
    const int32_t elapsed = TimerPeriods(dueMs.value_or(m_Clock.NowMs()));
    // A line that came back is read at once, every transfer of it.
    bool allDue = KeepLine();

    for (int slot = 0; slot < ModbusSlotCount; ++slot)
    {
        // The end starts no further transfer: each one waits for a reply up to its time-out.
        if (m_Closing.load()) return;
        ModbusSlot& live = m_Table.Slot(slot);
        if (ModbusTable::Load(live.Enabled) == 0) continue;
        // A transfer runs on every (refresh / 25 + 1)-th period of the timer, counted by the
        // periods that went by rather than by the passes that ran: a pass that comes late
        // counts every period it missed, so the transfer keeps the grid of its own period from
        // its first read, and a read that failed is followed by the next one period later.
        const int32_t refresh = ModbusTable::Load(live.Refresh);
        const int32_t periods = refresh < 0 ? 1 : refresh / ModbusFastPeriodMs + 1;
        const int64_t ticks = int64_t{ModbusTable::Load(live.Ticks)} + elapsed;
        if (!allDue && ticks < periods)
        {
            ModbusTable::Store(live.Ticks, static_cast<int32_t>(ticks));
            m_Link.Polled(ModbusTable::Load(live.Slave)); // still watched, nothing due
            continue;
        }
        // The periods past its time count towards the next, so that it stays on its grid; the
        // reads missed meanwhile are not made up.
        ModbusTable::Store(live.Ticks,
                           allDue ? int32_t{0} : static_cast<int32_t>((ticks - periods) % periods));

        ModbusSlot s{};
        s.Slave = ModbusTable::Load(live.Slave);
        s.Address = ModbusTable::Load(live.Address);
        s.Count = ModbusTable::Load(live.Count);
        s.Function = ModbusTable::Load(live.Function);
        // A slave that stopped answering, or a transfer it keeps refusing, waits: the others
        // keep their rate.
        const int64_t start = m_Clock.NowMs();
        if (!m_Requests.Due(slot, s.Slave, start))
        {
            m_Link.Polled(s.Slave);
            continue;
        }
        const int result = RunTransfer(slot, s);
        // A reply the end stopped waiting for says nothing about the slave.
        if (m_Closing.load()) return;
        m_Requests.Done(slot, s.Slave, result, start, m_Clock.NowMs());
        m_Late.Ended(slot, result, m_Clock.NowMs(), m_Requests.State(slot, m_Clock.NowMs()));
        m_Link.Transfer(s.Slave, result, "transfer " + std::to_string(slot));
        if (result != ModbusTable::Load(live.Result))
        {
            ModbusTable::Store(live.Result, int32_t{result});
            m_Table.SetStatus(slot, ResultText(result));
        }
        // The device went from under the port: it is opened again at once, and the transfers
        // after this one go through it when it opens.
        if (result != 0 && m_Keeper.Failed() && KeepLine()) allDue = true;
    }
    m_Link.EndAt(m_Clock.NowMs());
    // After the link's: a line that is back is told with the slaves that answered through it.
    m_Keeper.Publish();
}
