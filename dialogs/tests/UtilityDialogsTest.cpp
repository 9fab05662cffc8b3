// The motion-device choice, the normal-conditions monitor, the configuration check,
// the torch voltages and the maintenance counters, on a real engine.

#include "FolderMachine.h"

#include "dialogs/ConfCheck.h"
#include "dialogs/Maintenance.h"
#include "dialogs/TakeOver.h"
#include "dialogs/TorchVoltage.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"

#include <QCheckBox>
#include <QPointer>
#include <QRadioButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace config_test;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::string text;
    // The result of the read is not passed on: callers compare the whole text byte for byte,
    // carriage returns included, so a file that was not written shows up as a mismatch there.
    platform::ReadFileWhole(path, text);
    return text;
}

} // namespace

// -- the motion-device choice -------------------------------------------------------------

struct PluginRecorder
{
    // One count per plug-in slot, in load order. The array bounds Load to six names, and a second
    // Load does not clear the counts.
    int postInits[6] = {};
    // Plug-ins in load order; the names starting "Dev" offer themselves as motion devices.
    void Load(std::initializer_list<const char*> names)
    {
        // Starts the global table again, so a second Load replaces the first list. DeviceIndex -1
        // stands for no device in charge.
        g_Plugins.Count = 0;
        g_Plugins.DeviceIndex = -1;
        for (const char* name : names)
        {
            const int i = g_Plugins.Count++;
            PluginSlot& s = g_Plugins.Slots[i];
            // A fresh slot drops what an earlier Load or an activation left in it, such as the
            // Enabled flag that the OK test looks at.
            s = PluginSlot{};
            s.DisplayName = name;
            // With a start position of 0, rfind can match only at the beginning, so this is a
            // prefix test: "DevOne" gives 1, "Other" gives 0.
            s.MotionDevice = std::string(name).rfind("Dev", 0) == 0 ? 1 : 0;
            // The index is captured by value so that each slot counts under its own number. The
            // recorder is captured by pointer and has to outlive any engine start that calls the
            // slot.
            s.PostInitControl = [this, i] { ++postInits[i]; };
        }
    }
};

// Choice 0 is the built-in printer port and 1 to 4 are the device plug-ins in load order, on the
// radio buttons "1232" to "1236". Plug-ins that are no devices are passed over, so DevTwo, third
// in the plug-in table, gets caption 2.
TEST(TakeOverDialog, ShowsTheStoredChoiceAndOffersOnlyLoadedDevices)
{
    FolderMachine m;
    PluginRecorder plugins;
    plugins.Load({"DevOne", "Other", "DevTwo"});
    m.P().WriteString("Control", "Device", "Printer");
    m.P().WriteInt("Control", "Default", 0);
    {
        config::TakeOver d(m.E());
        EXPECT_EQ(d.Choice(), 0);
        EXPECT_FALSE(Control<QCheckBox>(d, "1222")->isChecked());
        EXPECT_EQ(d.SlotCaption(0), "Normal Printer port Operation.");
        EXPECT_EQ(d.SlotCaption(1), "DevOne");
        EXPECT_EQ(d.SlotCaption(2), "DevTwo");
        EXPECT_EQ(d.SlotCaption(3), "没有驱动");
        EXPECT_FALSE(Control<QRadioButton>(d, "1235")->isEnabled()) << "an empty slot is choosable";
        EXPECT_FALSE(Control<QRadioButton>(d, "1236")->isEnabled());
    }
    // A stored default whose plug-in is gone: the box stays ticked.
    m.P().WriteString("Control", "Device", "Gone");
    // The two keys are read independently: an unknown device name falls back to choice 0, while
    // the tick follows the stored Default alone.
    m.P().WriteInt("Control", "Default", 1);
    {
        config::TakeOver d(m.E());
        EXPECT_EQ(d.Choice(), 0);
        EXPECT_TRUE(Control<QCheckBox>(d, "1222")->isChecked());
    }
    // Five device plug-ins: the first four get a slot.
    plugins.Load({"Dev1", "Dev2", "Dev3", "Dev4", "Dev5"});
    // Dev4 is the fourth device and so takes the last radio button. Dev5 would need a fifth, so
    // none of the captions 0 to 4 may show it.
    m.P().WriteString("Control", "Device", "Dev4");
    {
        config::TakeOver d(m.E());
        EXPECT_EQ(d.Choice(), 4);
        EXPECT_EQ(d.SlotCaption(4), "Dev4");
        for (int i = 0; i <= 4; ++i)
            EXPECT_NE(d.SlotCaption(i), "Dev5");
    }
}

