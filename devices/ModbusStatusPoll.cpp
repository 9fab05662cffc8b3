/*
 * Polls up to four configured blocks in turn over one Zelm port: two fill the engine's input
 * words, two send its output words. Pass drives it: it rests or goes on by the watchdog, keeps the
 * port open, serves a queued read and the display text, then takes each block through Run, which
 * asks ModbusRequestLog whether the block may go out and books its result. ResultText gives the
 * status text and also sets the poll's pace. m_Closing is looked at between transfers, so that the
 * end starts no further block. Single reads and writes for callers bypass the blocks' tallies.
 */
#include "devices/ModbusStatusPoll.h"

#include "devices/ModbusResult.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int ImageRegisters = IoImageRecord::Words;
constexpr int BlockWords = 64;

// The Prot setting is an index into this list, so its order is part of the settings' meaning.
// After the name come data bits, parity (0 none, 1 odd, 2 even) and stop bits.
const ModbusLineFormat Formats[] = {
    {"8-1-O", 8, 1, 1}, {"8-1-E", 8, 2, 1}, {"8-2-N", 8, 0, 2}, {"8-1-N", 8, 0, 1},
    {"7-1-N", 7, 0, 1}, {"7-1-O", 7, 1, 1}, {"7-1-E", 7, 2, 1},
};

// Keeps a block inside the 64-word buffers of Pass: a count of 0 becomes 1, and 100 becomes 64.
int BlockCount(int count) { return count < 1 ? 1 : count > BlockWords ? BlockWords : count; }

// Saturates where a plain cast would wrap: 70000 becomes 32767, not 4464.
int16_t Clamp16(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }
} // namespace

const ModbusLineFormat* ModbusLineFormats(int& count)
{
    count = static_cast<int>(std::size(Formats));
    return Formats;
}

// Extends a wheel's 16-bit counter to 32 bits by carrying its wraps. With count and previous at
// 65530, a reading of 5 adds 65536 and gives 65541; going back from there to 65530 takes the 65536
// off again. A wrap is recognised only when previous lies near an end of the range, so the wheel
// must be read often enough to be caught there.
int32_t ExtendMpgCount(int32_t count, uint16_t previous, uint16_t now)
{
    int64_t upper = static_cast<int64_t>(count) - previous;
    if (previous < 255 && now >= 0x8000) upper -= 0x10000;
    else if (previous > 0xFF00 && now < 255) upper += 0x10000;
    return static_cast<int32_t>(upper + now);
}

// The log has one entry for each of the four blocks. It takes its birth time from m_Clock, so the
// class must declare m_Clock before m_Requests: members are built in the order of their
// declaration.
ModbusStatusPoll::ModbusStatusPoll(const ZelmFunctions& zelm, ModbusEngineShare& engine,
                                   std::function<int64_t()> steadyMs)
    : m_Zelm(zelm), m_Engine(engine), m_Clock(std::move(steadyMs)), m_Requests(4, m_Clock.NowMs()),
      m_Line(zelm), m_Late(zelm)
{
}

int ModbusStatusPoll::NormalPeriodMs() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return ModbusStatusPeriodMs(m_Settings.Hertz);
}

std::string ModbusStatusPoll::StatusText() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Status;
}

ModbusStatusSettings ModbusStatusPoll::Settings() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Settings;
}

void ModbusStatusPoll::LendLine(bool closePort)
{
    // The poll reads nothing now because a window holds its line, not because the engine
    // stalls: its reads age from here on, whatever the passes before found.
    m_Clock.Rest(false);
    // Without closePort the port stays open and the status keeps its last text.
    if (!closePort) return;
    m_Line.Released();
    m_Line.Publish();
    m_Testing.store(true);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Status = "Testing";
    }
    m_Zelm.SetPortOpen(0);
}

void ModbusStatusPoll::TakeLineBack()
{
    // Cleared before the port is opened, since ResultText and OpenLine keep saying "Testing" while
    // it is set. Once the end has begun, the port stays closed.
    m_Testing.store(false);
    if (!m_Closing.load()) Apply(Settings());
}

