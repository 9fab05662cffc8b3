/*
 * Runs the Modbus poll, the serial monitor and the servo ring for the engine, which reaches them
 * through the DeviceHost methods. StartModbus builds one of two polls, the configured transfers or
 * the four blocks, and gives its pass and period to a ModbusPoller; the later queries choose their
 * source by which of the two pointers is set. Engine and poll exchange values through m_Share,
 * while news of the hand wheels collects in members of its own under m_WheelLock. Before the
 * matching start, the queries answer false, zero or something empty. StopDevices ends all three
 * devices and is also what the destructor runs.
 */
#include "devices/EngineDevices.h"

#include "devices/ModbusResult.h"
#include "devices/ZelmBinder.h"
#include "engine/ModbusImage.h"

// Block keys are numbered from 1 and the array from 0: n = 2 reads "AutoType3", "AutoOn3" and so
// on into Blocks[2]. A missing key takes the default given beside it, so an empty profile yields
// four blocks that are switched off.
ModbusStatusSettings ReadModbusStatusSettings(
    const std::function<int(const std::string& section, const std::string& key, int def)>& readInt)
{
    const std::string prefs = "Preferences";
    ModbusStatusSettings s;
    s.Port = readInt(prefs, "ModPort", 1);
    s.Baud = readInt(prefs, "AutoBaud", 57600);
    for (int n = 0; n < 4; ++n)
    {
        const std::string i = std::to_string(n + 1);
        ModbusBlock& b = s.Blocks[static_cast<size_t>(n)];
        b.Kind = readInt(prefs, "AutoType" + i, 0);
        b.On = readInt(prefs, "AutoOn" + i, 0) != 0;
        b.Slave = readInt(prefs, "AutoSlave" + i, 0);
        b.Start = readInt(prefs, "AutoStart" + i, 0);
        // Despite its key the value is kept as a count, with no start subtracted: AutoStart1 = 100
        // and AutoEnd1 = 8 give Start 100 and Count 8.
        b.Count = readInt(prefs, "AutoEnd" + i, 0);
    }
    s.Hertz = readInt(prefs, "Hertz", 50);
    // Only exactly 1 switches this on, unlike AutoOn above, where any value but 0 does.
    s.RtsForTransmit = readInt(prefs, "RTSON", 0) == 1;
    s.TimeoutMs = readInt(prefs, "TIMEOUT", 100);
    s.Prot = readInt(prefs, "Prot", 3);
    return s;
}

EngineDevices::EngineDevices(ZelmBinder& binder) : m_Binder(binder) {}

// The poller's thread works on m_Share and the polls, so it has to be stopped while those members
// still exist.
EngineDevices::~EngineDevices() { StopDevices(); }

// Without a poller the binder is not even asked, so this call never causes Zelm to be bound;
// BindZelm does that.
const ZelmFunctions* EngineDevices::Zelm()
{
    return m_Poller ? m_Binder.Functions() : nullptr;
}

const ZelmFunctions* EngineDevices::BindZelm()
{
    return m_Binder.Functions();
}

std::string EngineDevices::ZelmFailure()
{
    return m_Binder.Failure();
}