TEST(TakeOverDialog, OkStoresActivatesAndStartsEscStartsNothing)
{
    FolderMachine m;
    PluginRecorder plugins;
    // "Other" takes plug-in slot 0, so DevA is slot 1 and DevB slot 2. Because the built-in driver
    // holds choice 0, the dialog's choice numbers happen to equal the slot numbers here; with
    // another load order they would differ.
    plugins.Load({"Other", "DevA", "DevB"});
    // The engine's start ends by naming the profile its last user.
    m.P().WriteString("Preferences", "LastUser", "nobody");
    m.P().WriteInt("Control", "Default", 1);
    m.P().WriteString("Control", "Device", "None");

    {
        config::TakeOver d(m.E());
        ShowActive(d);
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(m.P().GetString("Control", "Device", ""), "None");
    EXPECT_EQ(plugins.postInits[1] + plugins.postInits[2], 0);
    // LastUser serves as the trace of a start: a start overwrites it with the profile's name,
    // "Mill", so "nobody" still standing means that none took place.
    EXPECT_EQ(m.P().GetString("Preferences", "LastUser", ""), "nobody") << "Esc started the engine";

    // Set to 1 beforehand so that the 0 expected after choosing a plug-in is a change made by OK
    // and not a value left over.
    m.E().BuiltInDriver = 1;
    {
        config::TakeOver d(m.E());
        ShowActive(d);
        Control<QRadioButton>(d, "1234")->click(); // slot 2: DevB
        Control<QCheckBox>(d, "1222")->setChecked(false);
        Click(d, "1221");
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(m.P().GetString("Control", "Device", ""), "DevB");
    // Default was stored as 1 above and the box was cleared before OK. The key keeps its 1, so
    // clearing the box does not write a 0.
    EXPECT_EQ(m.P().GetInt("Control", "Default", 0), 1) << "a cleared box wrote the default away";
    EXPECT_EQ(plugins.postInits[2], 1);
    EXPECT_EQ(plugins.postInits[1], 0);
    EXPECT_EQ(g_Plugins.Slots[2].Enabled, 1);
    EXPECT_EQ(g_Plugins.DeviceIndex, 2);
    EXPECT_EQ(m.E().BuiltInDriver, 0);
    EXPECT_EQ(m.P().GetString("Preferences", "LastUser", ""), "Mill") << "the engine was not started";

    // The built-in driver with the box ticked.
    m.P().WriteInt("Control", "Default", 0);
    {
        config::TakeOver d(m.E());
        Control<QRadioButton>(d, "1232")->click();
        Control<QCheckBox>(d, "1222")->setChecked(true);
        Click(d, "1221");
    }
    // The built-in driver is stored under the name "Printer", not as an empty name. The tick turns
    // the 0 written just before into 1, and BuiltInDriver comes back from the 0 that the DevB
    // choice left.
    EXPECT_EQ(m.P().GetString("Control", "Device", ""), "Printer");
    EXPECT_EQ(m.P().GetInt("Control", "Default", 0), 1);
    EXPECT_EQ(m.E().BuiltInDriver, 1);
}

// -- normal conditions ---------------------------------------------------------------------

TEST(NormalConditions, NoSectionWatchesNothing)
{
    FolderMachine m;
    // Both values would count as abnormal against stored normals of 0. With no normals in the
    // profile there is nothing to compare them with, and the report says that all is normal.
    m.E().Setup.RotationAngle = 33.0;
    m.E().Setup.Incremental = 1;
    EXPECT_TRUE(m.E().Normalcy.AllNormal());
    EXPECT_TRUE(m.E().Normalcy.BuildReport());
    EXPECT_EQ(m.E().Normalcy.Report(), " All Conditions Normal ");
}

TEST(NormalConditions, StoredNormalsSurviveARestartExactly)
{
    FolderMachine m;
    // Puts the engine into the state that is stored as normal. It is called again after each
    // restart, so that what differs afterwards is only what the test changes on purpose.
    auto set = [&]
    {
        m.E().Setup.RotationAngle = 12.3456;
        for (double& s : m.E().Setup.Scale)
            s = 1.0;
        m.E().Setup.Incremental = 0;
        m.E().Setup.Plane = 1;
    };
    set();
    // No snapshot was taken yet: storing takes one first.
    m.E().Normalcy.SaveCurrentAsNormal();
    // The normals are kept as text, and a whole number keeps its decimal point: 1.0 becomes "1."
    // and 0 becomes "0.". The text has to read back as the very same number, or 12.3456 would be
    // reported as changed after the restart.
    EXPECT_EQ(m.P().GetString("Normals", "Rotation", ""), "12.3456");
    EXPECT_EQ(m.P().GetString("Normals", "XScale", ""), "1.");
    EXPECT_EQ(m.P().GetString("Normals", "ZInhibit", ""), "0.");
    m.Restart();
    set();
    EXPECT_TRUE(m.E().Normalcy.AllNormal()) << m.E().Normalcy.Report();

    // Distance mode and plane both off normal.
    m.E().Setup.Incremental = 1;
    // The normals were stored with Incremental 0 and Plane 1, so both now differ. The report gives
    // one line for each, distance mode before plane.
    m.E().Setup.Plane = 2;
    EXPECT_FALSE(m.E().Normalcy.BuildReport());
    EXPECT_EQ(m.E().Normalcy.Report(),
              " ---- List of Abnormalities ----- \n G90/G91 State. \n Plane modified. G17/G18/G19. ");

    // A stored -999 leaves the value unwatched; a damaged text reads as 0.
    m.P().WriteString("Normals", "Distance", "-999.");
    // The damaged text counts as a normal of 0, so Plane 2 is still reported. Incremental 1 would
    // differ from the old normal 0, but -999 takes it out of the comparison, which leaves one line
    // in the report.
    m.P().WriteString("Normals", "Plane", "garbage");
    // The restart makes the engine take up the two normals edited in the profile.
    m.Restart();
    set();
    m.E().Setup.Incremental = 1;
    m.E().Setup.Plane = 2;
    EXPECT_FALSE(m.E().Normalcy.BuildReport());
    EXPECT_EQ(m.E().Normalcy.Report(), " ---- List of Abnormalities ----- \n Plane modified. G17/G18/G19. ");
}

// -- configuration check -------------------------------------------------------------------

namespace
{
// The report of a machine with one of every fault, written out line by line as the
// operator reads it.
std::string GoldenReport()
{
    // Compared with the file byte for byte, so the spelling, the spaces that open some lines and
    // the uneven blank lines are part of the expected text. Each line ends in a carriage return
    // and line feed, as the file has it; the text that Report returns has plain line feeds.
    return " ///////////////Configuration Check Facility/////////////////////// \r\n\r\n"
           " Any obvious errors are checked by this facility, passing does not mean \r\n"
           " you have no errors, but as more error possibilities are found, \r\n"
           " more checks will be added to this facility.\r\n"
           " Currently, the most frequenct tech-support errors are checked for.  \r\n\r\n"
           " ///////////////LIMIT & HOMING CHECK/////////////////////// \r\n\r\n"
           "Limit Switch found enabled, and activated. \r\n "
           "Port for a limit found as not port 1 or port 2. \r\n "
           "Input Pin not 10-13 or 15.. \r\n "
           " \r\n\r\n\r\n "
           " A switch may be misset in its Active Low setting. No LED's on the \r\n"
           " Diags page under Inputs should be lit up unless a switch is pressed\r\n"
           " if one IS, then reverse the setting of the LowActive param for that \r\n"
           " Switch in the config/ports&Pins/Input Signals tab. \r\n"
           " \r\n\r\n\r\n "
           " A switch may be misset in its Port setting. Normally \r\n"
           " Ports are set to port 1 or port 2. However, if your using ModBus \r\n"
           " then Port 0 is allowed and you may ignore this error. \r\n"
           " Config/ports&Pins/Input Signals tab contains the port settings \r\n"
           " \r\n\r\n\r\n "
           " A switch may be misset in its input Pin setting. Normally \r\n"
           " Pins 10-13 ans 15 are used. Ig using G100, you may ignore this error. \r\n"
           " Config/ports&Pins/Input Signals tab contains the Pin settings \r\n"
           " ////////////////////// End of Homing and Limits Check /////////////////////////////////// "
           "\r\n\r\n\r\n"
           " ///////////////OUTPUT Signals Check/////////////////////// \r\n\r\n"
           "Port for an Output found as not port 1 or port 2. Unless using ModBus, this is wrong.  \r\n "
           "Pin for an Output found as not pins 1 - 9, 14, 16, or 17. Unless using ModBus, this is wrong.  "
           "\r\n "
           " ///////////////End of OUTPUT Signals Check/////////////////////// \r\n\r\n"
           " //////////////// Digitising Probe ///////////////////////// \r\n"
           " Digitising Probe is currently Active. If its not currently pressed, reverse \r\n"
           " the low active setting for it in the ports&Pins config. \r\n"
           " Digitising Probe Pin setting may be wrong \r\n"
           " It should be pins 10-13 or 15. Check it before use!. \r\n"
           " /////////End of Probe Check /////////////////////!. \r\n\r\n"
           " /////////Motor Settings - Enabled Motors only are Checked/////////////////////!. \r\n\r\n"
           " A motor Step pin is set to a port other than 1 or 2, this is probably an error.. \r\n"
           " A motor Direction pin is set to a port other than 1 or 2, this is probably an error..\r\n"
           " You are using a higher Kernal Speed than is required by your motor tuning. \r\n"
           " It is recommened you reset the program to 25Khz mode, restart and retune the motors. \r\n\r\n"
           " Failing to do so will negatively affect GUI performance. \r\n\r\n"
           " /////////Motor Settings - End of Motor Checks/////////////////////!. \r\n\r\n"
           " Checkup complete , please check any errors listed.  \r\n\r\n"
           " Thank you for checking your Settings.....  \r\n\r\n";
}

// Every input, output and motor off, then the faults of the golden report.
void ClearSignals(DriverBlock& b)
{
    // Ports and pins are left as they are; only the flags that make a signal or motor count are
    // cleared. A test that switches one on sets the port and pin it depends on.
    for (auto& in : b.Inputs)
    {
        in.Active = 0;
        in.State = 0;
    }
    for (auto& out : b.Outputs)
        out.Active = 0;
    for (auto& a : b.Axes)
        a.Enabled = 0;
}
} // namespace

TEST(ConfigurationCheck, ReportMatchesTheGoldenTextAndTheEditorGetsItsPath)
{
    FolderMachine m;
    DriverBlock& b = m.B();
    ClearSignals(b);
    b.Inputs[3].Active = 1; // Y++ lit, on port 0 and pin 3
    b.Inputs[3].State = 1;
    b.Inputs[3].Port = 0;
    b.Inputs[3].Pin = 3;
    // Port 3 is neither 1 nor 2, and pin 12 is not among 1 to 9, 14, 16 and 17, so this one output
    // brings both lines of the output section.
    b.Outputs[2].Active = 1;
    b.Outputs[2].Port = 3;
    b.Outputs[2].Pin = 12;
    b.Inputs[22].Active = 1; // the probe lit on pin 2
    b.Inputs[22].State = 1;
    b.Inputs[22].Pin = 2;
    b.Axes[0].Enabled = 1;
    // Step port 0 and direction port 3 are both outside 1 and 2, which gives the two motor port
    // lines.
    b.Axes[0].StepPort = 0;
    b.Axes[0].DirPort = 3;
    // 2.0 times 1000 is 2000 steps per second, far below what a 45000 kernel offers, so the report
    // advises the 25Khz mode. The advice also needs BuiltInDriver at 1.
    m.E().ConfiguredVelocity[0] = 2.0;
    m.E().ConfiguredSteps[0] = 1000.0;
    m.E().KernelFrequency = 45000.0;
    m.E().BuiltInDriver = 1;

    // The editor: a stub first on PATH that writes down what it was given.
    const std::string bin = m.dir.File("bin");
    std::filesystem::create_directories(bin);
    const std::string got = m.dir.File("editor-args");
    // The stub writes under a temporary name and then renames the file. The wait below looks only
    // for the final name, so it can't find a half-written file.
    std::ofstream(bin + "/confeditor")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << got << ".tmp'\nmv '" << got << ".tmp' '" << got << "'\n";
    std::filesystem::permissions(bin + "/confeditor", std::filesystem::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer that getenv returned, and
    // checked for null because a string can't be built from one.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The stub's folder comes first so that the bare name "confeditor" finds it. The old path
    // stays behind it because the script itself needs mv.
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    m.P().WriteString("Preferences", "Editor", "confeditor");

    config::CConfCheck(m.E()).Run();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(ReadAll(config::CConfCheck::ReportPath()), GoldenReport());
    // The editor runs on its own; give it a generous while to write.
    for (int i = 0; i < 400 && !std::filesystem::exists(got); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The stub prints one line per argument, so a single line also shows that the path was handed
    // over whole and as the only argument.
    EXPECT_EQ(ReadAll(got), config::CConfCheck::ReportPath() + "\n");

    // "None": no editor, message 206 on the status line.
    m.P().WriteString("Preferences", "Editor", "None");
    config::CConfCheck(m.E()).Run();
    EXPECT_EQ(m.E().StatusLine(), MessageText(206));
}

TEST(ConfigurationCheck, QuietMachineAndKernelSpeedAdvice)
{
    FolderMachine m;
    ClearSignals(m.B());
    m.E().BuiltInDriver = 1;
    m.E().KernelFrequency = 25000.0;
    const std::string quiet = config::CConfCheck(m.E()).Report();
    EXPECT_NE(quiet.find(" ///////////////LIMIT & HOMING CHECK/////////////////////// \n\nNo Errors Found! \n"
                         " ////////////////////// End of Homing and Limits Check"),
              std::string::npos);
    EXPECT_NE(quiet.find(" No port/pin errors found in output signals. \n\n"), std::string::npos);

    // A limit on port 0 (Modbus): the port advice, yet no switch is lit.
    m.B().Inputs[0].Active = 1;
    m.B().Inputs[0].Port = 0;
    // Pin 10 is within 10 to 13, so the port is the only thing left to remark on.
    m.B().Inputs[0].Pin = 10;
    const std::string modbus = config::CConfCheck(m.E()).Report();
    EXPECT_NE(modbus.find("A switch may be misset in its Port setting"), std::string::npos);
    EXPECT_NE(modbus.find("No Errors Found! \n"), std::string::npos);

    struct Case
    {
        double velocity, steps, kernel;
        uint8_t builtIn;
        bool spindleOnly;
        const char* advice; // null: none
    };
    // Velocity times steps is the rate a motor needs. The advice names the lowest mode that
    // carries it, and only if the kernel runs faster than that mode. The 25Khz mode carries rates
    // below 25000 only: exactly 25000 already needs 35Khz, so a 35000 kernel gets no advice. At
    // 30000 a 45000 kernel is told 35Khz, and a 35000 kernel nothing.
    const Case cases[] = {
        {2.0, 1000.0, 45000.0, 1, false, "25Khz"},
        {1.0, 25000.0, 35000.0, 1, false, nullptr}, // exactly 25000 steps/s
        {1.0, 30000.0, 45000.0, 1, false, "35Khz"},
        {1.0, 30000.0, 35000.0, 1, false, nullptr},
        {2.0, 1000.0, 45000.0, 0, false, nullptr}, // a plug-in drives the machine
        {2.0, 1000.0, 25000.0, 1, false, nullptr},
        {1.0, 30000.0, 45000.0, 1, true, "25Khz"}, // the spindle needs no rate
    };
    for (const Case& c : cases)
    {
        for (auto& a : m.B().Axes)
            a.Enabled = 0;
        // Axis 6 is the spindle. In the spindle case axis 1 keeps its 30000 steps per second but
        // is disabled, so no rate counts and the advice falls to 25Khz.
        m.B().Axes[c.spindleOnly ? 6 : 1].Enabled = 1;
        m.B().Axes[c.spindleOnly ? 6 : 1].StepPort = 1;
        m.B().Axes[c.spindleOnly ? 6 : 1].DirPort = 1;
        m.E().ConfiguredVelocity[1] = c.velocity;
        m.E().ConfiguredSteps[1] = c.steps;
        m.E().KernelFrequency = c.kernel;
        m.E().BuiltInDriver = c.builtIn;
        const std::string r = config::CConfCheck(m.E()).Report();
        // The sentence searched for is 43 characters long, so the five characters after it are the
        // mode, such as "25Khz". If it is missing, npos + 43 wraps round to 42 and the comparison
        // fails on text from the report's heading instead of throwing.
        const size_t at = r.find(" It is recommened you reset the program to ");
        if (!c.advice)
            EXPECT_EQ(at, std::string::npos) << c.velocity * c.steps << " at " << c.kernel;
        else
            EXPECT_EQ(r.substr(at + 43, 5), c.advice) << c.velocity * c.steps << " at " << c.kernel;
    }
}

TEST(ConfigurationCheck, AReportThatCannotBeWrittenIsSaid)
{
    FolderMachine m;
    // A folder can't be opened as a file for writing, whatever rights the test runs with.
    std::filesystem::create_directories(config::CConfCheck::ReportPath()); // a folder in its place
    std::vector<std::string> boxes;
    auto previous = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string&, unsigned)
        {
            boxes.push_back(text);
            return platform::IDOK;
        });
    // With "None" a run that went on would put message 206 on the status line, so its absence at
    // the end shows that Run stopped after the box.
    m.P().WriteString("Preferences", "Editor", "None");
    config::CConfCheck(m.E()).Run();
    // Put back before the ASSERT, which may leave the test early: the handler holds a reference to
    // the local list of boxes.
    platform::SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], " Error Opeing ConfCheck.txt file.");
    EXPECT_NE(m.E().StatusLine(), MessageText(206)) << "went on after the failure";
}