// Has effects beyond the text: a result may change the period of the next passes and ask Wheels
// for a resync. While a window tests the line neither is touched.
const char* ModbusStatusPoll::ResultText(int result)
{
    if (m_Testing.load()) return "Testing";
    switch (result)
    {
    case 0: m_PeriodMs.store(NormalPeriodMs()); break;
    // The slave's own faults: its requests wait (ModbusRequestLog), the other slaves go on at
    // the normal rate.
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
    case 11:
        m_Resync = true;
        break;
    // The port's: every request would fail alike.
    case 10:
    case 20:
    case 21:
    case 22:
        m_Resync = true;
        m_PeriodMs.store(ModbusSlowPeriodMs);
        break;
    // Results 5 and 7 leave the pace as it is; a slowed poll returns to its normal period at the
    // next result 0.
    case 5: m_Resync = true; break;
    case 7: break;
    default: m_PeriodMs.store(ModbusSlowPeriodMs); break;
    }
    return ModbusResultText(result);
}

// Brings the settings into range, keeps them, opens the port with them and returns them as they
// are used. A Prot outside the list becomes 3, which is 8-1-N.
ModbusStatusSettings ModbusStatusPoll::Apply(const ModbusStatusSettings& settings)
{
    ModbusStatusSettings s = settings;
    s.Hertz = std::clamp(s.Hertz, 1, 100);
    int formats = 0;
    ModbusLineFormats(formats);
    if (s.Prot < 0 || s.Prot >= formats) s.Prot = 3;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Settings = s;
    }
    // Called after m_Lock is released: OpenLine takes that lock itself, also through
    // NormalPeriodMs, and a std::mutex must not be locked twice by one thread.
    OpenLine(s);
    return s;
}

void ModbusStatusPoll::OpenLine(const ModbusStatusSettings& s)
{
    m_Late.Forget();
    int formats = 0;
    const ModbusLineFormat* list = ModbusLineFormats(formats);
    m_Zelm.SetPortOpen(0);
    // The wheels may have turned while the port was closed, so the next Wheels takes their raw
    // counts and does not extend the old ones.
    m_Resync = true;
    std::string status = ResultText(m_Zelm.SetPortOpen(0));
    const ModbusLineFormat& f = list[s.Prot];
    m_Zelm.SetParity(static_cast<int16_t>(f.Parity));
    m_Zelm.SetDataBits(static_cast<int16_t>(f.DataBits));
    m_Zelm.SetStopBits(static_cast<int16_t>(f.StopBits));
    m_Zelm.SetRcvTimeout(Clamp16(s.TimeoutMs));
    // The first step that fails keeps its text: the steps after it would answer "No error"
    // for a port that is not there.
    int opened = m_Zelm.SetCommPort(Clamp16(s.Port));
    status = ResultText(opened);
    if (opened == 0) status = ResultText(opened = m_Zelm.SetBaudRate(s.Baud));
    if (opened == 0) status = ResultText(opened = m_Zelm.SetPortOpen(1));
    // A port that would not open says why, as the status line does.
    if (opened != 0 && !m_Testing.load()) status = ModbusOpenResultText(m_Zelm, s.Port, opened);
    m_Zelm.SetRTSControl(s.RtsForTransmit ? 2 : 1);
    // The timer starts at the normal period; a port that did not open slows it.
    m_PeriodMs.store(opened == 0 ? NormalPeriodMs() : ModbusSlowPeriodMs);
    m_Line.Opened(s.Port, opened, m_Clock.NowMs());
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Status = status;
}

// Opens the port again when m_Line says it is time. Once the line is back, LineBack drops the
// waits its loss caused, so the blocks that failed meanwhile can go out in this same pass.
void ModbusStatusPoll::KeepLine()
{
    if (m_Line.Due(m_Clock.NowMs())) OpenLine(Settings());
    if (m_Line.TakeBack()) m_Requests.LineBack(m_Clock.NowMs());
}

