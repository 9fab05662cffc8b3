#pragma once
// The four-block status poll: two input blocks fill the engine's input image, two output
// blocks send its output image, on one serial line at the operator's rate (at most 20 passes
// a second); a block whose slave has stopped answering, or that keeps failing, waits between
// its tries (ModbusRequestLog) while the others keep that rate. It also serves the MODIO board (inputs, display text, two hand wheels) and a
// few reads and writes for scripts and the board's dialog. Every Zelm call is made on the
// thread that runs the poll (ModbusPoller), which owns the port.

#include "devices/ModbusLateReply.h"
#include "devices/ModbusLineKeeper.h"
#include "devices/ModbusLink.h"
#include "devices/ModbusPoller.h"
#include "devices/ModbusRequestLog.h"
#include "devices/ZelmBinder.h"
#include "engine/DeviceHost.h"
#include "engine/detail/IoImageRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One of the four blocks ("AutoOn<n>", "AutoType<n>", "AutoSlave<n>", "AutoStart<n>",
// "AutoEnd<n>"). Kind: blocks 1-2 read 0 input registers, 1 holding registers, 2 coils,
// 3 discrete inputs; blocks 3-4 write 0 holding registers, 1 coils.
struct ModbusBlock
{
    bool On = false;
    int Kind = 0;
    int Slave = 0;
    int Start = 0;
    int Count = 0;
};

// The line formats of the "Prot" list, in its order.
struct ModbusLineFormat
{
    const char* Name;
    int DataBits;
    int Parity; // 0 none, 1 odd, 2 even
    int StopBits;
};
const ModbusLineFormat* ModbusLineFormats(int& count);

// The dialog's own settings, as the profile keeps them.
struct ModbusStatusSettings
{
    int Port = 1;      // "ModPort"
    int Baud = 57600;  // "AutoBaud"
    std::array<ModbusBlock, 4> Blocks{};
    int Hertz = 50;    // "Hertz"
    bool RtsForTransmit = false; // "RTSON"
    int TimeoutMs = 100;         // "TIMEOUT"
    int Prot = 3;                // "Prot", index into ModbusLineFormats
};

// What the poll shares with the engine. The images are the engine's own record, lent to the
// poll and reached a word at a time; the rest are atomics or under the display lock.
struct ModbusEngineShare
{
    IoImageRecord* Images = nullptr; // the poll writes the inputs and reads the outputs

    // The engine-kept settings ("Devoze", "BitPack1", "BitPack1Reg", "BitPackOut",
    // "BitPackOutReg", "MPG1", "MPG2").
    std::atomic<bool> Modio{false};
    std::atomic<bool> UnpackInputs{false};
    std::atomic<int> InputBits{16};
    std::atomic<bool> PackOutputs{false};
    std::atomic<int> OutputBits{16};
    std::atomic<bool> Mpg[2] = {false, false};

    // The engine's tick sets it to 0; each pass adds 1 and does nothing once it is above 5,
    // so the poll rests while the engine does not tick.
    std::atomic<int> Watchdog{0};
    // The spindle's output value (DRO 99), sent to the board as value x 1024.
    std::atomic<double> SpindleOutput{0.0};
    // Set after each pass (a script waits on it).
    std::atomic<bool> PollDone{false};
    // The result of the last block transfer; not 0 means the board is not answering.
    std::atomic<int> LastPollResult{0};
    // Each block's last result, NotRun while it is off.
    static constexpr int NotRun = -1;
    std::atomic<int> BlockResult[4] = {NotRun, NotRun, NotRun, NotRun};
    // Whether the slaves answer the blocks, pass by pass.
    ModbusLinkWatch Link;
    // Block 1's reply after each good read: the engine's word image.
    std::atomic<int16_t> WordImage[64] = {};

    // The board's 80-character display and the slave it goes to (0: block 1's slave).
    std::mutex DisplayLock;
    char DisplayText[80] = {};
    bool DisplayPending = false;
    std::atomic<int> DisplaySlave{0};

    // The hand wheels: the 32-bit count of each as the poll extends it; on a resync the
    // engine's two positions of that wheel are set to it through MpgResync.
    std::atomic<int32_t> MpgCount[2] = {0, 0};
    std::atomic<bool> MpgThroughModbus[2] = {false, false};
    std::function<void(int wheel, int32_t count)> MpgResync;
    // Seconds added to the engine's hand-wheel time when a count changed.
    std::function<void(double seconds)> MpgTime;
};

// The read blocks (0, 1) that fill word n of the engine's input image under these settings,
// as a pass lays them: block 1 from word 0 (bit by bit when the inputs are unpacked with bits
// to a word; the MODIO board's words 0-7 and 64-70), block 2 from word 64. Empty when none.
std::vector<int> ModbusInputBlocks(const ModbusStatusSettings& s, bool modio, bool unpack, int bits, int n);

// Extends a wheel's 16-bit count to 32 bits across the wrap: from below 255 to 0x8000 or
// above steps down, from above 0xFF00 to below 255 steps up.
int32_t ExtendMpgCount(int32_t count, uint16_t previous, uint16_t now);

class ModbusStatusPoll final : public ModbusLineOwner
{
  public:
    // steadyMs: the clock the poll measures by (the steady clock when none is given).
    ModbusStatusPoll(const ZelmFunctions& zelm, ModbusEngineShare& engine,
                     std::function<int64_t()> steadyMs = {});