// -- torch voltages ------------------------------------------------------------------------

TEST(TorchVoltages, ListsFromTheFileAndRoundTripsUnchanged)
{
    FolderMachine m;
    const std::string path = config::TorchVoltage::FilePath();
    {
        // The file holds two lines per plate, the name and then the voltage. Binary mode keeps the
        // line ends exactly as written.
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 250; ++i)
            f << "Plate " << i << "\r\n" << 100 + i << "\r\n";
    }
    {
        config::TorchVoltage d(m.E());
        // The grid stops at 200 rows, and row 0 is the heading. That leaves 199 of the 250 plates,
        // the last being "Plate 198" in row 199.
        EXPECT_EQ(d.Grid().GetRowCount(), 200);
        EXPECT_EQ(d.Grid().GetItemText(199, 0), "Plate 198");
    }
    // An odd number of lines: the last entry has no voltage.
    std::ofstream(path, std::ios::binary) << "Thin\r\n95 V\r\nThick\r\n";
    {
        config::TorchVoltage d(m.E());
        EXPECT_EQ(d.Grid().GetRowCount(), 3);
        EXPECT_EQ(d.Grid().GetItemText(2, 0), "Thick");
        EXPECT_EQ(d.Grid().GetItemText(2, 1), "");
    }
    // Our own file: open, save, open leaves it as it was.
    const std::string ours = "Thin \r\n95 V \r\nThick \r\n140 \r\n";
    std::ofstream(path, std::ios::binary) << ours;
    // Saving puts a space after each cell. The second round shows that a space already there is
    // not added to, which would make the file grow with each save.
    for (int round = 0; round < 2; ++round)
    {
        config::TorchVoltage d(m.E());
        Click(d, "1235");
        EXPECT_EQ(ReadAll(path), ours);
    }
    // A shorter list leaves nothing of the old behind it.
    {
        config::TorchVoltage d(m.E());
        // Two rows are the heading and one plate, so the save must cut the file down to the Thin
        // entry.
        d.Grid().SetRowCount(2);
        Click(d, "1235");
        EXPECT_EQ(ReadAll(path), "Thin \r\n95 V \r\n");
    }
    // A missing file gives an empty list; saving creates the file.
    std::filesystem::remove(path);
    {
        config::TorchVoltage d(m.E());
        // The one row is the heading.
        EXPECT_EQ(d.Grid().GetRowCount(), 1);
        Click(d, "1235");
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

TEST(TorchVoltages, ChoosingSetsTheVoltageAndCloses)
{
    FolderMachine m;
    std::ofstream(config::TorchVoltage::FilePath(), std::ios::binary)
        << "Thin \r\n95 V \r\nMedium\r\n120\r\n";
    // The engine opens the window through this handler. It refers to the local machine, so it is
    // taken out again at the end of the test.
    platform::SetTorchVoltageHandler(
        [&]
        {
            config::ShowTorchVoltageWindow(m.E());
            return true;
        });
    m.E().TorchVolts = 60;
    m.E().ShowTorchVoltage();
    // The window may be open without being modal, so the visible top-level windows are searched as
    // well. The QPointer turns null when the window is deleted, which the check after the click
    // relies on.
    QPointer<config::TorchVoltage> w = qobject_cast<config::TorchVoltage*>(QApplication::activeModalWidget());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<config::TorchVoltage*>(top); t && t->isVisible()) w = t;
    ASSERT_TRUE(w);
    w->Grid().SetFocusCell(1, 0);
    Click(*w, "393");
    EXPECT_EQ(m.E().TorchVolts, 95) << "a unit V after the number";
    // A deletion put off with deleteLater waits for an event loop, and none runs here. Sending the
    // posted events carries it out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull()) << "the window stays after a choice";

    config::TorchVoltage* d = config::ShowTorchVoltageWindow(m.E());
    // Choose takes the grid row directly, without focus or button: row 2 is Medium with 120. The
    // window may be gone after the events are sent, so d is not used again.
    d->Choose(2);
    EXPECT_EQ(m.E().TorchVolts, 120);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::SetTorchVoltageHandler(nullptr);
}