// m_Poller is set only after every check has passed, so a start that returned false can be tried
// again, while one that succeeded ignores later requests, even with other settings.
bool EngineDevices::StartModbus(const ModbusStartRequest& request)
{
    if (m_Poller) return true; // made once, however often the start-up asks
    const ZelmFunctions* zelm = m_Binder.Functions();
    if (zelm == nullptr)
    {
        m_Failure = m_Binder.Failure(); // the binder has logged it
        return false;
    }
    if (request.Images == nullptr) return false;
    m_Share.Images = request.Images;
    // The images and settings go into m_Share before a poll exists, so the very first pass already
    // finds them.
    SetModio(request.Kept.Modio);
    KeepStatusSettings(request.Kept);

    if (request.ConfiguredTransfers)
    {
        if (request.Transfers == nullptr) return false;
        // Borrowed, not owned: the caller's table must live as long as the poll, which works on
        // these same slots.
        m_Slots = request.Transfers;
        m_CfgPath = ModbusCfgPath(request.ProgramFolder, request.Profile);
        // The file is read before the poll is made, so no pass sees the slots unloaded. m_Rows is
        // kept because a later save needs the rows together with the slots.
        LoadModbusCfg(m_CfgPath, *m_Slots, m_Rows);
        m_Transfers = std::make_unique<ModbusTransferPoll>(*zelm, *m_Slots, SteadyMs);
        // OnOff sets only this flag: the port is opened and the poller started below even when it
        // is 0.
        m_Transfers->Run = request.ReadInt("ModBus", "OnOff", 0) == 1;
        // OnSlotsSaved is told only when the file was really written, so a failed save leaves the
        // listener with the rows it had.
        m_Transfers->Save = [this]
        {
            if (SaveModbusCfgFromSlots(m_CfgPath, *m_Slots, m_Rows) && OnSlotsSaved) OnSlotsSaved(m_Rows);
        };
        ModbusTransferLine line;
        line.Port = request.ReadInt("Preferences", "ModPort", 1);
        // Same keys as the four-block poll but other defaults: a profile with neither AutoBaud nor
        // TIMEOUT gets 9600 and 50 ms here, against 57600 and 100 ms there.
        line.Baud = request.ReadInt("Preferences", "AutoBaud", 9600);
        line.RtsForTransmit = request.ReadInt("Preferences", "RTSON", 0) == 1;
        line.TimeoutMs = request.ReadInt("Preferences", "TIMEOUT", 50);
        ModbusTransferPoll* poll = m_Transfers.get();
        // The transfers keep the timer's grid: each pass is counted by when it was due, on the
        // steady clock the poller keeps it by (a poll on a clock of a test's own counts by that).
        const bool steady = !SteadyMs;
        // The pass function reads m_Poller itself, which is null until this assignment is done.
        // Passes may therefore begin only afterwards, which is why starting is a separate step.
        m_Poller = std::make_unique<ModbusPoller>(
            [this, poll, steady] { poll->Pass(steady ? m_Poller->PassDueMs() : std::nullopt); },
            [poll] { return poll->PeriodMs(); }, poll);
        // The timer starts at 25 ms after the port's opening, whatever its texts.
        StartPoller(
            [poll, line]
            {
                poll->OpenPort(line);
                poll->RestorePeriod();
            });
        return true;
    }

    // Both wheel callbacks are in place before the poll that uses m_Share is made. A wheel number
    // other than 0 or 1 is dropped, as m_WheelResync has two entries.
    m_Share.MpgResync = [this](int wheel, int32_t)
    {
        std::lock_guard lock(m_WheelLock);
        if (wheel == 0 || wheel == 1) m_WheelResync[wheel] = true;
    };
    // The seconds add up because several passes can fall between two looks of the engine: 0.02 and
    // then 0.03 are handed over as 0.05.
    m_Share.MpgTime = [this](double seconds)
    {
        std::lock_guard lock(m_WheelLock);
        m_WheelFresh = true;
        m_WheelSeconds += seconds;
    };
    m_Status = std::make_unique<ModbusStatusPoll>(*zelm, m_Share, SteadyMs);
    const ModbusStatusSettings settings = ReadModbusStatusSettings(request.ReadInt);
    ModbusStatusPoll* poll = m_Status.get();
    m_Poller =
        std::make_unique<ModbusPoller>([poll] { poll->Pass(); }, [poll] { return poll->PeriodMs(); }, poll);
    // The settings are captured by value, so the function does not depend on this call's locals,
    // whichever thread runs it.
    StartPoller([poll, settings] { poll->Apply(settings); });
    return true;
}

// The port has to be opened on the thread that will make the passes, because Zelm keeps its port
// per thread. Hence the opening is handed to the poller instead of being done by StartModbus.
void EngineDevices::StartPoller(const std::function<void()>& first)
{
    if (PollThread)
        m_Poller->Start(first);
    else
        first();
}

void EngineDevices::KeepStatusSettings(const ModbusEngineKept& kept)
{
    m_Share.UnpackInputs.store(kept.UnpackInputs);
    m_Share.InputBits.store(kept.InputBits);
    m_Share.PackOutputs.store(kept.PackOutputs);
    m_Share.OutputBits.store(kept.OutputBits);
    m_Share.Mpg[0].store(kept.Mpg[0]);
    m_Share.Mpg[1].store(kept.Mpg[1]);
}

