// Probe's library on its own, called through its exports with records of the test's
// own: the exported names, the menu on a host with no ids left, the settings written
// back to the profile as xmllint reads them, and a point capture writing into the lent
// setup record.

#include "platform/core/PlugInInterface.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const std::string Built = std::string(CORVANE_PROGRAM_DIR) + "/PlugIns/Probe.so";

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// What the library did through the host functions of its records.
struct Seen
{
    std::vector<std::string> Boxes, Status, Popups, Lines;
    int Reserve = 6000;
};
Seen* g_Seen = nullptr;

int HostBox(const char* text, const char*, unsigned)
{
    g_Seen->Boxes.push_back(text);
    return CV_ID_OK;
}
void HostStatus(const char* text)
{
    g_Seen->Status.push_back(text);
}
int Append(const char* text, const char* const*, int, int)
{
    g_Seen->Popups.push_back(text);
    return 0;
}
int Find(const char*)
{
    return g_Seen->Popups.empty() ? -1 : 0;
}
int HostReserve(short)
{
    return g_Seen->Reserve;
}
void Code(const char* line)
{
    g_Seen->Lines.push_back(line);
}

// A fresh copy of Probe (its own globals) loaded over zeroed records.
struct Loaded : Seen
{
    fs::path dir;
    void* handle = nullptr;
    std::vector<unsigned char> block = std::vector<unsigned char>(CV_DRIVERBLOCK_SIZE);
    std::vector<unsigned char> setup = std::vector<unsigned char>(CV_SETUP_SIZE);
    PlugInEngineRecord engine;
    PlugInViewRecord view;
    std::string profile;
    std::string name;

