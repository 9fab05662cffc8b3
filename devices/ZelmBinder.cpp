/*
 * Loads the Modbus library at run time and hands out a table of its function pointers. Both public
 * queries go through the same once flag, so whichever comes first runs the binding and the other
 * finds it done. Binding ends in one of two states: a filled table with the bound flag set, or a
 * failure text with the table left null.
 */
#include "devices/ZelmBinder.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"

#include <dlfcn.h>
#include <filesystem>

// Follows the /proc/self/exe link, so the answer does not depend on where the program was started;
// only when the link cannot be read does the working folder stand in.
std::string ProgramFileFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? platform::WorkingFolder() : exe.parent_path().string();
}

ZelmBinder::ZelmBinder(std::string folder) : m_Folder(std::move(folder)) {}

ZelmBinder::ZelmBinder(const ZelmFunctions& bound) : m_Bound(true), m_Functions(bound)
{
    // Spends the once flag on an empty call, so that a later query cannot run Bind and replace the
    // caller's table.
    std::call_once(m_Once, [] {});
}

ZelmBinder& ZelmBinder::Instance()
{
    static ZelmBinder binder(ProgramFileFolder());
    return binder;
}

const ZelmFunctions* ZelmBinder::Functions()
{
    // Threads that arrive during binding wait here, which is why the members can then be read
    // without a lock.
    std::call_once(m_Once, [this] { Bind(); });
    return m_Bound ? &m_Functions : nullptr;
}

std::string ZelmBinder::Failure()
{
    // Binds too, so an empty text means success and not merely that nobody has tried yet.
    std::call_once(m_Once, [this] { Bind(); });
    return m_Failure;
}

namespace
{

// Finds the function of one ordinal under its one exported name. The first that is missing
// names itself in failure; the rest are not looked for.
template <typename Fn> bool Take(void* library, int ordinal, Fn& slot, std::string& failure)
{
    const char* name = ZelmExportNameOf(ordinal);
    void* entry = name != nullptr ? dlsym(library, name) : nullptr;
    if (entry == nullptr)
    {
        failure = "has no function " + std::string(name != nullptr ? name : "?") + " (ordinal " +
                  std::to_string(ordinal) + ")";
        return false;
    }
    // The compiler cannot check that the ordinal belongs to this slot; a wrong pairing would show
    // only when the function is called.
    slot = reinterpret_cast<Fn>(entry);
    return true;
}

} // namespace

void ZelmBinder::Bind()
{
    const std::string path = platform::JoinPath(m_Folder, LibraryName);
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later Modbus
    // call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* why = dlerror();
        m_Failure = "Modbus is off: the Modbus library " + path + " could not be loaded" +
                    (why != nullptr ? std::string(" (") + why + ")" : std::string()) + ".";
        platform::AppendErrorLog(m_Failure);
        return;
    }
    // Filled aside: if ordinal 6 is missing, 4 and 5 are already set here, but m_Functions stays
    // untouched.
    ZelmFunctions f{};
    std::string missing;
    const bool all =
        Take(library, 4, f.SetPortOpen, missing) && Take(library, 5, f.GetPortOpen, missing) &&
        Take(library, 6, f.SetCommPort, missing) && Take(library, 7, f.GetCommPort, missing) &&
        Take(library, 8, f.SetBaudRate, missing) && Take(library, 9, f.GetBaudRate, missing) &&
        Take(library, 10, f.SetParity, missing) && Take(library, 11, f.GetParity, missing) &&
        Take(library, 14, f.SetRTSControl, missing) && Take(library, 16, f.SetDataBits, missing) &&
        Take(library, 17, f.GetDataBits, missing) && Take(library, 18, f.SetStopBits, missing) &&
        Take(library, 19, f.GetStopBits, missing) && Take(library, 20, f.SetRcvTimeout, missing) &&
        Take(library, 26, f.MbReadHoldingRegs, missing) && Take(library, 27, f.MbReadInputRegs, missing) &&
        Take(library, 28, f.MbPresetSingleReg, missing) &&
        Take(library, 29, f.MbPresetMultipleRegs, missing) &&
        Take(library, 30, f.MbReadCoilStatus, missing) && Take(library, 31, f.MbReadInputStatus, missing) &&
        Take(library, 32, f.MbForceSingleCoil, missing) &&
        Take(library, 33, f.MbForceMultipleCoils, missing) && Take(library, 34, f.MbReportSlaveID, missing);
    if (!all)
    {
        dlclose(library);
        m_Failure = "Modbus is off: the Modbus library " + path + " " + missing + ".";
        platform::AppendErrorLog(m_Failure);
        return;
    }
    // These four may be null without failing the binding, so callers must test each before calling
    // it.
    f.EndWaits = reinterpret_cast<decltype(f.EndWaits)>(dlsym(library, "ZelmEndWaits"));
    f.PortLost = reinterpret_cast<decltype(f.PortLost)>(dlsym(library, "ZelmPortLost"));
    f.OpenError = reinterpret_cast<decltype(f.OpenError)>(dlsym(library, "ZelmOpenError"));
    f.LateReply = reinterpret_cast<decltype(f.LateReply)>(dlsym(library, "ZelmLateReply"));
    // The library stays loaded until the process ends: threads that used it keep their
    // port state in it until they end.
    m_Functions = f;
    m_Bound = true;
}