void ModbusStatusPoll::RequestClose()
{
    // The flag goes up before the port is read, while Pass stores its port before it looks at the
    // flag. Whichever comes first, either the pass sees the flag or this call finds the port to
    // end its waits on.
    m_Closing.store(true);
    if (m_Zelm.EndWaits != nullptr && m_Port.load() > 0) m_Zelm.EndWaits(static_cast<int16_t>(m_Port.load()));
}

void ModbusStatusPoll::Close()
{
    m_Closing.store(true);
    m_Zelm.SetPortOpen(0);
    m_Line.Released();
    m_Line.Publish();
}

// Takes in values that m_Late hands over for the input blocks, 0 and 1. They are noted in m_Seen
// only: keep is false, so they do not overwrite newer words of the input image. Every transfer
// here calls it first.
void ModbusStatusPoll::Settle()
{
    m_Late.Settle(m_Clock.NowMs(),
                  [this](int block, const uint16_t* values, int n)
                  {
                      // Zeroed and full-sized because LayBlock1 reads up to word 7 in the modio
                      // layout, however few values came.
                      uint16_t reply[BlockWords] = {};
                      std::copy_n(values, std::min(n, BlockWords), reply);
                      if (block == 0) LayBlock1(reply, std::min(n, BlockWords), m_Engine.Modio.load(), false);
                      if (block == 1)
                          for (int i = 0; i < n && i < BlockWords; ++i)
                              Fill(64 + i, reply[i], false);
                  });
}

int ModbusStatusPoll::ReadBlock(const ModbusBlock& block, int count, uint16_t* words)
{
    Settle();
    const int16_t slave = static_cast<int16_t>(block.Slave);
    const uint16_t address = static_cast<uint16_t>(block.Start);
    switch (block.Kind)
    {
    case 0: return m_Zelm.MbReadInputRegs(slave, address, count, words);
    case 1: return m_Zelm.MbReadHoldingRegs(slave, address, count, words);
    case 2: return m_Zelm.MbReadCoilStatus(slave, address, count, words);
    case 3: return m_Zelm.MbReadInputStatus(slave, address, count, words);
    // An unknown kind puts nothing on the line and comes back as "Unspecified Parameter Error".
    default: return 27;
    }
}

// Kind 0 writes registers and kind 1 coils. A single word goes out with the single-write function,
// more than one with the multiple one.
int ModbusStatusPoll::WriteBlock(const ModbusBlock& block, int count, const uint16_t* words)
{
    Settle();
    const int16_t slave = static_cast<int16_t>(block.Slave);
    const uint16_t address = static_cast<uint16_t>(block.Start);
    switch (block.Kind)
    {
    case 0:
        return count > 1 ? m_Zelm.MbPresetMultipleRegs(slave, address, count, words)
                         : m_Zelm.MbPresetSingleReg(slave, address, words[0]);
    case 1:
        return count > 1 ? m_Zelm.MbForceMultipleCoils(slave, address, count, words)
                         : m_Zelm.MbForceSingleCoil(slave, address, words[0]);
    default: return 27;
    }
}

void ModbusStatusPoll::Wheels(const uint16_t* reply)
{
    (void)reply;
    bool changed = false;
    for (int w = 0; w < 2; ++w)
    {
        if (!m_Engine.Mpg[w].load()) continue;
        m_Engine.MpgThroughModbus[w].store(true);
        // Words 67 and 68 of the input image hold the raw counts, laid there by block 1 in the
        // modio layout, so this must run after that block.
        const uint16_t now = static_cast<uint16_t>(m_Engine.Images->Input(67 + w));
        const int32_t before = m_Engine.MpgCount[w].load();
        int32_t count = ExtendMpgCount(before, m_WheelRaw[w], now);
        m_WheelRaw[w] = now;
        // Compared before the resync replaces the count, so that a resync alone is not taken for a
        // turn of the wheel.
        if (count != before) changed = true;
        if (m_Resync)
        {
            // A resync drops the part above 16 bits: an extended count of 65541 becomes the raw 5,
            // and the engine is told the new value.
            count = now;
            if (m_Engine.MpgResync) m_Engine.MpgResync(w, count);
        }
        m_Engine.MpgCount[w].store(count);
    }
    m_Resync = false;
    if (changed && m_Engine.MpgTime) m_Engine.MpgTime(m_Engine.Images->Input(69) * 0.0002);
}