TEST(TorchVoltages, AVoltageThatIsNoWholeNumberIsRefusedAndTheWindowStays)
{
    FolderMachine m;
    // Taken are whole numbers from 1 up to the largest int, with spaces around them and one V of
    // either case after them. A word such as "Volts", a fraction, a sign or a lone V is refused,
    // and so is 99999999999, which does not fit an int. As 0 volts is itself refused, 0 can mark
    // the refused cases.
    struct
    {
        const char* volts; // the cell as the file holds it
        int taken;         // 0: refused, the setting stays 60
    } cases[] = {{"95V", 95},
                 {" 140 v", 140},
                 {"abc", 0},
                 {"", 0},
                 {"0", 0},
                 {"-5", 0},
                 {"12.5", 0},
                 {"95 Volts", 0},
                 {"V", 0},
                 {"99999999999", 0},
                 {"2147483647", 2147483647}};
    for (const auto& c : cases)
    {
        std::ofstream(config::TorchVoltage::FilePath(), std::ios::binary) << "Plate\r\n" << c.volts << "\r\n";
        // Made anew for each case, so its texts hold only the boxes of this one.
        platform::ScriptedResponder boxes;
        m.E().TorchVolts = 60;
        QPointer<config::TorchVoltage> d = config::ShowTorchVoltageWindow(m.E());
        const QString shown = d->Grid().GetItemText(1, 1);
        d->Grid().SetFocusCell(1, 0);
        Click(*d, "393");
        // Sent in the refused cases too: a window that had closed itself would be deleted here,
        // and the null check below would notice.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.taken)
        {
            EXPECT_EQ(m.E().TorchVolts, c.taken) << c.volts;
            EXPECT_TRUE(boxes.Texts().empty()) << c.volts;
            EXPECT_TRUE(d.isNull()) << c.volts << ": the window closes after a choice";
            continue;
        }
        EXPECT_EQ(m.E().TorchVolts, 60) << c.volts;
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Plate Volts: \"" + shown.trimmed().toStdString() +
                                           "\" is refused; it must be a whole number from 1 to "
                                           "2147483647. The stored value 60 stays."})
            << c.volts;
        ASSERT_FALSE(d.isNull()) << c.volts;
        EXPECT_TRUE(d->isVisible()) << c.volts << ": the window stays for another choice";
        EXPECT_EQ(d->Grid().GetItemText(1, 1), shown) << "the list keeps its rows";
        // A refused window is still open and the QPointer does not own it, so it is deleted by
        // hand before the next case opens another.
        delete d.data();
    }
}