// Returns the link's error code, or 0 while nothing is lost. Only the four-block poll's link is
// asked; with configured transfers the answer is always 0, and a lost link shows through
// ModbusLinkFailure.
int EngineDevices::ModbusTick(double spindleOutput)
{
    m_Share.Watchdog.store(0);
    m_Share.SpindleOutput.store(spindleOutput);
    int lost = 0;
    if (m_Status) m_Share.Link.Lost(&lost);
    return lost;
}

// On false, what keeps its old text.
bool EngineDevices::ModbusLinkFailure(std::string& what)
{
    const ModbusLinkWatch* link = m_Status ? &m_Share.Link : m_Transfers ? &m_Transfers->Link() : nullptr;
    int result = 0;
    std::string where;
    if (link == nullptr || !link->Lost(&result, &where)) return false;
    what = std::string(ModbusResultText(result)) + " (" + where + ")";
    return true;
}

// Reports the first fault in order and ignores later ones. Blocks are named from 1 but transfers
// from 0, so a fault in slot 3 at slave 2, address 100 begins "transfer 3 (slave 2, address 100):
// ".
bool EngineDevices::ModbusTransferRefused(std::string& what)
{
    // Returns true in every case, so the loops below can fill what and leave in one statement.
    auto name = [&what](const std::string& transfer, int slave, int address, int result)
    {
        what = transfer + " (slave " + std::to_string(slave) + ", address " + std::to_string(address) +
               "): " + ModbusFaultText(result);
        return true;
    };
    if (m_Status)
    {
        const ModbusStatusSettings s = m_Status->Settings();
        for (int n = 0; n < 4; ++n)
        {
            const int result = m_Share.BlockResult[n].load();
            const ModbusBlock& b = s.Blocks[static_cast<size_t>(n)];
            if (ModbusTransferFault(result))
                return name("block " + std::to_string(n + 1), b.Slave, b.Start, result);
        }
        return false;
    }
    if (!m_Transfers || m_Slots == nullptr) return false;
    for (int slot = 0; slot < ModbusSlotCount; ++slot)
    {
        const ModbusSlot& s = m_Slots->Slot(slot);
        // A slot that is switched off may still hold the result of an earlier transfer, which must
        // not be reported.
        if (ModbusTable::Load(s.Enabled) == 0) continue;
        const int32_t result = ModbusTable::Load(s.Result);
        if (ModbusTransferFault(result))
            return name("transfer " + std::to_string(slot), ModbusTable::Load(s.Slave),
                        ModbusTable::Load(s.Address), result);
    }
    return false;
}

// Gives one entry for each block or transfer that fills the word, so the list is empty when none
// does.
std::vector<ModbusWordRead> EngineDevices::ModbusInputReads(int word)
{
    std::vector<ModbusWordRead> reads;
    auto add = [&reads](const std::string& where, const ModbusRequestState& s, int periodMs)
    {
        ModbusWordRead r;
        r.Where = where;
        r.Slave = s.Slave;
        r.EverRead = s.EverRead;
        r.AgeMs = s.AgeMs;
        r.FailedInARow = s.FailedInARow;
        r.SlaveSilent = s.SlaveSilent;
        r.PeriodMs = periodMs;
        // Refused and Failure are filled only during a run of failures; otherwise they keep their
        // defaults.
        if (s.FailedInARow > 0)
        {
            r.Refused = ModbusTransferFault(s.Result);
            r.Failure = where + ": " + ModbusFaultText(s.Result);
        }
        reads.push_back(r);
    };
    if (m_Status)
        for (int block : m_Status->InputBlocks(word))
            add("block " + std::to_string(block + 1), m_Status->BlockState(block),
                m_Status->NormalPeriodMs());
    // m_Transfers needs no test here, since TransfersFilling returns nothing when it is null. Each
    // transfer has a period of its own, taken from its slot's Refresh, where the blocks share one.
    for (const auto& [slot, index] : TransfersFilling(word))
        add("transfer " + std::to_string(slot), m_Transfers->SlotState(slot),
            ModbusTransferPeriodMs(ModbusTable::Load(m_Slots->Slot(slot).Refresh)));
    return reads;
}