// Runs one block's transfer if its back-off allows it, and books the result. It returns -1 when
// the block has to wait; nothing was sent then, and BlockResult keeps the last real result.
int ModbusStatusPoll::Run(int block, int slave, const std::function<int()>& transfer)
{
    const int64_t start = m_Clock.NowMs();
    if (!m_Requests.Due(block, slave, start))
    {
        m_Engine.Link.Polled(slave); // still watched while it waits
        return -1;
    }
    const int result = transfer();
    // A reply the end stopped waiting for says nothing about the slave.
    if (m_Closing.load()) return result;
    m_Requests.Done(block, slave, result, start, m_Clock.NowMs());
    // Comes after Done, so the state handed over already counts this transfer.
    m_Late.Ended(block, result, m_Clock.NowMs(), m_Requests.State(block, m_Clock.NowMs()));
    Record(block, slave, result);
    return result;
}

void ModbusStatusPoll::Record(int block, int slave, int result)
{
    m_Engine.LastPollResult.store(result);
    m_Engine.BlockResult[block].store(result);
    m_Engine.Link.Transfer(slave, result, "block " + std::to_string(block + 1));
}

// With keep the value goes into the input image; either way it is noted as seen, so that a short
// press is not lost.
void ModbusStatusPoll::Fill(int n, uint16_t value, bool keep)
{
    if (keep) m_Engine.Images->SetInput(n, static_cast<int16_t>(value));
    m_Seen.Note(n, value);
}

// Lays a reply of block 1 over the input words in one of three layouts. ModbusInputBlocks tells
// which words these are and must change together with it.
void ModbusStatusPoll::LayBlock1(const uint16_t* reply, int count, bool modio, bool keep)
{
    const int bits = m_Engine.InputBits.load();
    if (modio)
    {
        // The low eight bits of reply[1] become words 0 to 7, one input each.
        for (int j = 0; j < 8; ++j)
            Fill(j, (reply[1] >> j) & 1, keep);
        // Position k names the reply word that goes to input word 64 + k: word 64 takes reply[2],
        // and word 67, the first wheel, takes reply[0].
        const int from[] = {2, 3, 4, 0, 5, 6, 7};
        for (int k = 0; k < 7; ++k)
            Fill(64 + k, reply[from[k]], keep);
    }
    else if (m_Engine.UnpackInputs.load() && bits > 0)
    {
        // With 8 bits a register, bit 3 of register 2 lands in word 19. With 20 bits a register,
        // words 16 to 19 of each group are left alone, since a register has only 16 bits.
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < bits && j < 16; ++j)
            {
                const int64_t index = int64_t{i} * bits + j; // wide: any bit count
                if (index < ImageRegisters) Fill(static_cast<int>(index), (reply[i] >> j) & 1, keep);
            }
    }
    else
    {
        for (int i = 0; i < count; ++i)
            Fill(i, reply[i], keep);
    }
}

ModbusRequestState ModbusStatusPoll::BlockState(int block) const
{
    return m_Requests.State(block, m_Clock.NowMs());
}