    explicit Loaded(int reserve, const std::string& profileText, const std::string& tag)
    {
        g_Seen = this;
        Reserve = reserve;
        dir = fs::temp_directory_path() / ("probe-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(Built, dir / "Probe.so");
        profile = (dir / "Vexa3Mill.xml").string();
        std::ofstream(profile) << profileText;
        engine.HostMessageBox = &HostBox;
        engine.HostSetStatus = &HostStatus;
        view.AppendPopup = &Append;
        view.FindPopup = &Find;
        // Kept mapped to the end, as the program keeps its plug-ins: what the library's
        // statics hold stays reachable for the leak checker.
        handle = ::dlopen((dir / "Probe.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        // As the host binds it: the range first, then InitControl, the callbacks, the name.
        Fn<SetGetMenuRangeFn>("SetGetMenuRange")(&HostReserve);
        Fn<InitControlFn>("InitControl")(reinterpret_cast<DriverBlock*>(block.data()),
                                         reinterpret_cast<InterpSetup*>(setup.data()), &engine, &view);
        Fn<SetCodeFn>("SetCode")(&Code);
        std::vector<char> copy(profile.begin(), profile.end());
        copy.push_back('\0');
        name = Fn<SetProNameFn>("SetProName")(copy.data());
    }
    ~Loaded()
    {
        if (handle) ::dlclose(handle);
        fs::remove_all(dir);
        g_Seen = nullptr;
    }
    template <typename T> T Fn(const char* symbol)
    {
        auto fn = reinterpret_cast<T>(handle ? ::dlsym(handle, symbol) : nullptr);
        EXPECT_NE(fn, nullptr) << symbol;
        return fn;
    }
    std::string XPath(const std::string& expr) const
    {
        std::string out = Shell("xmllint --xpath '" + expr + "' '" + profile + "'");
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

} // namespace

TEST(ProbeLibrary, ExportsExactlyTheTwentyOneEntries)
{
    const std::string out = Shell("nm -D --defined-only '" + Built + "'");
    std::set<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string address, type, name;
        words >> address >> type >> name;
        if (!name.empty()) names.insert(name);
    }
    const std::set<std::string> expected{"InitControl", "PostInitControl", "SetDoButton", "Config",    "Reset",
                                         "Notify",      "StopPlug",        "JogOn",       "DoDwell",   "JogOff",
                                         "Update",      "Probe",           "Purge",       "Home",      "SetSetDRO",
                                         "SetGetDRO",   "SetGetMenuRange", "SetGetLED",   "SetSetLED", "SetProName",
                                         "SetCode"};
    EXPECT_EQ(names, expected) << out;
}

TEST(ProbeLibrary, DisplayNameIsTheFileNameBannerCreditAndVersion)
{
    Loaded p(6000, "<profile/>", "name");
    EXPECT_EQ(p.name, "Probe 3d Digitising by the Corvane developers Version 2.00.046");
}

// A host with no ids left: the box, no menu, the start values kept and written, and
// menu-looking Notify codes never taken as commands.
TEST(ProbeLibrary, NoMenuIdsLeft)
{
    Loaded p(-1, "<profile><Probe3d><Length>4</Length></Probe3d></profile>", "noids");
    p.Fn<PostInitControlFn>("PostInitControl")();
    EXPECT_EQ(p.Boxes, std::vector<std::string>{" Error in Adding Menus "});
    EXPECT_TRUE(p.Popups.empty());
    for (int code : {-2, 0, 3, 5, 7, 8, 6000, 6003, 6009})
        p.Fn<NotifyFn>("Notify")(code);
    EXPECT_EQ(p.Boxes.size(), 1u) << "no command ran";
    EXPECT_TRUE(p.Lines.empty());
    EXPECT_TRUE(p.Status.empty());
    p.Fn<StopPlugFn>("StopPlug")();
    EXPECT_EQ(p.XPath("string(/profile/Probe3d/Length)"), "10.") << "the start value, not the profile's";
    EXPECT_EQ(p.XPath("string(/profile/Probe3d/ProbeDepth)"), "-1.");
    EXPECT_EQ(p.XPath("string(/profile/Probe3d/Clearance)"), "0.1");
    EXPECT_EQ(p.XPath("string(/profile/Probe3d/FeedRate)"), "60.");
}

// An empty section gives the defaults; values that are no numbers, or that the machine cannot
// use, fall back to them aloud;
// StopPlug writes the nine keys in order, in the profile's number style.
TEST(ProbeLibrary, SettingsReadAndWrittenBack)
{
    struct Case
    {
        std::string Profile;
        std::array<const char*, 9> Written;
        std::string Status; // what the start says of values it did not take
        double Steps = 0;   // steps per unit of X, Y and Z; 0 not filled
    };
    const Case cases[] = {
        {"<profile/>", {"10.", "10.", "1.", "1.", "0.", "0.", "0.5", "10.", "0."}},
        {"<profile><Probe3d><Length>10</Length><Width>abc</Width><XGrid>0.25</XGrid><YGrid>2.5</YGrid>"
         "<ProbeDia>0.125</ProbeDia><ProbeDepth>-3</ProbeDepth><Clearance>.05</Clearance>"
         "<FeedRate>12000</FeedRate><ProbeStuck>1e-5</ProbeStuck></Probe3d></profile>",
         {"10.", "10.", "0.25", "2.5", "0.125", "-3.", "5.e-002", "1.2e+004", "1.e-005"},
         "Probe settings the machine cannot use, defaults used: Width"},
        // Written by an earlier version, which took any number: what no machine of 800 steps a
        // unit can use reads as the default. A grid of one step (1/800) is taken.
        {"<profile><Probe3d><Length>1e300</Length><Width>-1e300</Width><XGrid>1e-300</XGrid>"
         "<YGrid>0.00125</YGrid><ProbeDia>nan</ProbeDia><ProbeDepth>5</ProbeDepth><Clearance>0.0005</"
         "Clearance>"
         "<FeedRate>1e300</FeedRate><ProbeStuck>3</ProbeStuck></Probe3d></profile>",
         {"10.", "10.", "1.", "1.25e-003", "0.", "0.", "0.5", "10.", "3."},
         "Probe settings the machine cannot use, defaults used: Length, Width, XGrid, ProbeDia, ProbeDepth, "
         "Clearance, FeedRate",
         800},
    };
    const char* keys[] = {"Length", "Width", "XGrid", "YGrid", "ProbeDia", "ProbeDepth", "Clearance", "FeedRate",
                          "ProbeStuck"};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Profile);
        Loaded p(6000, c.Profile, "settings" + std::to_string(n++));
        for (int a = 0; a < 3; ++a)
            p.engine.StepsPerUnit[a] = c.Steps;
        p.Fn<PostInitControlFn>("PostInitControl")();
        EXPECT_EQ(p.Status,
                  c.Status.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Status});
        EXPECT_EQ(p.Popups, std::vector<std::string>{"&3d Probing"});
        p.Fn<StopPlugFn>("StopPlug")();
        for (int k = 0; k < 9; ++k)
        {
            EXPECT_EQ(p.XPath("name(/profile/Probe3d/*[" + std::to_string(k + 1) + "])"), keys[k]);
            EXPECT_EQ(p.XPath(std::string("string(/profile/Probe3d/") + keys[k] + ")"), c.Written[k]) << keys[k];
        }
        EXPECT_EQ(p.XPath("count(/profile/Probe3d/*)"), "9");
    }
}