std::string EngineDevices::ModbusLineHolder()
{
    return m_Poller ? m_Poller->LineHolder() : std::string();
}

std::string EngineDevices::ModbusLineLost()
{
    return m_Status ? m_Status->LineLost() : m_Transfers ? m_Transfers->LineLost() : std::string();
}

int64_t EngineDevices::ModbusPollLateMs()
{
    return m_Poller ? m_Poller->LateMs() : 0;
}

// The layout is worked out anew on each call, so edited slots count at once. A window holds First
// up to but not including First + Count: with First 10 and Count 4, word 12 gives index 2 and word
// 14 is outside.
std::vector<std::pair<int, int>> EngineDevices::TransfersFilling(int word) const
{
    std::vector<std::pair<int, int>> found;
    if (!m_Transfers || m_Slots == nullptr) return found;
    // Every read row owns its words, switched on or not: one that is off fills its words with
    // what it read last.
    const ModbusImageExchange::Layout layout = ModbusImageExchange::LayOut(*m_Slots);
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
    {
        const ModbusImageExchange::Window& w = layout[static_cast<size_t>(slot)];
        if (w.Reads && word >= w.First && word < w.First + w.Count) found.emplace_back(slot, word - w.First);
    }
    return found;
}

// Both flags can come back true, as when one transfer saw 0 in the word and another saw 5. Both
// are false when nothing fills it.
void EngineDevices::TakeModbusInputSeen(int word, bool& zero, bool& nonZero)
{
    zero = nonZero = false;
    if (m_Status) m_Status->TakeSeen(word, zero, nonZero);
    for (const auto& [slot, index] : TransfersFilling(word))
    {
        bool z = false, n = false;
        m_Transfers->TakeSeen(slot, index, z, n);
        zero = zero || z;
        nonZero = nonZero || n;
    }
}

bool EngineDevices::StartSerialMonitor(const SerialMonitorStart& start)
{
    if (m_Monitor) return true; // made once
    m_Monitor = std::make_unique<SerialMonitor>();
    SerialMonitorSettings s;
    s.Port = start.Port;
    s.Baud = start.Baud;
    s.Parity = start.Parity;
    s.DataChoice = start.DataChoice;
    s.Init = start.Init;
    s.Command = start.Command;
    s.UseChar = start.UseChar;
    s.Delineator = start.Delineator;
    s.Laser = start.Laser;
    return m_Monitor->Open(s) == SerialPort::OpenOk;
}

// False, with value untouched, unless the monitor was started with its Laser setting on.
bool EngineDevices::LaserValue(double& value)
{
    if (!m_Monitor || !m_Monitor->Settings().Laser) return false;
    value = m_Monitor->LaserValue();
    return true;
}

std::string EngineDevices::SerialMonitorLine()
{
    return m_Monitor ? m_Monitor->GetFiFoEntry() : SerialLineStore::Empty;
}

bool EngineDevices::SerialMonitorSend(const std::string& bytes)
{
    return m_Monitor && m_Monitor->Send(bytes);
}

bool EngineDevices::SerialMonitorBusy()
{
    return m_Monitor && m_Monitor->IsSending();
}

bool EngineDevices::TakeModbusWheels(ModbusWheels& wheels)
{
    if (!m_Status) return false;
    // Flags and seconds are read and reset under one lock, so whatever the poll's thread reports
    // meanwhile lands in this look or the next and is neither lost nor counted twice.
    std::lock_guard lock(m_WheelLock);
    for (int w = 0; w < 2; ++w)
    {
        wheels.Through[w] = m_Share.MpgThroughModbus[w].load();
        wheels.Count[w] = m_Share.MpgCount[w].load();
        wheels.Resync[w] = m_WheelResync[w];
        m_WheelResync[w] = false;
    }
    wheels.Fresh = m_WheelFresh;
    wheels.Seconds = m_WheelSeconds;
    m_WheelFresh = false;
    m_WheelSeconds = 0.0;
    return true;
}