// One round of the poll, on its own thread. Each call raises the watchdog count and nothing here
// lowers it: counted from 0, five passes run and the sixth rests, until the count is set back.
void ModbusStatusPoll::Pass()
{
    // The poll's clock stands while it rests: what it did not read then, nothing acted on.
    const bool resting = m_Engine.Watchdog.fetch_add(1) + 1 > 5;
    m_Clock.Rest(resting);
    if (resting) return;
    // The port this thread holds now (a dialog may have left another): the end ends its
    // waits. Taken before the end is looked at, so that an end that comes after finds it.
    m_Port.store(m_Zelm.GetCommPort());
    if (m_Closing.load()) return;
    KeepLine();

    // Taken out under the lock but read after its release, so that a slow slave does not hold up
    // whoever needs m_QueueLock. There is one place only: a newer read replaces one still waiting.
    QueuedRead queued;
    {
        std::lock_guard<std::mutex> lock(m_QueueLock);
        queued = m_Queued;
        m_Queued.Queued = false;
    }
    if (queued.Queued) ReadInto(0, queued.Slave, queued.Address, queued.Count);
    // The end starts no further transfer: each one waits for a reply up to its time-out.
    if (m_Closing.load()) return;

    const ModbusStatusSettings s = Settings();
    {
        uint16_t text[40] = {};
        bool pending = false;
        {
            // The lock covers only the copying, not the transfer. Eighty characters fill 40
            // registers; "AB" becomes 0x4241.
            std::lock_guard<std::mutex> lock(m_Engine.DisplayLock);
            pending = m_Engine.DisplayPending;
            // Two characters a register, the first in the low byte.
            for (int i = 0; i < 40; ++i)
                text[i] = static_cast<uint16_t>(static_cast<uint8_t>(m_Engine.DisplayText[2 * i]) |
                                                static_cast<uint8_t>(m_Engine.DisplayText[2 * i + 1]) << 8);
        }
        if (pending)
        {
            // A display slave of 0 stands for the slave of the first block.
            const int slave = m_Engine.DisplaySlave.load() != 0 ? m_Engine.DisplaySlave.load() : s.Blocks[0].Slave;
            Settle();
            m_Late.Ended(-1, m_Zelm.MbPresetMultipleRegs(static_cast<int16_t>(slave), 1000, 40, text),
                         m_Clock.NowMs());
            std::lock_guard<std::mutex> lock(m_Engine.DisplayLock);
            m_Engine.DisplayPending = false;
        }
    }

    const bool modio = m_Engine.Modio.load();
    // Stays null when no block ran, and the old status text is then kept. Otherwise the last block
    // that ran gives the text.
    const char* status = nullptr;
    IoImageRecord& images = *m_Engine.Images;
    // A block's result becomes the pass's text. When the device went from under the port, the
    // port is opened again at once, and the blocks after this one read through it.
    auto told = [&](int result)
    {
        // A negative result comes from a block that is waiting; it must change neither the text
        // nor the pace.
        if (result < 0) return;
        status = ResultText(result);
        if (result != 0 && !m_Closing.load() && m_Line.Failed()) KeepLine();
    };

    const ModbusBlock& b1 = s.Blocks[0];
    if (b1.On)
    {
        const int count = BlockCount(b1.Count);
        // Starts at zero because all 64 words are copied to WordImage: those past the block's
        // count read 0 there.
        uint16_t reply[BlockWords] = {};
        const int result = Run(0, b1.Slave, [&] { return ReadBlock(b1, count, reply); });
        if (result == 0 && !m_Closing.load())
        {
            LayBlock1(reply, count, modio, true);
            for (int i = 0; i < BlockWords; ++i)
                m_Engine.WordImage[i].store(static_cast<int16_t>(reply[i]));
        }
        told(result);
    }
    else
    {
        m_Resync = true;
        m_Engine.BlockResult[0].store(ModbusEngineShare::NotRun);
    }

    if (modio) Wheels(nullptr);

    if (m_Closing.load()) return;
    const ModbusBlock& b2 = s.Blocks[1];
    // NotRun replaces the last result, so that a block switched off does not go on showing an old
    // fault.
    if (!b2.On) m_Engine.BlockResult[1].store(ModbusEngineShare::NotRun);
    if (b2.On)
    {
        const int count = BlockCount(b2.Count);
        uint16_t reply[BlockWords] = {};
        const int result = Run(1, b2.Slave, [&] { return ReadBlock(b2, count, reply); });
        // Block 2 fills the words from 64 up. In the modio layout block 1 fills 64 to 70 as well,
        // and the later block's values stand.
        if (result == 0)
            for (int i = 0; i < count; ++i)
                Fill(64 + i, reply[i]);
        told(result);
    }

    if (m_Closing.load()) return;
    const ModbusBlock& b3 = s.Blocks[2];
    if (!b3.On) m_Engine.BlockResult[2].store(ModbusEngineShare::NotRun);
    if (b3.On)
    {
        const int count = BlockCount(b3.Count);
        uint16_t words[BlockWords] = {};
        // One output word a register is the plain layout; the modio and packed layouts below
        // overwrite the registers they use.
        for (int i = 0; i < count; ++i)
            words[i] = static_cast<uint16_t>(images.Output(i));
        const int bits = m_Engine.OutputBits.load();
        if (modio)
        {
            // Outputs 0 to 7 become the bits of the first register: with 0 and 2 on it is 5.
            uint16_t packed = 0;
            for (int j = 0; j < 8; ++j)
                if (images.Output(j) != 0) packed |= static_cast<uint16_t>(1u << j);
            words[0] = packed;
            // A spindle output of 0.5 sends 512; from 64 up the register stays at 65535.
            const double spindle = std::floor(m_Engine.SpindleOutput.load() * 1024.0);
            // Saturated to the register's 16 bits; a value that is no number sends 0.
            words[1] = std::isnan(spindle) ? 0 : static_cast<uint16_t>(std::clamp(spindle, 0.0, 65535.0));
        }
        else if (m_Engine.PackOutputs.load() && bits > 0)
        {
            const int per = std::min(bits, 16);
            // With 8 bits a register, eight registers carry outputs 0 to 63, and output 10 is bit
            // 2 of register 1.
            for (int i = 0; i < BlockWords / bits && i < BlockWords; ++i)
            {
                uint16_t packed = 0;
                for (int j = 0; j < per; ++j)
                {
                    const int64_t index = int64_t{i} * bits + j;
                    if (index < ImageRegisters && images.Output(static_cast<int>(index)) != 0)
                        packed |= static_cast<uint16_t>(1u << j);
                }
                words[i] = packed;
            }
        }
        const int result = Run(2, b3.Slave, [&] { return WriteBlock(b3, count, words); });
        told(result);
    }

    if (m_Closing.load()) return;
    const ModbusBlock& b4 = s.Blocks[3];
    if (!b4.On) m_Engine.BlockResult[3].store(ModbusEngineShare::NotRun);
    if (b4.On)
    {
        const int count = BlockCount(b4.Count);
        uint16_t words[BlockWords] = {};
        for (int i = 0; i < count; ++i)
            words[i] = static_cast<uint16_t>(images.Output(64 + i));
        const int result = Run(3, b4.Slave, [&] { return WriteBlock(b4, count, words); });
        told(result);
    }

    m_Engine.Link.EndAt(m_Clock.NowMs());
    // After the link's: a line that is back is told with the slaves that answered through it.
    m_Line.Publish();
    m_Engine.PollDone.store(true);
    if (status != nullptr && !m_Closing.load())
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Status = status;
    }
}

