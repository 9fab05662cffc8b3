#pragma once
// What Probe keeps of its host: the four lent records, the callbacks it uses and
// the fields it reads and writes in them, reached by the plug-in header's offsets.
// Fields the motion driver's thread also writes are read and written atomically.

#include "platform/core/PlugInInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace probe
{

struct ProbeHost
{
    DriverBlock* Block = nullptr;
    InterpSetup* Setup = nullptr;
    PlugInEngineRecord* Engine = nullptr;
    PlugInViewRecord* View = nullptr;
    PressButtonCallbackFn Button = nullptr;
    SetDroCallbackFn SetDro = nullptr;
    GetDroCallbackFn GetDro = nullptr;
    GetLedCallbackFn GetLed = nullptr;
    SetLedCallbackFn SetLed = nullptr;
    RunCodeCallbackFn Code = nullptr;
    ReserveMenuRangeFn MenuRange = nullptr;

    template <typename T> T Get(const void* base, size_t offset) const
    {
        T v;
        __atomic_load(reinterpret_cast<const T*>(static_cast<const char*>(base) + offset), &v,
                      __ATOMIC_RELAXED);
        return v;
    }
    template <typename T> void Put(void* base, size_t offset, T value) const
    {
        __atomic_store(reinterpret_cast<T*>(static_cast<char*>(base) + offset), &value, __ATOMIC_RELAXED);
    }
    static size_t Axis(int a, size_t field) { return CV_DB_AXES + size_t(a) * CV_DB_AXIS_SIZE + field; }
    static size_t ProbeInput(size_t field)
    {
        return CV_DB_INPUTS + CV_DB_INPUT_PROBE * CV_DB_INPUT_SIZE + field;
    }

    // The probe input: enabled, and pressed.
    bool ProbeEnabled() const { return Block && Get<uint8_t>(Block, ProbeInput(CV_DB_INPUT_ACTIVE)) == 1; }
    bool ProbeHit() const { return Block && Get<uint8_t>(Block, ProbeInput(CV_DB_INPUT_STATE)) == 1; }

    // The kernel frequency in force (steps a second); 0 when the host has none.
    int32_t KernelHz() const { return Block ? Get<int32_t>(Block, CV_DB_KERNEL_HZ) : 0; }
    int RunState() const { return Block ? Get<int32_t>(Block, CV_DB_RUN_STATE) : 0; }
    bool Emergency() const { return Block && Get<uint8_t>(Block, CV_DB_EMERGENCY) == 1; }
    void SetRunState(int32_t v) const
    {
        if (Block) Put<int32_t>(Block, CV_DB_RUN_STATE, v);
    }
    void SetCurrentLine(int32_t v) const
    {
        if (Block) Put<int32_t>(Block, CV_DB_CURRENT_LINE, v);
    }
    int JogProbeMode() const { return Block ? Get<int32_t>(Block, Axis(0, CV_DB_AXIS_JOG_PROBE_MODE)) : 0; }
    void SetJogProbeMode(int32_t v) const
    {
        if (Block) Put<int32_t>(Block, Axis(0, CV_DB_AXIS_JOG_PROBE_MODE), v);
    }
    int32_t Latch(int a) const { return Get<int32_t>(Block, Axis(a, CV_DB_AXIS_PROBE_LATCH)); }
    void SetLatch(int a, int32_t v) const { Put<int32_t>(Block, Axis(a, CV_DB_AXIS_PROBE_LATCH), v); }
    // The stop-on-probe and jog-active flags of the six axis records.
    void ClearAxisFlags() const
    {
        if (!Block) return;
        for (int a = 0; a < 6; ++a)
        {
            Put<uint8_t>(Block, Axis(a, CV_DB_AXIS_PROBE_STOP), 0);
            Put<uint8_t>(Block, Axis(a, CV_DB_AXIS_JOG_ACTIVE), 0);
        }
    }

    // The interpreter's program position (after a G31: where the probe tripped),
    // axis offsets and units. Axes 0-5 are X, Y, Z, A, B, C; the setup record keeps
    // X, Y, Z side by side and each rotary axis in a group of its own.
    static size_t PosAt(int a)
    {
        return a < 3 ? CV_SETUP_POS_X + size_t(a) * 8 : CV_SETUP_POS_A + size_t(a - 3) * 24;
    }
    static size_t ShiftAt(int a)
    {
        return a < 3 ? CV_SETUP_SHIFT_X + size_t(a) * 8 : CV_SETUP_SHIFT_A + size_t(a - 3) * 24;
    }
    double Interp(int a) const { return Get<double>(Setup, PosAt(a)); }
    void SetInterp(int a, double v) const { Put<double>(Setup, PosAt(a), v); }
    double Offset(int a) const { return Get<double>(Setup, ShiftAt(a)); }
    bool Inches() const { return Setup && Get<int32_t>(Setup, CV_SETUP_UNITS) == 1; }
    bool Incremental() const { return Setup && Get<int32_t>(Setup, CV_SETUP_INCREMENTAL) == 1; }

    // Host services.
    void Status(const std::string& text) const
    {
        if (Engine && Engine->HostSetStatus) Engine->HostSetStatus(text.c_str());
    }
    // A status text the host takes off the line once the state it names (CV_NOTE_*) is over;
    // a host without notes shows it as a plain status text.
    void Note(const std::string& text, int lastsWhile) const
    {
        if (Engine && Engine->HostSetStatusNote)
            Engine->HostSetStatusNote(text.c_str(), lastsWhile);
        else
            Status(text);
    }
    int Box(const std::string& text, unsigned flags = CV_MB_OK, const std::string& caption = "Probe") const
    {
        if (Engine && Engine->HostMessageBox)
            return Engine->HostMessageBox(text.c_str(), caption.c_str(), flags);
        return (flags & 0xFu) == CV_MB_YESNO ? CV_ID_NO : CV_ID_OK;
    }
    // What became of the digitise file (CV_DIGITISE_FILE_*), with the host's words on it (the
    // file and the cause) when words is given.
    int DigitiseFault(std::string* words = nullptr) const
    {
        if (words) words->clear();
        if (!Engine || !Engine->HostDigitiseFault) return CV_DIGITISE_FILE_SOUND;
        if (!words) return Engine->HostDigitiseFault(nullptr, 0);
        char text[8192] = {};
        const int fault = Engine->HostDigitiseFault(text, int(sizeof text));
        *words = text;
        return fault;
    }
    // Where the digitise file of a job that has ended stands (CV_DIGITISE_AT_*), and its path
    // there; a host without the call has nothing to read.
    int DigitiseFile(std::string& path) const
    {
        path.clear();
        if (!Engine || !Engine->HostDigitiseFile) return CV_DIGITISE_AT_NONE;
        char text[8192] = {};
        const int place = Engine->HostDigitiseFile(text, int(sizeof text));
        path = text;
        return place;
    }
    // Why the host itself stops the machine, while its stop is under way; empty for a stop
    // someone asked for.
    std::string StopCause() const
    {
        if (!Engine || !Engine->HostStopCause) return {};
        char text[8192] = {};
        Engine->HostStopCause(text, int(sizeof text));
        return text;
    }
    void RunCode(const std::string& line) const
    {
        if (Code) Code(line.c_str());
    }
    void Press(short code) const
    {
        if (Button) Button(code);
    }
};

} // namespace probe
