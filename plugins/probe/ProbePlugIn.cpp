// Probe: the probing and digitising plug-in. The host loads it from "PlugIns",
// lends it its records and callbacks, calls Update every tick and routes the
// "&3d Probing" menu's commands to Notify. Its settings live in section "Probe3d"
// of the profile, read and written through its own copy of the profile store.

#include "MenuHandler.h"
#include "ProbeDialogs.h"
#include "ScanLimits.h"

#include "engine/XmlProfile.h"
#include "platform/core/NumberText.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <memory>
#include <string>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

using probe::MenuHandler;
using probe::ProbeSettings;
using probe::ScanField;

probe::ProbeHost g_Host;
std::string g_ProfilePath;
std::string g_DisplayName;
std::unique_ptr<probe::QtProbeDialogs> g_Dialogs;
std::unique_ptr<MenuHandler> g_Menu;
bool g_InUpdate = false;

// The settings and their keys, in the order they are written.
struct Key
{
    const char* Name;
    const char* Default;
    double ProbeSettings::*Field;
    ScanField Kind; // whose limits it keeps to
};
constexpr Key Keys[] = {{"Length", "10.0", &ProbeSettings::Length, ScanField::Length},
                        {"Width", "10.0", &ProbeSettings::Width, ScanField::Width},
                        {"XGrid", "1.0", &ProbeSettings::XGrid, ScanField::Grid},
                        {"YGrid", "1.0", &ProbeSettings::YGrid, ScanField::Grid},
                        {"ProbeDia", "0.0", &ProbeSettings::ProbeDia, ScanField::BallDiameter},
                        {"ProbeDepth", "0.0", &ProbeSettings::ProbeDepth, ScanField::Depth},
                        {"Clearance", ".5", &ProbeSettings::Clearance, ScanField::Clearance},
                        {"FeedRate", "10.0", &ProbeSettings::FeedRate, ScanField::Feed},
                        {"ProbeStuck", "0.0", &ProbeSettings::ProbeStuck, ScanField::StuckHeight}};
constexpr const char* Section = "Probe3d";

// The profile store of one call: opened on the host's profile file, written back
// whole when it goes.
// No store without a profile path (the host always gives one).
std::unique_ptr<XmlProfile> OpenProfile()
{
    return g_ProfilePath.empty() ? nullptr : std::make_unique<XmlProfile>(g_ProfilePath);
}

// The file may have been written by an earlier version, or by hand: a value the machine
// cannot use (not a number, 1e300, a grid finer than a step) reads as its default, aloud.
// The defaults themselves are always taken (a depth of 0 waits for the operator's).
void ReadSettings(XmlProfile& p, ProbeSettings& s)
{
    const probe::ScanMachine machine = probe::ScanMachineOf(g_Host);
    std::string bad;
    for (const Key& k : Keys)
    {
        double v = 0, def = 0;
        platform::ParseDouble(k.Default, def);
        const std::string text = p.GetString(Section, k.Name, k.Default);
        if (!probe::TakeScanNumber(text, probe::ScanFieldLimit(machine, k.Kind, s), v) &&
            !(platform::ParseDouble(text, v) && v == def))
        {
            v = def;
            bad += bad.empty() ? k.Name : std::string(", ") + k.Name;
        }
        s.*k.Field = v;
    }
    if (!bad.empty()) g_Host.Status("Probe settings the machine cannot use, defaults used: " + bad);
}

// Probe's own number style: fixed notation for 0.1 <= |v| < 10000, else one digit,
// the point, the rest and a signed three-digit exponent; zeros at the end of the
// fraction dropped, the point always kept ("10.", "0.5", "5.e-002"). Of those texts
// the one with the fewest digits that reads back to the same value.
std::string SettingText(double v)
{
    if (!std::isfinite(v) || v == 0.0) return "0.";
    auto trim = [](std::string m)
    {
        if (m.find('.') == std::string::npos) return m + ".";
        while (m.back() == '0')
            m.pop_back();
        return m;
    };
    const double a = std::abs(v);
    std::string text;
    for (int digits = 1; digits <= 17; ++digits)
    {
        char buf[64];
        if (a >= 0.1 && a < 10000.0)
        {
            const int decimals = std::max(0, digits - 1 - int(std::floor(std::log10(a))));
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
            text = trim(std::string(buf, r.ptr));
        }
        else
        {
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits - 1);
            const std::string s(buf, r.ptr);
            const size_t e = s.find('e');
            const int exponent = std::atoi(s.c_str() + e + 1);
            char tail[16];
            std::snprintf(tail, sizeof tail, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
            text = trim(s.substr(0, e)) + tail;
        }
        double back = 0;
        if (platform::ParseDouble(text, back) && back == v) break;
    }
    return text;
}

