/*
 * Builds a plain-text report on the machine's input, output and motor settings, saves it and hands
 * it to the operator's editor. Run drives the work: Report walks the engine's live driver block
 * section by section, then Run converts the line ends, writes the file and starts the editor on
 * it. The checks only read the engine, so the findings describe the block as it stands at that
 * moment, including which switches are lit. RequiredRate supplies the step rate that Report
 * compares with the kernel speed.
 */
#include "dialogs/ConfCheck.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Programs.h"

namespace config
{

namespace
{
// Input slots 0 to 17 run in threes, two limits and then a home switch: 3 and 4 are limits, 5 is
// the home switch that follows them. Both tables index DriverBlock::Inputs and must keep step with
// its layout.
constexpr int LimitInputs[12] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16};
constexpr int HomeInputs[6] = {2, 5, 8, 11, 14, 17};
constexpr int ProbeInput = 22;
// Serves as an inclusive bound in the motor checks, so the spindle's pins are looked at, while
// RequiredRate stops one short of it.
constexpr int SpindleAxis = 6;
// The kernel speeds the advice names, in steps per second.
constexpr double Kernel25k = 25000.0;
constexpr double Kernel35k = 35000.0;

bool PortValid(int port)
{
    return port == 1 || port == 2;
}
// Input and output pins divide 1 to 17 between them without overlap, so a pin accepted here is
// refused by OutputPinValid and the other way round.
bool InputPinValid(int pin)
{
    return (pin >= 10 && pin <= 13) || pin == 15;
}
bool OutputPinValid(int pin)
{
    return (pin >= 1 && pin <= 9) || pin == 14 || pin == 16 || pin == 17;
}

// Expects bare LF line ends: a CR already in the text would be kept and a second one put before
// the LF. "a\nb" grows from three characters to four.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    // The extra sixteenth allows for one line end in 16 characters. It only saves reallocations;
    // text with shorter lines still comes out right.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text)
    {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
} // namespace

std::string CConfCheck::ReportPath()
{
    return platform::JoinPath(ProgramFolder, "ConfCheck.txt");
}

// Takes the largest product of velocity and steps per unit, not the sum, since the fastest axis
// sets the pulse rate needed. Axes needing 8000 and 20000 steps per second give 20000; with no
// axis enabled the result is 0.
double CConfCheck::RequiredRate() const
{
    double rate = 0.0;
    for (int a = 0; a < 6; ++a)
    {
        if (!engine_.Block.Axes[a].Enabled) continue;
        const double r = engine_.ConfiguredVelocity[a] * engine_.ConfiguredSteps[a];
        if (r > rate) rate = r;
    }
    return rate;
}

std::string CConfCheck::Report() const
{
    const DriverBlock& b = engine_.Block;
    std::string r;
    r += " ///////////////Configuration Check Facility/////////////////////// \n\n";
    r += " Any obvious errors are checked by this facility, passing does not mean \n";
    r += " you have no errors, but as more error possibilities are found, \n";
    r += " more checks will be added to this facility.\n";
    r += " Currently, the most frequenct tech-support errors are checked for.  \n\n";

    // Limits and homing: a lit switch, a port or an input pin the parallel port lacks.
    bool switchActive = false, portError = false, pinError = false;
    r += " ///////////////LIMIT & HOMING CHECK/////////////////////// \n\n";
    // One switch can add up to three findings. The flags gathered here let the longer advice below
    // appear once for each kind of error, however many switches share it.
    auto checkSwitch = [&](int index, const char* activeText)
    {
        const DriverInput& in = b.Inputs[index];
        // An unused input keeps whatever port and pin it was given, so it is passed over rather
        // than reported.
        if (!in.Active) return;
        if (in.State)
        {
            r += activeText;
            switchActive = true;
        }
        if (!PortValid(in.Port))
        {
            r += "Port for a limit found as not port 1 or port 2. \n ";
            portError = true;
        }
        if (!InputPinValid(in.Pin))
        {
            r += "Input Pin not 10-13 or 15.. \n ";
            pinError = true;
        }
    };
    for (int i : LimitInputs)
        checkSwitch(i, "Limit Switch found enabled, and activated. \n ");
    for (int i : HomeInputs)
        checkSwitch(i, "Home Switch found enabled, and activated. \n ");
    if (switchActive)
    {
        r += " \n\n\n ";
        r += " A switch may be misset in its Active Low setting. No LED's on the \n";
        r += " Diags page under Inputs should be lit up unless a switch is pressed\n";
        r += " if one IS, then reverse the setting of the LowActive param for that \n";
        r += " Switch in the config/ports&Pins/Input Signals tab. \n";
    }
    if (portError)
    {
        r += " \n\n\n ";
        r += " A switch may be misset in its Port setting. Normally \n";
        r += " Ports are set to port 1 or port 2. However, if your using ModBus \n";
        r += " then Port 0 is allowed and you may ignore this error. \n";
        r += " Config/ports&Pins/Input Signals tab contains the port settings \n";
    }
    if (pinError)
    {
        r += " \n\n\n ";
        r += " A switch may be misset in its input Pin setting. Normally \n";
        r += " Pins 10-13 ans 15 are used. Ig using G100, you may ignore this error. \n";
        r += " Config/ports&Pins/Input Signals tab contains the Pin settings \n";
    }
    if (!switchActive) r += "No Errors Found! \n";
    r += " ////////////////////// End of Homing and Limits Check /////////////////////////////////// \n\n\n";

    // Outputs: ports 1 and 2, the output pins of the parallel port.
    bool outputError = false;
    r += " ///////////////OUTPUT Signals Check/////////////////////// \n\n";
    for (const DriverOutput& out : b.Outputs)
    {
        // As with the inputs, an output not in use is skipped whatever its port and pin say.
        if (!out.Active) continue;
        if (!PortValid(out.Port))
        {
            r += "Port for an Output found as not port 1 or port 2. Unless using ModBus, this is wrong.  \n ";
            outputError = true;
        }
        if (!OutputPinValid(out.Pin))
        {
            r += "Pin for an Output found as not pins 1 - 9, 14, 16, or 17. Unless using ModBus, this is "
                 "wrong.  \n ";
            outputError = true;
        }
    }
    if (!outputError) r += " No port/pin errors found in output signals. \n\n";
    r += " ///////////////End of OUTPUT Signals Check/////////////////////// \n\n";

    // The digitising probe.
    r += " //////////////// Digitising Probe ///////////////////////// \n";
    const DriverInput& probe = b.Inputs[ProbeInput];
    if (probe.Active)
    {
        if (probe.State)
        {
            r += " Digitising Probe is currently Active. If its not currently pressed, reverse \n";
            r += " the low active setting for it in the ports&Pins config. \n";
        }
        if (!InputPinValid(probe.Pin))
        {
            r += " Digitising Probe Pin setting may be wrong \n";
            r += " It should be pins 10-13 or 15. Check it before use!. \n";
        }
    }
    r += " /////////End of Probe Check /////////////////////!. \n\n";

    // Motors: step and direction ports, and the step rate the tuning needs.
    r += " /////////Motor Settings - Enabled Motors only are Checked/////////////////////!. \n\n";
    // Runs through index 6, so seven motors are covered, the spindle last.
    for (int a = 0; a <= SpindleAxis; ++a)
    {
        const DriverAxis& axis = b.Axes[a];
        if (!axis.Enabled) continue;
        if (!PortValid(axis.StepPort))
            r += " A motor Step pin is set to a port other than 1 or 2, this is probably an error.. \n";
        if (!PortValid(axis.DirPort))
            r += " A motor Direction pin is set to a port other than 1 or 2, this is probably an error..\n";
    }

    // The kernel speed only matters to the built-in driver.
    if (engine_.BuiltInDriver)
    {
        const double rate = RequiredRate();
        const double kernel = engine_.KernelFrequency;
        // Stays null when no slower mode is advised. With the kernel at 45000, a rate of 20000
        // gives "25Khz", 30000 gives "35Khz" and 40000 gives no advice; a kernel at 35000 with a
        // rate of 30000 gives none either, as it is not above the mode that would be named.
        const char* mode = nullptr;
        if (rate < Kernel25k && kernel > Kernel25k)
            mode = "25Khz";
        else if (rate > Kernel25k && rate < Kernel35k && kernel > Kernel35k)
            mode = "35Khz";
        if (mode)
        {
            r += " You are using a higher Kernal Speed than is required by your motor tuning. \n";
            r += std::string(" It is recommened you reset the program to ") + mode +
                 " mode, restart and retune the motors. \n\n";
            r += " Failing to do so will negatively affect GUI performance. \n\n";
        }
    }

    r += " /////////Motor Settings - End of Motor Checks/////////////////////!. \n\n";
    r += " Checkup complete , please check any errors listed.  \n\n";
    r += " Thank you for checking your Settings.....  \n\n";
    return r;
}

void CConfCheck::Run()
{
    const std::string path = ReportPath();
    std::string error;
    // The editor is started only after a successful write, so a failed one cannot bring up a
    // report left from an earlier run.
    if (!platform::WriteFileWhole(path, WithCrLf(Report()), &error))
    {
        platform::MessageBox(" Error Opeing ConfCheck.txt file.", "", platform::MB_OK);
        return;
    }
    const std::string editor = engine_.Profile.GetString("Preferences", "Editor", "");
    // With "None" the report is still on disk; the operator gets a status message in place of an
    // editor window.
    if (editor == "None")
    {
        engine_.SetStatus(MessageText(206));
        return;
    }
    std::vector<std::string> command = platform::EditorCommand(editor);
    // The path goes last, after whatever program and arguments the editor setting produced.
    command.push_back(path);
    platform::StartProgram(command, ProgramFolder, nullptr);
}

} // namespace config