// A point capture, once the probe trips, writes every axis back into the setup record:
// from the latch where one was taken, else from the machine position, less the axis's
// offset. A, B and C sit in groups of their own, apart from X, Y and Z.
TEST(ProbeLibrary, APointCaptureWritesEveryAxisBack)
{
    Loaded p(6000, "<profile/>", "capture");
    p.Fn<PostInitControlFn>("PostInitControl")();
    auto put = [](std::vector<unsigned char>& record, size_t offset, auto value)
    { std::memcpy(record.data() + offset, &value, sizeof value); };
    auto axis = [](int a, size_t field) { return CV_DB_AXES + size_t(a) * CV_DB_AXIS_SIZE + field; };
    const size_t probe = CV_DB_INPUTS + CV_DB_INPUT_PROBE * CV_DB_INPUT_SIZE;
    const size_t pos[6] = {CV_SETUP_POS_X, CV_SETUP_POS_X + 8, CV_SETUP_POS_X + 16,
                           CV_SETUP_POS_A, CV_SETUP_POS_A + 24, CV_SETUP_POS_A + 48};
    const size_t shift[6] = {CV_SETUP_SHIFT_X, CV_SETUP_SHIFT_X + 8, CV_SETUP_SHIFT_X + 16,
                             CV_SETUP_SHIFT_A, CV_SETUP_SHIFT_A + 24, CV_SETUP_SHIFT_A + 48};
    const double steps[6] = {800, 800, 800, 50, 1000, 1000};
    const double machine[6] = {1.5, -2, 3, 4, 7, 9};
    const double offsets[6] = {0.25, 0, -1, 2.5, 1, -1};
    for (int a = 0; a < 6; ++a)
    {
        p.engine.StepsPerUnit[a] = steps[a];
        p.engine.MachinePosition[a] = machine[a];
        put(p.setup, shift[a], offsets[a]);
        put(p.setup, pos[a], 99.0);
    }
    p.block[probe + CV_DB_INPUT_ACTIVE] = 1;
    p.Fn<NotifyFn>("Notify")(6003);
    ASSERT_EQ(p.Status.back(), "Jog Probe Active->Jog till probe finds Point #1");

    // Tripped: X, A and C latched (C in the negative), Y and B without a latch.
    const int32_t latches[6] = {800, -9999, 2400, 100, -9999, -500};
    for (int a = 0; a < 6; ++a)
        put(p.block, axis(a, CV_DB_AXIS_PROBE_LATCH), latches[a]);
    p.block[probe + CV_DB_INPUT_STATE] = 1;
    p.Fn<UpdateFn>("Update")();
    EXPECT_EQ(p.Status.back(), "Point #1 Recorded");
    const double expected[6] = {1 - 0.25, -2 - 0, 3 + 1, 2 - 2.5, 7 - 1, -0.5 + 1};
    for (int a = 0; a < 6; ++a)
    {
        double v = 0;
        std::memcpy(&v, p.setup.data() + pos[a], sizeof v);
        EXPECT_DOUBLE_EQ(v, expected[a]) << "axis " << a;
    }
}