bool EngineDevices::StartServoRing(const ServoRingStart& start)
{
    if (m_Ring) return true; // made once
    SerialRing::Hooks hooks;
    hooks.SetStatus = start.SetStatus;
    hooks.Emergency = start.Emergency;
    m_Ring = std::make_unique<SerialRing>(hooks);
    // The ring starts on its own clock thread: its waits never hold the caller.
    m_Ring->Start(start.Port, start.AutoConnect);
    // Called after m_Ring is set, so the listener can already use Ring().
    if (OnRingStarted) OnRingStarted();
    return true;
}

bool EngineDevices::ServoRingDriveDisabled()
{
    return m_Ring && m_Ring->AnyDriveDisabled();
}

void EngineDevices::ServoRingClearShutdowns()
{
    if (m_Ring) m_Ring->ClearAfterReset();
}

bool EngineDevices::ServoRingSettings(int& port, bool& autoConnect)
{
    if (!m_Ring) return false;
    // Both values come from one snapshot and so belong together.
    const SerialRing::View v = m_Ring->Snapshot();
    port = v.Port;
    autoConnect = v.AutoConnect;
    return true;
}

// The objects are stopped but not destroyed, so pointers given out by Ring(), Monitor() and the
// like stay valid. The destructor calls this again after an explicit stop, so each Stop must bear
// being repeated.
void EngineDevices::StopDevices()
{
    if (m_Monitor) m_Monitor->Stop();
    if (m_Ring) m_Ring->Stop();
    if (!m_Poller) return;
    ModbusTransferPoll* transfers = m_Transfers.get();
    ModbusStatusPoll* status = m_Status.get();
    // The pass under way stops after the transfer on the line, not after the whole pass.
    if (transfers) transfers->RequestClose();
    if (status) status->RequestClose();
    // Closing is handed to the poller rather than done here, again because the port belongs to the
    // poll's thread.
    m_Poller->Stop(
        [transfers, status]
        {
            if (transfers) transfers->Close();
            if (status) status->Close();
        });
}

// Serves the four-block poll only: without it, or for a kind outside 0 to 3, the answer is -1.
// Kind 2, for example, reads holding registers.
int EngineDevices::ModbusStatusRead(int kind, int slave, int start, int count)
{
    if (!m_Status || !m_Poller) return -1;
    ModbusStatusPoll* poll = m_Status.get();
    // Zelm keeps its port per thread: the read is made on the poll's own.
    return m_Poller->Call(
        [poll, kind, slave, start, count]
        {
            switch (kind)
            {
            case 0:
                return poll->ReadCoilStatus(slave, start, count);
            case 1:
                return poll->ReadInputStatus(slave, start, count);
            case 2:
                return poll->ReadHoldingRegs(slave, start, count);
            case 3:
                return poll->ReadInputRegs(slave, start, count);
            default:
                return -1;
            }
        });
}

// A 0 can mean either that the word is 0 or that no four-block poll exists.
int EngineDevices::ModbusImageWord(int index)
{
    return m_Status ? m_Status->GetImageWord(index) : 0;
}

// Clear first, then ask ModbusPollDone; otherwise a true left by an earlier poll would pass for a
// new one.
void EngineDevices::ClearModbusPollDone()
{
    m_Share.PollDone.store(false);
}

bool EngineDevices::ModbusPollDone()
{
    return m_Share.PollDone.load();
}

// Overwrites the display text from position on and leaves the rest as it was. Text running past
// the end is cut: "ABCD" at Length - 2 writes only A and B. A position outside the display changes
// nothing, but an empty text still marks the display as pending.
void EngineDevices::WriteBoardDisplay(int position, const std::string& text, int value)
{
    constexpr int Length = static_cast<int>(sizeof(m_Share.DisplayText));
    if (position < 0 || position >= Length) return;
    // Text and pending flag change under one lock, so a reader holding it never sees half a text.
    std::lock_guard lock(m_Share.DisplayLock);
    for (size_t i = 0; i < text.size() && position + static_cast<int>(i) < Length; ++i)
        m_Share.DisplayText[position + static_cast<int>(i)] = text[i];
    m_Share.DisplayPending = true;
    m_Share.DisplaySlave.store(value);
}