    // Apply: takes the settings (a Hertz below 1 becomes 1, above 100 becomes 100), reopens
    // the port with them and sets the period. Returns the settings as stored. A port that
    // does not open, or whose device fails later, is opened again by the passes by themselves
    // (ModbusLineKeeper).
    ModbusStatusSettings Apply(const ModbusStatusSettings& settings);
    // One expiry of the poll's timer.
    void Pass();
    // Stops the poll for good and closes the port.
    void Close();
    // The end, from any thread: the pass under way starts no further transfer; the one on the
    // line waits no longer for its reply. Close follows on the poll's thread.
    void RequestClose();
    // A window borrows the line: with closePort (the test window) the port is closed and
    // every result reads "Testing" until the line is back. Given back, the port is opened
    // again with the poll's own settings, as Apply does, and the period is the normal one.
    void LendLine(bool closePort) override;
    void TakeLineBack() override;

    // The period the timer runs at now: 1000 / Hertz ms, at least 50, or 500 after a fault of
    // the port. A slave's own fault (its exception, its silence, a garbled reply) slows only
    // that slave's requests (ModbusRequestLog).
    int PeriodMs() const { return m_PeriodMs.load(); }
    int NormalPeriodMs() const;
    std::string StatusText() const;
    ModbusStatusSettings Settings() const;
    // While the poll's line is lost: "COM3 could not be opened". Any thread.
    std::string LineLost() const { return m_Line.Lost(); }

    // The reads and writes offered to scripts and the board's dialog, each returning its
    // result. Reads go into the 100-word register image (counts cut to it); a read of input
    // registers is queued too, and the next pass repeats it.
    int ReadInputRegs(int slave, int address, int count);
    int ReadHoldingRegs(int slave, int address, int count);
    int ReadCoilStatus(int slave, int address, int count);
    int ReadInputStatus(int slave, int address, int count);
    // A word of the register image, sign-extended; 0 outside it.
    int GetImageWord(int index) const;
    int PresetSingleReg(int slave, int address, int value);
    // Sends count words of the 100-word output image.
    int PresetMultipleRegs(int slave, int address, int count);
    void SetOutputWord(int index, int value);
    int LastReadResult() const { return m_LastRead.load(); }
    // The read blocks (0, 1) that fill word n of the engine's input image, as a pass lays
    // them: block 1 from word 0 (bit by bit when the inputs are unpacked; the MODIO board's
    // words 0-7 and 64-70), block 2 from word 64. Empty when no block fills it.
    std::vector<int> InputBlocks(int n) const;
    // A block's transfers as the poll last ran them, on the poll's clock. Any thread.
    ModbusRequestState BlockState(int block) const;
    // What good reads brought into word n of the input image since the last take. Any thread.
    void TakeSeen(int n, bool& zero, bool& nonZero) { m_Seen.Take(n, zero, nonZero); }
    bool Resync() const { return m_Resync; }

    static constexpr int ImageWords = 100;

  private:
    const char* ResultText(int result);
    // The port opened (again) with the settings, as Apply does.
    void OpenLine(const ModbusStatusSettings& s);
    // A lost line opened again when it is due; what failed meanwhile waits no more once it is back.
    void KeepLine();
    // A block's transfer, when it is due: its result for the engine, the link's watch and the
    // request log. -1 when the block waits for its slave.
    int Run(int block, int slave, const std::function<int()>& transfer);
    void Record(int block, int slave, int result);
    // A read block's word into the input image; with keep false only noted as read (a late
    // reply's: a press it carries counts, its values are not taken).
    void Fill(int n, uint16_t value, bool keep = true);
    // Block 1's reply laid into the input image as the engine's settings say.
    void LayBlock1(const uint16_t* reply, int count, bool modio, bool keep);
    // Before each transfer of the poll: the reply the one before it is still owed comes and goes.
    void Settle();
    int ReadBlock(const ModbusBlock& block, int count, uint16_t* words);
    int WriteBlock(const ModbusBlock& block, int count, const uint16_t* words);
    int ReadInto(int kind, int slave, int address, int count);
    void Wheels(const uint16_t* modioReply);

    const ZelmFunctions& m_Zelm;
    ModbusEngineShare& m_Engine;
    mutable std::mutex m_Lock; // the settings and the status text
    ModbusStatusSettings m_Settings;
    std::string m_Status;
    std::atomic<int> m_PeriodMs{50};
    std::atomic<bool> m_Closing{false};
    std::atomic<int> m_Port{0}; // the port of the pass under way
    std::atomic<bool> m_Testing{false};
    bool m_Resync = true;
    std::atomic<int16_t> m_Image[ImageWords] = {};
    std::atomic<int16_t> m_OutputImage[ImageWords] = {};
    std::atomic<int> m_LastRead{0};
    struct QueuedRead
    {
        bool Queued = false;
        int Slave = 0, Address = 0, Count = 0;
    };
    std::mutex m_QueueLock;
    QueuedRead m_Queued;
    uint16_t m_WheelRaw[2] = {0, 0};
    ModbusPollClock m_Clock;
    ModbusRequestLog m_Requests;
    ModbusSeenValues m_Seen;
    ModbusLineKeeper m_Line;
    ModbusLateReply m_Late;
};