void WriteSettings(XmlProfile& p, const ProbeSettings& s)
{
    for (const Key& k : Keys)
        p.WriteString(Section, k.Name, SettingText(s.*k.Field));
}

// The library's file name without folder and extension.
std::string LibraryName()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryName), &info) == 0 || !info.dli_fname) return "Probe";
    std::string name = info.dli_fname;
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (const size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(0, dot);
    return name.empty() ? "Probe" : name;
}

} // namespace

PROBE_EXPORT unsigned char InitControl(DriverBlock* block, InterpSetup* setup, PlugInEngineRecord* engine,
                                       PlugInViewRecord* view)
{
    g_Host.Block = block;
    g_Host.Setup = setup;
    g_Host.Engine = engine;
    g_Host.View = view;
    g_InUpdate = false;
    g_Dialogs = std::make_unique<probe::QtProbeDialogs>(g_Host);
    g_Menu = std::make_unique<MenuHandler>(g_Host, *g_Dialogs);
    g_Menu->FirstId = g_Host.MenuRange ? g_Host.MenuRange(MenuHandler::ReservedIds) : -1;
    return 1;
}

PROBE_EXPORT void SetDoButton(PressButtonCallbackFn fn)
{
    g_Host.Button = fn;
}
PROBE_EXPORT void SetSetDRO(SetDroCallbackFn fn)
{
    g_Host.SetDro = fn;
}
PROBE_EXPORT void SetGetDRO(GetDroCallbackFn fn)
{
    g_Host.GetDro = fn;
}
PROBE_EXPORT void SetGetLED(GetLedCallbackFn fn)
{
    g_Host.GetLed = fn;
}
PROBE_EXPORT void SetSetLED(SetLedCallbackFn fn)
{
    g_Host.SetLed = fn;
}
PROBE_EXPORT void SetCode(RunCodeCallbackFn fn)
{
    g_Host.Code = fn;
}
PROBE_EXPORT void SetGetMenuRange(ReserveMenuRangeFn fn)
{
    g_Host.MenuRange = fn;
}

PROBE_EXPORT const char* SetProName(const char* path)
{
    g_ProfilePath = path ? path : "";
    OpenProfile().reset();
    g_DisplayName = LibraryName() + " 3d Digitising by the Corvane developers Version 2.00.046";
    return g_DisplayName.c_str();
}

PROBE_EXPORT void PostInitControl()
{
    auto profile = OpenProfile();
    if (g_Menu && g_Menu->BuildMenu() && profile) ReadSettings(*profile, g_Menu->Settings);
}

PROBE_EXPORT void Config()
{
    auto profile = OpenProfile();
    if (g_Dialogs) g_Dialogs->MainConfig();
}

PROBE_EXPORT void StopPlug()
{
    auto profile = OpenProfile();
    if (g_Menu && profile) WriteSettings(*profile, g_Menu->Settings);
    g_Menu.reset();
}

PROBE_EXPORT void Notify(int code)
{
    if (!g_Menu) return;
    if (code == -1)
    {
        g_Menu->Cancel();
        return;
    }
    // Feed Hold and Cycle Start, while a sequence has taken them over.
    if (code == 8 || code == 9)
    {
        code == 8 ? g_Menu->Hold() : g_Menu->Resume();
        return;
    }
    // Only the menu's own ids are commands; the host's other notices are not.
    const int first = g_Menu->FirstId;
    if (first < 0 || code < first || code >= first + MenuHandler::ReservedIds) return;
    g_Menu->OnCommand(code);
}

PROBE_EXPORT void Update()
{
    // A box of the sequence keeps the host's timer ticking: those ticks return here.
    if (g_InUpdate || !g_Menu) return;
    g_InUpdate = true;
    g_Menu->Step();
    g_InUpdate = false;
}

// Probe is not a motion device: these do nothing.
PROBE_EXPORT void Reset() {}
PROBE_EXPORT void JogOn(short, short, double) {}
PROBE_EXPORT void JogOff(short) {}
PROBE_EXPORT void DoDwell(double) {}
PROBE_EXPORT void Purge(short) {}
PROBE_EXPORT void Probe() {}
PROBE_EXPORT void Home(short) {}