// -- maintenance ---------------------------------------------------------------------------

TEST(MaintenanceCounters, ShowsHoursAndResetsBehindThePassword)
{
    FolderMachine m;
    MotionEngine& e = m.E();
    // 7200 stored seconds are two hours and the engine was built an hour ago, so the total shows
    // 3.00 and the session 1.00. The few seconds the test takes vanish in the rounding to two
    // decimals.
    e.SecondsOn = 7200.0;
    e.Startup.ConstructedAt = std::time(nullptr) - 3600;
    e.Distance[0] = 1234.5;
    e.Distance[5] = 0.1;
    e.SpindleStarts = 17;
    {
        config::Maintenance d(e);
        EXPECT_EQ(Control<QLineEdit>(d, "729")->text(), "3.00");
        EXPECT_EQ(Control<QLineEdit>(d, "730")->text(), "1.00");
        EXPECT_EQ(Control<QLineEdit>(d, "723")->text(), "1234.5");
        EXPECT_EQ(Control<QLineEdit>(d, "731")->text(), "17");
        int asked = 0;
        // Stands in for the password prompt, so that nothing waits for an operator, and counts how
        // often it is asked for.
        d.AskPassword = [&]
        {
            ++asked;
            return std::string();
        };
        Click(d, "1104");
        EXPECT_EQ(e.SpindleStarts, 0);
        EXPECT_EQ(asked, 0) << "the spindle reset asked for the password";
    }

    struct Case
    {
        const char* name;
        const char* file; // null: no "ToolControl.bin"
        const char* typed;
        bool resets;
    };
    // Only the first line of the file counts, without its line end, and case matters: "secret"
    // does not match "Secret". With no file any answer resets. In the last case the first line is
    // empty, so the empty answer matches and the "Secret" below it plays no part.
    const Case cases[] = {
        {"no password file", nullptr, "anything", true},
        {"wrong password", "Secret\r\nmore\r\n", "secret", false},
        {"right password", "Secret\r\nmore\r\n", "Secret", true},
        {"empty first line lets Cancel through", "\nSecret\n", "", true},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(config::Maintenance::PasswordFile());
        if (c.file) std::ofstream(config::Maintenance::PasswordFile(), std::ios::binary) << c.file;
        // Set again for each case, or the zeros of an earlier reset would hide a reset that did
        // not happen.
        e.Distance[0] = 5.0;
        e.SecondsOn = 100.0;
        config::Maintenance d(e);
        d.AskPassword = [&] { return std::string(c.typed); };
        Click(d, "298");
        EXPECT_EQ(e.Distance[0], c.resets ? 0.0 : 5.0) << c.name;
        EXPECT_EQ(e.SecondsOn, c.resets ? 0.0 : 100.0) << c.name;
        if (c.resets)
        {
            // The engine was given an hour of running time above, so 0.00 means that the reset
            // drops the current session's share from the total as well as the stored seconds.
            EXPECT_EQ(Control<QLineEdit>(d, "729")->text(), "0.00") << c.name;
        }
    }

    // The zeroed counters are what the shutdown save writes.
    m.Restart();
    EXPECT_EQ(m.E().Distance[0], 0.0);
    EXPECT_EQ(m.E().Distance[5], 0.0);
    EXPECT_EQ(m.E().SpindleStarts, 0);
    // The time since the reset is counted in, so the value need not be exactly 0. If the session's
    // hour had survived the reset, it would be at least 3600.
    EXPECT_LT(m.E().SecondsOn, 600.0);
}