std::vector<int> ModbusStatusPoll::InputBlocks(int n) const
{
    return ModbusInputBlocks(Settings(), m_Engine.Modio.load(), m_Engine.UnpackInputs.load(),
                             m_Engine.InputBits.load(), n);
}

// Lists the blocks that fill input word n, as 0 for the first and 1 for the second; it is empty
// when none does or n is out of range. In the modio layout word 66 gives both if block 2 is on and
// long enough.
std::vector<int> ModbusInputBlocks(const ModbusStatusSettings& s, bool modio, bool unpack, int bits, int n)
{
    std::vector<int> blocks;
    if (n < 0 || n >= ImageRegisters) return blocks;
    const ModbusBlock& b1 = s.Blocks[0];
    if (b1.On)
    {
        const int count = BlockCount(b1.Count);
        bool fills = false;
        // The same three layouts as in LayBlock1. With 20 bits and a count of 3, word 25 is filled
        // (bit 5 of register 1), but word 18 is not, as it lies past a register's 16 bits.
        if (modio)
            fills = n < 8 || (n >= 64 && n < 71);
        else if (unpack && bits > 0)
            fills = n < int64_t{count} * bits && n % bits < 16;
        else
            fills = n < count;
        if (fills) blocks.push_back(0);
    }
    const ModbusBlock& b2 = s.Blocks[1];
    if (b2.On && n >= 64 && n < 64 + BlockCount(b2.Count)) blocks.push_back(1);
    return blocks;
}

