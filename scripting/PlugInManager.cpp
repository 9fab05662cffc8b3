/*
 * Loads the shared libraries of the PlugIns folder in name order, gives each a slot in g_Plugins
 * and hands it callbacks into the engine. LoadPluginsFrom calls LoadOne, which sets up the fault
 * guard, and LoadGuarded then binds the entries, runs InitControl and passes the callbacks. The
 * slot's entries and the callbacks that touch the engine do their work on the user-interface
 * thread. Callbacks find the engine through g_PlugInHost, which the constructor sets and the
 * destructor clears. A library that is refused gives its slot back, so the table stays without
 * gaps.
 */
#include "scripting/PlugInManager.h"

#include "engine/MotionEngine.h"
#include "interpreter/InterpSetup.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/UiThread.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

// The offsets C plug-ins use must be the records' own.
static_assert(sizeof(DriverBlock) == CV_DRIVERBLOCK_SIZE);
// Both the array's start and the element size must match, because a plug-in reaches a field of
// axis n at CV_DB_AXES + n * CV_DB_AXIS_SIZE + the field's offset.
static_assert(offsetof(DriverBlock, Axes) == CV_DB_AXES && sizeof(DriverAxis) == CV_DB_AXIS_SIZE);
static_assert(offsetof(DriverAxis, Direction) == CV_DB_AXIS_DIRECTION);
static_assert(offsetof(DriverAxis, TargetVelocity) == CV_DB_AXIS_JOG_RATE);
static_assert(offsetof(DriverAxis, StopRequest) == CV_DB_AXIS_JOG_STOP);
static_assert(offsetof(DriverAxis, GeneratorActive) == CV_DB_AXIS_JOG_ACTIVE);
static_assert(offsetof(DriverAxis, ProbeLatch) == CV_DB_AXIS_PROBE_LATCH);
static_assert(offsetof(DriverAxis, ProbeStop) == CV_DB_AXIS_PROBE_STOP);
static_assert(offsetof(DriverAxis, GeneratorMode) == CV_DB_AXIS_JOG_PROBE_MODE);
static_assert(offsetof(DriverBlock, Inputs) == CV_DB_INPUTS && sizeof(DriverInput) == CV_DB_INPUT_SIZE);
static_assert(offsetof(DriverInput, Active) == CV_DB_INPUT_ACTIVE);
static_assert(offsetof(DriverInput, State) == CV_DB_INPUT_STATE && InProbe == CV_DB_INPUT_PROBE);
static_assert(offsetof(DriverBlock, Outputs) == CV_DB_OUTPUTS && sizeof(DriverOutput) == CV_DB_OUTPUT_SIZE);
static_assert(offsetof(DriverOutput, Activate) == CV_DB_OUTPUT_ACTIVATE);
static_assert(offsetof(DriverBlock, DwellCount) == CV_DB_DWELL_COUNT);
static_assert(offsetof(DriverBlock, CurrentUnits) == CV_DB_CURRENT_UNITS);
static_assert(offsetof(DriverBlock, RunState) == CV_DB_RUN_STATE);
static_assert(offsetof(DriverBlock, CurrentLine) == CV_DB_CURRENT_LINE);
static_assert(offsetof(DriverBlock, Emergency) == CV_DB_EMERGENCY);
static_assert(offsetof(DriverBlock, KernelHz) == CV_DB_KERNEL_HZ);
static_assert(sizeof(InterpSetup) == CV_SETUP_SIZE);
static_assert(offsetof(InterpSetup, PosX) == CV_SETUP_POS_X && offsetof(InterpSetup, PosA) == CV_SETUP_POS_A);
// The values of A, B and C lie 24 bytes apart, so a plug-in can step from A to the others: B's
// position is 24 after A's, and C's shift is two steps, 48, after A's.
static_assert(offsetof(InterpSetup, ShiftA) == CV_SETUP_SHIFT_A &&
              offsetof(InterpSetup, PosB) == CV_SETUP_POS_A + 24 &&
              offsetof(InterpSetup, ShiftC) == CV_SETUP_SHIFT_A + 48);
static_assert(offsetof(InterpSetup, ShiftX) == CV_SETUP_SHIFT_X && offsetof(InterpSetup, Units) == CV_SETUP_UNITS);
static_assert(offsetof(InterpSetup, Incremental) == CV_SETUP_INCREMENTAL);
// C code can share a record only while it has standard layout; a virtual function or data members
// of mixed access would end that.
static_assert(std::is_standard_layout_v<PlugInEngineRecord> && std::is_standard_layout_v<PlugInViewRecord>);

// The callbacks are plain function pointers with no context argument, so they need this global to
// find their host. Null means there is none.
PlugInManager* g_PlugInHost = nullptr;

namespace
{

// A display name longer than this is cut: it becomes a profile key and a grid row.
constexpr size_t MostDisplayNameBytes = 255;

// Answers null once the host is gone, even if g_Engine is still set, so a late call from a
// plug-in's thread finds no engine and does nothing.
MotionEngine* Engine()
{
    return g_PlugInHost ? g_Engine : nullptr;
}

// Runs work on the user-interface thread: plug-ins call back from threads of their own.
void OnUi(const std::function<void()>& work)
{
    // Callers capture their locals by reference and read the results straight afterwards, so they
    // depend on the work being finished when this returns.
    platform::RunOnUiThread(work);
}

template <typename Fn> Fn Bind(void* handle, const char* name)
{
    // A null handle gives null for every name, just as dlsym does for a missing entry, so a
    // library that did not open is later refused by the same test as one that lacks entries.
    return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
}

// The entries a slot keeps, wrapped so that every call reaches the plug-in on the
// user-interface thread.
std::function<void()> Entry(void (*fn)())
{
    // An absent entry must stay an empty function: wrapping the null pointer would make the slot
    // look as if it had one, and the call would crash.
    if (!fn) return nullptr;
    return [fn] { OnUi([fn] { fn(); }); };
}

template <typename... A> std::function<void(A...)> Entry(void (*fn)(A...))
{
    if (!fn) return nullptr;
    // The arguments are captured by reference, which holds only because OnUi finishes before they
    // go out of scope.
    return [fn](A... a) { OnUi([&] { fn(a...); }); };
}

// A fault inside a plug-in's own code while it loads refuses the plug-in instead of
// ending the program: the loading thread jumps back out of the library. Faults
// anywhere else keep the program's own handling.
thread_local sigjmp_buf* t_LoadGuard = nullptr;
constexpr int GuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void LoadFault(int sig)
{
    if (sigjmp_buf* guard = t_LoadGuard)
    {
        // Cleared before the jump, so a second fault during the recovery is not sent back to the
        // same jump point.
        t_LoadGuard = nullptr;
        // Lands in LoadOne, where sigsetjmp returns a second time with the signal number as its
        // result.
        siglongjmp(*guard, sig);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Holds the fault handlers for the time of one library's load. The handlers apply to the whole
// process, but the jump target is per thread, so only the loading thread jumps.
class LoadGuard
{
  public:
    LoadGuard()
    {
        struct sigaction sa = {};
        sa.sa_handler = &LoadFault;
        sigemptyset(&sa.sa_mask);
        // Leaves the signal unblocked while its handler runs, so a raise from inside the handler
        // takes effect at once.
        sa.sa_flags = SA_NODEFER;
        for (size_t i = 0; i < std::size(GuardedSignals); ++i)
            ::sigaction(GuardedSignals[i], &sa, &m_Previous[i]);
    }
    ~LoadGuard()
    {
        t_LoadGuard = nullptr;
        for (size_t i = 0; i < std::size(GuardedSignals); ++i)
            ::sigaction(GuardedSignals[i], &m_Previous[i], nullptr);
    }
    // A copy would put the previous handlers back a second time, at the end of its own life.
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;

  private:
    struct sigaction m_Previous[std::size(GuardedSignals)];
};

// The reason goes to the log only; the box names just the file. A very long name is cut to fit the
// 512 byte buffer, terminator included.
void RefuseDefective(const std::string& file, const std::string& why)
{
    platform::AppendErrorLog("Plug-in " + file + " " + why + " and is ignored");
    char text[512];
    std::snprintf(text, sizeof text, "%s - Defective Plugin Found..ignoreing.. ", file.c_str());
    platform::MessageBox(text, "", platform::MB_OK);
}

std::vector<std::string> LibrariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A missing folder gives an empty list and counts as having no plug-ins, not as an error.
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir))
    {
        const std::string name = e->d_name;
        // A bare ".so" has 3 characters and is skipped, while "x.so" has 4 and passes.
        if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
        struct stat st;
        // stat follows links, so a link to a library counts, but a folder whose name ends in .so
        // does not.
        if (::stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // Menu ranges follow the load order, so the order must not depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

void HostSetStatus(const char* text)
{
    if (!text) return;
    // Copied before the change of thread, at most 4096 bytes, so a text without a terminator is
    // not read beyond that.
    std::string copy(text, ::strnlen(text, 4096));
    OnUi([&] {
        if (MotionEngine* e = Engine()) e->SetStatus(copy);
    });
}

void HostSetStatusNote(const char* text, int lastsWhile)
{
    if (!text) return;
    std::string copy(text, ::strnlen(text, 4096));
    OnUi([&] {
        if (MotionEngine* e = Engine()) e->SetPlugInNote(copy, lastsWhile);
    });
}

int HostDigitiseFault(char* text, int size)
{
    int fault = CV_DIGITISE_FILE_SOUND;
    std::string words;
    // The code and its text are fetched in one visit to the user-interface thread, so that they
    // belong together.
    OnUi(
        [&]
        {
            if (MotionEngine* e = Engine())
            {
                fault = e->Digitise.Fault;
                words = e->Digitise.FaultText;
            }
        });
    if (text && size > 0)
    {
        // One byte is kept for the terminator: a size of 8 takes at most 7 characters. With a null
        // buffer or a size of 0 nothing is written, and the code is still returned.
        const size_t n = std::min(words.size(), size_t(size) - 1);
        std::memcpy(text, words.data(), n);
        text[n] = '\0';
    }
    return fault;
}

int HostDigitiseFile(char* path, int size)
{
    // Without an engine this value is the answer, and the path comes back empty.
    int place = CV_DIGITISE_AT_NONE;
    std::string where;
    OnUi(
        [&]
        {
            if (MotionEngine* e = Engine()) place = e->DigitiseFileAt(where);
        });
    if (path && size > 0)
    {
        const size_t n = std::min(where.size(), size_t(size) - 1);
        std::memcpy(path, where.data(), n);
        path[n] = '\0';
    }
    return place;
}

int HostStopCause(char* text, int size)
{
    std::string words;
    OnUi(
        [&]
        {
            if (MotionEngine* e = Engine()) words = e->StopCause;
        });
    if (text && size > 0)
    {
        const size_t n = std::min(words.size(), size_t(size) - 1);
        std::memcpy(text, words.data(), n);
        text[n] = '\0';
    }
    // The full length is returned, not the copied one, so the caller can tell that the text was
    // cut: 40 bytes into a buffer of 16 copies 15 and answers 40.
    return int(std::min<size_t>(words.size(), INT32_MAX));
}

// Answers 0 only when the engine took the line; a null text, an absent engine and a refused line
// all give -1.
int HostExecuteLine(const char* line)
{
    if (!line) return -1;
    std::string copy(line, ::strnlen(line, 4096));
    bool taken = false;
    OnUi([&] {
        const MotionEngine::HandedLines plugIn(MotionEngine::LineGiver::PlugIn);
        if (MotionEngine* e = Engine()) taken = e->ExecuteLine(copy, e->Block.CurrentLine);
    });
    return taken ? 0 : -1;
}

int HostMessageBox(const char* text, const char* caption, unsigned flags)
{
    const std::string t = text ? std::string(text, ::strnlen(text, 65536)) : std::string();
    const std::string c = caption ? std::string(caption, ::strnlen(caption, 4096)) : std::string();
    // The pointer is read once into a local, so the host that was tested is the host that is
    // called.
    if (PlugInManager* host = g_PlugInHost) return host->PlugInBox(t, c, flags);
    return platform::MessageBox(t, c, flags);
}

} // namespace

PlugInManager::PlugInManager(MotionEngine& engine, PlugInViewRecord& view, PlugInHostHooks hooks)
    : m_Engine(engine), m_View(view), m_Hooks(std::move(hooks))
{
    g_PlugInHost = this;
    // The table outlives this host, so its state is noted before any library loads, and the
    // destructor can roll it back.
    m_SlotsBefore = g_Plugins.Count;
    m_DeviceOfferedBefore = g_Plugins.DeviceOffered;
    m_DeviceIndexBefore = g_Plugins.DeviceIndex;
    m_NextMenuIdBefore = g_Plugins.NextMenuId;
    // InitControl hands the engine to each plug-in, so these pointers have to be in place before
    // loading starts.
    engine.HostSetStatus = &::HostSetStatus;
    engine.HostSetStatusNote = &::HostSetStatusNote;
    engine.HostExecuteLine = &::HostExecuteLine;
    engine.HostMessageBox = &::HostMessageBox;
    engine.HostDigitiseFault = &::HostDigitiseFault;
    engine.HostDigitiseFile = &::HostDigitiseFile;
    engine.HostStopCause = &::HostStopCause;
    g_Plugins.LoadPlugins = [this] { LoadPlugins(); };
}

PlugInManager::~PlugInManager()
{
    // Libraries stay loaded until the process ends: plug-ins may have left threads
    // running in them. Only the way back to this host goes, and the table's entries into
    // them: each library holds this host's engine, which is gone or going, and a machine
    // started after this one must neither call nor enable them, nor count them as loaded.
    if (g_PlugInHost == this) g_PlugInHost = nullptr;
    g_Plugins.LoadPlugins = nullptr;
    // Slots filled before this host stay. If it found 2 and loaded 3 more, slots 2 to 4 are
    // emptied and the count returns to 2.
    for (int i = m_SlotsBefore; i < std::min(g_Plugins.Count, PluginTableState::MaxSlots); ++i)
        g_Plugins.Slots[i] = PluginSlot{};
    g_Plugins.Count = std::min(g_Plugins.Count, m_SlotsBefore);
    g_Plugins.DeviceOffered = m_DeviceOfferedBefore;
    g_Plugins.DeviceIndex = m_DeviceIndexBefore;
    g_Plugins.NextMenuId = m_NextMenuIdBefore;
}

int PlugInManager::PlugInBox(const std::string& text, const std::string& caption, unsigned flags)
{
    const auto box = [&] { return platform::MessageBox(text, caption, flags); };
    // From a plug-in's own thread the box is carried to the user-interface thread, whose
    // tick is not held by it.
    if (!platform::OnUiThread() || !m_Hooks.TickDuring) return box();
    return m_Hooks.TickDuring(box);
}

void* PlugInManager::Handle(int slot) const
{
    // The index is the slot in the shared table, not the number of the load, so a slot filled
    // before this host answers null.
    return slot >= 0 && slot < int(m_Handles.size()) ? m_Handles[slot] : nullptr;
}

bool PlugInManager::LoadPlugins()
{
    return LoadPluginsFrom(ProgramFolder + "/PlugIns");
}

bool PlugInManager::LoadPluginsFrom(const std::string& folder)
{
    // The device choice and menu ids start afresh, but the count does not: new libraries go behind
    // the slots already in the table.
    g_Plugins.DeviceOffered = 0;
    g_Plugins.DeviceIndex = -1;
    g_Plugins.NextMenuId = CV_PLUGIN_FIRST_MENU_ID;
    for (const std::string& file : LibrariesIn(folder))
    {
        if (g_Plugins.Count >= MaxLibraries)
        {
            platform::AppendErrorLog("Plug-in " + file + " not loaded: no more than " +
                                     std::to_string(MaxLibraries) + " plug-ins load");
            // Going on instead of leaving the loop gives each file left out its own line in the
            // log.
            continue;
        }
        LoadOne(folder, file);
    }
    // True even if the folder was empty or every library was refused; failures show in the log and
    // the boxes.
    return true;
}

void PlugInManager::LoadOne(const std::string& folder, const std::string& file)
{
    // The library's own code runs from dlopen (its constructors) to SetProName.
    const int slotBefore = g_Plugins.Count;
    // Noted before sigsetjmp and not changed after it: a local that changes between sigsetjmp and
    // the jump would have an undefined value afterwards.
    const uint8_t deviceBefore = g_Plugins.DeviceOffered;
    LoadGuard guard;
    // Has to live in this function, because the jump is valid only while the frame that called
    // sigsetjmp still exists.
    sigjmp_buf jump;
    // The first pass gives 0 and goes on to load; after a fault it gives the signal number. The
    // argument 1 also saves the signal mask, which the jump then restores.
    if (const int sig = sigsetjmp(jump, 1); sig != 0)
    {
        // The library stays mapped (its state is unknown) but is never called again.
        m_Loading = false;
        // The library may have cleared the flag in InitControl before it faulted.
        m_Engine.BuiltInDriver = 1;
        g_Plugins.Slots[slotBefore] = PluginSlot{};
        // Set to the old value, not decremented, since the fault may have come before or after
        // LoadGuarded raised the count.
        g_Plugins.Count = slotBefore;
        g_Plugins.DeviceOffered = deviceBefore;
        RefuseDefective(file, "faulted (signal " + std::to_string(sig) + ") while loading");
        return;
    }
    // Armed only now: until sigsetjmp has filled the buffer there is nothing to jump to.
    t_LoadGuard = &jump;
    LoadGuarded(folder, file);
    t_LoadGuard = nullptr;
}

void PlugInManager::LoadGuarded(const std::string& folder, const std::string& file)
{
    // RTLD_NOW makes an unresolved function fail here, not at some later call. RTLD_LOCAL keeps
    // the libraries' names apart, since they export the same ones.
    void* handle = ::dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed open does not return here. With a null handle every entry below binds to null, so
    // the required-entry test refuses the file and gives the slot back.
    if (!handle)
    {
        const char* why = ::dlerror();
        platform::AppendErrorLog("Plug-in " + file + " could not be loaded: " + (why ? why : "unknown error"));
        sigjmp_buf* guard = t_LoadGuard; // the box runs our code, not the library's
        t_LoadGuard = nullptr;
        platform::MessageBox("Plugin  DLL Defective. Reload.", "", platform::MB_OK);
        t_LoadGuard = guard;
    }

    const int index = g_Plugins.Count;
    PluginSlot& slot = g_Plugins.Slots[index];
    slot = PluginSlot{}; // a reused slot starts empty, its menu range too

    // The entries needed only during loading stay in locals; Config, Reset and Update are also
    // kept as raw pointers for the required-entry test further down.
    auto initControl = Bind<InitControlFn>(handle, "InitControl");
    slot.PostInitControl = Entry(Bind<PostInitControlFn>(handle, "PostInitControl"));
    auto setDoButton = Bind<SetDoButtonFn>(handle, "SetDoButton");
    auto config = Bind<ConfigFn>(handle, "Config");
    auto reset = Bind<ResetFn>(handle, "Reset");
    slot.Config = Entry(config);
    slot.Reset = Entry(reset);
    slot.Notify = Entry(Bind<NotifyFn>(handle, "Notify"));
    slot.StopPlug = Entry(Bind<StopPlugFn>(handle, "StopPlug"));
    slot.JogOn = Entry(Bind<JogOnFn>(handle, "JogOn"));
    slot.DoDwell = Entry(Bind<DoDwellFn>(handle, "DoDwell"));
    slot.JogOff = Entry(Bind<JogOffFn>(handle, "JogOff"));
    auto update = Bind<UpdateFn>(handle, "Update");
    slot.Update = Entry(update);
    slot.Probe = Entry(Bind<ProbeFn>(handle, "Probe"));
    slot.Purge = Entry(Bind<PurgeFn>(handle, "Purge"));
    slot.Home = Entry(Bind<HomeFn>(handle, "Home"));

    // Raised before any menu callback is handed over, because ReserveMenuRange writes to slot
    // Count - 1, which must be this library's.
    ++g_Plugins.Count;

    auto setSetDro = Bind<SetSetDROFn>(handle, "SetSetDRO");
    auto setGetDro = Bind<SetGetDROFn>(handle, "SetGetDRO");
    auto setGetMenuRange = Bind<SetGetMenuRangeFn>(handle, "SetGetMenuRange");
    auto setGetLed = Bind<SetGetLEDFn>(handle, "SetGetLED");
    auto setSetLed = Bind<SetSetLEDFn>(handle, "SetSetLED");
    auto setProName = Bind<SetProNameFn>(handle, "SetProName");
    auto setCode = Bind<SetCodeFn>(handle, "SetCode");

    // Only the library being loaded may reserve ids.
    m_Loading = true;
    // Handed over ahead of InitControl, so a plug-in can reserve its menu ids in either call;
    // afterwards m_Loading is false and requests get -1.
    if (setGetMenuRange) setGetMenuRange(&PlugInManager::ReserveMenuRange);

    // The entries not named here, such as Notify, Home, SetSetLED and SetGetMenuRange, are
    // optional.
    if (!initControl || !setDoButton || !update || !setSetDro || !setGetDro || !reset || !setGetLed ||
        !setProName || !setCode || !config)
    {
        m_Loading = false;
        if (handle) ::dlclose(handle);
        --g_Plugins.Count;
        // Dropped only after dlclose, which can still run the library's own unloading code.
        t_LoadGuard = nullptr; // the box runs our code, not the library's
        RefuseDefective(file, "lacks a required entry");
        return;
    }

    // A plug-in that clears the built-in-driver flag while it starts drives the machine
    // itself: it loads disabled until the operator chooses it.
    m_Engine.BuiltInDriver = 1;
    initControl(&m_Engine.Block, &m_Engine.Setup, &m_Engine, &m_View);
    m_Loading = false;
    if (m_Engine.BuiltInDriver == 0)
    {
        slot.MotionDevice = 1;
        slot.Enabled = 0;
        g_Plugins.DeviceOffered = 1;
    }
    // Set back after every load, so that offering a motion device does not by itself switch the
    // driver.
    m_Engine.BuiltInDriver = 1;

    // These callbacks arrive after InitControl has returned, so a plug-in cannot use them from
    // inside it.
    setDoButton(&PlugInManager::PressButtonCallback);
    setSetDro(&PlugInManager::SetDroCallback);
    setGetDro(&PlugInManager::GetDroCallback);
    setGetLed(&PlugInManager::GetLedCallback);
    if (setSetLed) setSetLed(&PlugInManager::SetLedCallback);
    setCode(&PlugInManager::RunCodeCallback);

    // The plug-in gets its own copy of the profile path, valid for the call.
    std::string path = m_Engine.Profile.Path();
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    const char* name = setProName(copy.data());
    // A null name gives an empty one. Spaces then become hyphens, so "My Plug In" is shown as
    // "My-Plug-In".
    std::string shown = name ? std::string(name, ::strnlen(name, MostDisplayNameBytes)) : std::string();
    std::replace(shown.begin(), shown.end(), ' ', '-');
    slot.DisplayName = shown;

    // Kept in step with the table's slots. If 2 slots were there before this host, its first
    // handle goes to index 2 and the entries before it are null.
    if (int(m_Handles.size()) <= index) m_Handles.resize(index + 1);
    m_Handles[index] = handle;
}

void PlugInManager::ShowPluginDialog()
{
    if (g_Plugins.Count == 0)
    {
        platform::MessageBox(" No Plugins Found!", "PlugIn Control", platform::MB_OK);
        return;
    }
    if (m_Hooks.ShowDialog) m_Hooks.ShowDialog();
}

bool PlugInManager::RouteMenuCommand(int id)
{
    if (id < CV_PLUGIN_FIRST_MENU_ID || id >= CV_PLUGIN_MENU_ID_END) return false;
    bool routed = false;
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
    {
        PluginSlot& slot = g_Plugins.Slots[i];
        // MenuEnd is exclusive: a range of 3 ids from n holds n, n + 1 and n + 2.
        if (id >= slot.MenuFirst && id < slot.MenuEnd && slot.Notify)
        {
            slot.Notify(id);
            routed = true;
        }
    }
    return routed;
}

int PlugInManager::ReserveMenuRange(short count)
{
    // Reservations are taken while a library loads, for that library only.
    if (!g_PlugInHost || !g_PlugInHost->m_Loading || g_Plugins.Count <= 0) return -1;
    // A range may end exactly at CV_PLUGIN_MENU_ID_END, as that id is itself excluded. A count of
    // 0 is granted and gives an empty range.
    if (count < 0 || g_Plugins.NextMenuId + count > CV_PLUGIN_MENU_ID_END) return -1;
    PluginSlot& slot = g_Plugins.Slots[g_Plugins.Count - 1];
    const int first = g_Plugins.NextMenuId;
    slot.MenuFirst = first;
    slot.MenuEnd = first + count;
    // With n as the next id, a count of 5 returns n, the slot holds n to n + 4, and the next
    // request starts at n + 5.
    g_Plugins.NextMenuId += count;
    return first;
}

void PlugInManager::PressButtonCallback(short code)
{
    OnUi([code] {
        // Tested inside the work, since the host can be gone by the time the user-interface thread
        // gets to it.
        if (!g_PlugInHost) return;
        // The lines the code runs are the plug-in's, from outside the program's run.
        const MotionEngine::HandedLines plugIn(MotionEngine::LineGiver::PlugIn);
        if (g_PlugInHost->m_Hooks.PressButton)
            g_PlugInHost->m_Hooks.PressButton(code);
        else
            platform::AppendErrorLog("Plug-in button " + std::to_string(code) + ": no button runner");
    });
}

void PlugInManager::SetDroCallback(short number, double value)
{
    OnUi([=] {
        // Note the order: the engine takes the value first and the number second, the reverse of
        // the plug-in's call.
        if (MotionEngine* e = Engine()) e->DROs.SetDROValue(value, number);
    });
}

double PlugInManager::GetDroCallback(short number)
{
    double value = 0.0;
    OnUi([&] {
        if (MotionEngine* e = Engine()) value = e->DROs.GetDROValue(number);
    });
    return value;
}

unsigned char PlugInManager::GetLedCallback(short code)
{
    unsigned char on = 0;
    OnUi([&] {
        if (!g_PlugInHost) return;
        // With a hook, it answers every code. Without one only 1000 to 1254 are known, at index 0
        // to 254, and any other code answers 0.
        if (g_PlugInHost->m_Hooks.GetLed)
            on = g_PlugInHost->m_Hooks.GetLed(code) ? 1 : 0;
        else if (code >= 1000 && code <= 1254)
            on = g_PlugInHost->m_Engine.UserLeds[code - 1000] ? 1 : 0; // the user LEDs the plug-in may set
    });
    return on;
}

void PlugInManager::SetLedCallback(short code, unsigned char on)
{
    // Only the user LEDs 1000-1254 are the plug-in's to set.
    if (code < 1000 || code > 1254) return;
    OnUi([=] {
        // Only exactly 1 lights the LED; any other value, 255 included, turns it off.
        if (MotionEngine* e = Engine()) e->UserLeds[code - 1000] = on == 1;
    });
}

void PlugInManager::RunCodeCallback(const char* text)
{
    if (!text) return;
    // The text is the plug-in's: read during the call only.
    const std::string code(text, ::strnlen(text, 65536));
    OnUi([&code] {
        MotionEngine* e = Engine();
        if (!e) return;
        DriverBlock& b = e->Block;

        // The commands are looked for anywhere in the text and in this order, so one that holds
        // LOAD: is never taken for a jog. What follows the 5 characters is the file name, spaces
        // included.
        if (const size_t at = code.find("LOAD:"); at != std::string::npos)
        {
            e->LoadFile(code.substr(at + 5));
            return;
        }
        if (code.find("DOJOG") != std::string::npos)
        {
            // The text counts as handled all the same and is not passed on as G-code.
            if (e->BuiltInDriver) return;
            // Null unless a device was offered and a valid slot is chosen; then no axis is started
            // and the axes' GeneratorActive flags stay as they are.
            PluginSlot* device = g_Plugins.DeviceOffered && g_Plugins.DeviceIndex >= 0 &&
                                         g_Plugins.DeviceIndex < g_Plugins.Count
                                     ? &g_Plugins.Slots[g_Plugins.DeviceIndex]
                                     : nullptr;
            for (int axis = 0; axis < 6; ++axis)
            {
                DriverAxis& a = b.Axes[axis];
                if (!a.GeneratorActive || !device || !device->JogOn) continue;
                const double steps = e->StepsPerUnit[axis];
                // Written as a negation so that NaN is caught along with 0 and negative values,
                // before the division. The remaining axes still get their turn.
                if (!(steps > 0))
                {
                    e->LogError("Shuttle jog of axis " + std::to_string(axis) +
                                " not started: the axis has no steps per unit");
                    continue;
                }
                // With 1000 steps per unit and a TargetVelocity of 4096000 this gives 4096000 /
                // 2048000 = 2, and the status line shows 120.0000 Units/Min.
                const double speed = double(a.TargetVelocity) / (steps * 2048.0);
                device->JogOn(int16_t(axis), int16_t(int32_t(a.Direction)), speed);
                // Cleared once the device has the jog, so the next DOJOG does not start the same
                // axis again.
                a.GeneratorActive = 0;
                e->SetStatus("Shuttle Jog at " + platform::FormatFixed(speed * 60.0, 4) + " Units/Min");
            }
            return;
        }
        if (code.find("ENDJOG") != std::string::npos)
        {
            if (e->BuiltInDriver) return;
            for (int axis = 0; axis < 6; ++axis)
            {
                if (!b.Axes[axis].StopRequest) continue;
                // Taken back before the stop is passed on, so each request stops its axis once.
                b.Axes[axis].StopRequest = 0;
                e->JogOff(axis);
            }
            return;
        }
        // One G-code line: into the teach file while one records, else run.
        const MotionEngine::HandedLines plugIn(MotionEngine::LineGiver::PlugIn);
        e->IssuePlugInLine(code, b.CurrentLine);
    });
}