// One read outside the four blocks: it has no back-off and leaves the blocks' results alone. A
// failed read keeps the old words of m_Image, so callers must look at the result before they use
// them.
int ModbusStatusPoll::ReadInto(int kind, int slave, int address, int count)
{
    count = std::clamp(count, 0, ImageWords);
    uint16_t words[ImageWords] = {};
    ModbusBlock block;
    block.Kind = kind;
    block.Slave = slave;
    block.Start = address;
    const int result = ReadBlock(block, count, words);
    // The number -1 stands for no block: Settle acts on 0 and 1 only.
    m_Late.Ended(-1, result, m_Clock.NowMs());
    if (result == 0)
        for (int i = 0; i < count; ++i)
            m_Image[i].store(static_cast<int16_t>(words[i]));
    m_LastRead.store(result);
    return result;
}

// Reads at once for the caller, then queues the same read, which the next running pass repeats
// once to refresh the image words. The other three kinds below are read once only.
int ModbusStatusPoll::ReadInputRegs(int slave, int address, int count)
{
    const int result = ReadInto(0, slave, address, count);
    std::lock_guard<std::mutex> lock(m_QueueLock);
    m_Queued = QueuedRead{true, slave, address, count};
    return result;
}

int ModbusStatusPoll::ReadHoldingRegs(int slave, int address, int count) { return ReadInto(1, slave, address, count); }
int ModbusStatusPoll::ReadCoilStatus(int slave, int address, int count) { return ReadInto(2, slave, address, count); }
int ModbusStatusPoll::ReadInputStatus(int slave, int address, int count) { return ReadInto(3, slave, address, count); }

int ModbusStatusPoll::GetImageWord(int index) const
{
    // An index out of range gives 0, which cannot be told from a word that holds 0.
    return index < 0 || index >= ImageWords ? 0 : m_Image[index].load();
}

// Only stores the word; PresetMultipleRegs sends it. An index out of range is ignored.
void ModbusStatusPoll::SetOutputWord(int index, int value)
{
    if (index >= 0 && index < ImageWords) m_OutputImage[index].store(static_cast<int16_t>(value));
}

// The value is cut to 16 bits, so -1 is sent as 65535. The result goes to LastPollResult but not
// into the tallies of the slave.
int ModbusStatusPoll::PresetSingleReg(int slave, int address, int value)
{
    Settle();
    const int result = m_Zelm.MbPresetSingleReg(static_cast<int16_t>(slave), static_cast<uint16_t>(address),
                                                 static_cast<uint16_t>(value));
    m_Late.Ended(-1, result, m_Clock.NowMs());
    m_Engine.LastPollResult.store(result);
    return result;
}

// Sends the first count words set by SetOutputWord, from index 0 whatever the address: word 0 goes
// to address, word 1 to the register after it.
int ModbusStatusPoll::PresetMultipleRegs(int slave, int address, int count)
{
    count = std::clamp(count, 0, ImageWords);
    uint16_t words[ImageWords] = {};
    for (int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(m_OutputImage[i].load());
    Settle();
    const int result = m_Zelm.MbPresetMultipleRegs(static_cast<int16_t>(slave), static_cast<uint16_t>(address),
                                                   static_cast<uint16_t>(count), words);
    m_Late.Ended(-1, result, m_Clock.NowMs());
    m_Engine.LastPollResult.store(result);
    return result;
}
