// What the engine does for the operator's screen rather than the machine: spoken
// context help, speech of script texts, the screen-set toggle, the profile's macro
// folder, and the display-only regeneration of the loaded program's tool path.

#include "engine/MotionEngine.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/FileOperation.h"
#include "platform/core/Files.h"
#include "platform/core/HelpContext.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Speech.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

namespace
{
// The decimal number at the start of text, and where it ends; -1 when there is none.
long LeadingNumber(const std::string& text, size_t from)
{
    size_t end = from;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    if (end == from || end - from > 9) return -1;
    return std::stol(text.substr(from, end - from));
}

// A line of a text file without the carriage return of files written on Windows.
bool ReadHelpLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// "Help/help.txt" in the program folder.
std::string HelpFilePath()
{
    return platform::FindFileNoCase(
        platform::JoinPath(platform::JoinPath(ProgramFolder, "Help"), "help.txt"));
}

// What an entry says: the line without its leading "[number]".
std::string HelpTextOf(std::string line)
{
    line.erase(0, line.find_first_not_of("[]0123456789"));
    return line;
}
} // namespace

int32_t MotionEngine::ParseLanguageCode(const std::string& line)
{
    std::string upper = line;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t i = upper.rfind("0X", 0) == 0 ? 2 : 0;
    int32_t value = 0;
    for (; i < upper.size() && value < 0x1000000; ++i)
    {
        const char c = upper[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

bool MotionEngine::ShowHelp(int32_t number)
{
    if (number == -1) number = 99999;
    if (Block.RunState != RunIdle) return false;
    if (!HelpRequest) return false;
    HelpRequest = 0;
    std::ifstream in(HelpFilePath());
    if (!in) return false;
    auto readLine = [&](std::string& line) { return ReadHelpLine(in, line); };
    std::string first;
    readLine(first);
    if (first.find("0x") == std::string::npos)
    {
        SetStatus("No Language Code in Help File");
        return true;
    }
    const int32_t language = ParseLanguageCode(first);
    if (language == 0)
    {
        SetStatus("Illegal Code in Help File");
        return true;
    }
    std::string text, line;
    while (readLine(line))
        if (line.size() > 1 && LeadingNumber(line, 1) == number)
        {
            text = line;
            break;
        }
    if (text.empty())
    {
        char missing[80];
        std::snprintf(missing, sizeof missing, "No Help Available for function %d.", number);
        text = missing;
    }
    text = HelpTextOf(text);

    // The balloon stands in for the help character: language, show, point, speak, hide.
    const std::string voice = platform::VoiceForLanguage(language);
    const platform::HelpPoint at = platform::CurrentHelpPoint();
    platform::ShowHelpBalloon(at, text);
    platform::Speak(text, voice);
    LastHelpText = text;
    return true;
}

std::vector<MotionEngine::HelpEntry> MotionEngine::HelpTexts() const
{
    std::vector<HelpEntry> entries;
    std::ifstream in(HelpFilePath());
    std::string line;
    if (!ReadHelpLine(in, line)) return entries; // the language line
    while (ReadHelpLine(in, line))
        if (const long number = line.size() > 1 ? LeadingNumber(line, 1) : -1; number >= 0)
            entries.push_back({static_cast<int32_t>(number), HelpTextOf(line)});
    return entries;
}

void MotionEngine::Speak(const std::string& text)
{
    if (!Voices || !SpeechAvailable) return;
    platform::Speak(text, "en-us");
}

void MotionEngine::ToggleScreenSet()
{
    std::string layout = Profile.GetString("Preferences", "Layout", "1024.set");
    auto replaceAll = [&](const std::string& from, const std::string& to)
    {
        for (size_t at = layout.find(from); at != std::string::npos; at = layout.find(from, at + to.size()))
            layout.replace(at, from.size(), to);
    };
    if (layout.find(".set") != std::string::npos)
        replaceAll(".set", ".sset");
    else
        replaceAll(".sset", ".set");
    // Without the other set in the program folder the reload would leave an empty screen,
    // and "Layout" would name a set the next start cannot open: nothing changes.
    if (!std::filesystem::is_regular_file(
            platform::FindFileNoCase(platform::JoinPath(ProgramFolder, layout))))
    {
        SetStatus("Screen set \"" + layout + "\" is not in the program folder; the screens stay.");
        return;
    }
    Profile.WriteString("Preferences", "Layout", layout);
    if (g_View.ReloadScreenSet) g_View.ReloadScreenSet();
}

// A profile's macro folder is filled from the default one until it holds FeedRate.m1s,
// then left alone. The defaults go in file by file, each only where the profile has no
// file of its name in any case: the profile's own macros stay as they are, and a folder
// that a screen-set package started with a macro of its own still gets every default.
void MotionEngine::EnsureProfileMacros()
{
    namespace fs = std::filesystem;
    const std::string macros = platform::JoinPath(ProgramFolder, "Macros");
    const std::string target = platform::JoinPath(macros, ProfileName);
    if (fs::exists(platform::FindFileNoCase(platform::JoinPath(target, "FeedRate.m1s")))) return;
    const std::string source = platform::JoinPath(macros, "Corvane");
    if (fs::path(source) == fs::path(target)) return;
    std::error_code error;
    // No default folder to copy (a bare program folder): said in the error log, not in
    // a box at every start.
    if (!fs::is_directory(source, error))
    {
        platform::AppendErrorLog("No default macro folder " + source + " to copy into " + target);
        return;
    }
    FileOperation copy;
    copy.SetOverwriteMode(false);
    const std::string mine = platform::FindFileNoCase(target);
    // No folder of the profile's yet, or a file in its place, which the copy refuses.
    if (!fs::is_directory(mine, error))
    {
        if (!copy.Copy(source, target)) copy.ShowError();
        return;
    }
    for (auto it = fs::recursive_directory_iterator(source, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        const std::string there = platform::FindFileNoCase(
            platform::JoinPath(mine, it->path().lexically_relative(source).string()));
        std::error_code status;
        if (fs::exists(fs::symlink_status(there, status))) continue;
        if (it->is_directory(status))
        {
            if (fs::create_directory(there, status) || !status) continue;
            platform::MessageBox("Cannot make the folder " + there + ": " + status.message(), "Error",
                                 platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
        if (!copy.Copy(it->path().string(), there))
        {
            copy.ShowError();
            return;
        }
    }
    if (error)
        platform::AppendErrorLog("Cannot read the default macro folder " + source + ": " + error.message());
}

void MotionEngine::RegenerateToolPath()
{
    // Drawing reads the program from its first line on the interpreter and the planner the
    // run stands on, and rewinds it: a run that can still be taken up is not given up for a
    // picture. Said while it stands.
    if (RunCanBeTakenUp())
    {
        SetStatusWhile("Tool path not drawn again: the program is " +
                           std::string(RunPhaseName(RunPhaseNow())) + " at line " +
                           std::to_string(LineRunGoesOnFrom()) +
                           " and Cycle Start goes on with it. To draw it, Rewind first (the run is then "
                           "given up).",
                       [this] { return RunCanBeTakenUp(); });
        return;
    }
    ++ToolPathRegenerations;
    DriverBlock& b = Block;
    Run.ReverseRun = 0;
    if ((b.RunState != RunIdle && b.RunState != RunPaused) || !FileLoaded) return;
    Run.LoopCount = 1.0;
    Run.RegenReturnPending = 1;
    Run.RegenReturnLine = b.ProgramLine;
    b.CurrentLine = 0;
    for (double& d : DisplayOffsets)
        d = 0.0;
    DisplayListRestart = 1;
    LendPlanner();
    SetScriptShared(ToolPathRegenerating, 1);
    DisplayRecordCount = 0;
    ResetExtents();
    ToolPathReady = 0;
    Run.RegenCancel = 0;
    Job.FeedAtLoad = Setup.Feed;
    Setup.Feed = 500.0;
    LoadSetup = Setup;
    DrawingUnits = Setup.Units;
    b.DialogOpen = 0;
    Setup.CompSide = 0;
    // Drawing the path again starts no program over: a run from here waiting for its tool
    // change or its move to the line still waits, and its prompt stands.
    const uint8_t prepPending = Run.PrepMovePending, fromHereActive = Run.RunFromHereActive;
    const int32_t fromHereTool = Run.FromHereTool;
    const std::string prompt = prepPending && StatusLine() == RunNote ? RunNote : std::string();
    Rewind();
    Job.ToolOffsetXAtLoad = Setup.ToolOffsetX;
    Job.ToolLengthZAtLoad = Setup.ToolLengthZ;
    Job.SelectedToolAtLoad = Setup.SpindleTool;
    CycleStart();
    if (!prepPending) return;
    Run.PrepMovePending = prepPending;
    Run.RunFromHereActive = fromHereActive;
    Run.FromHereTool = fromHereTool;
    if (!prompt.empty()) SetRunNote(prompt);
}

// A script's random number: uniform in [0, 1), from a generator seeded at start-up.
double MotionEngine::Random()
{
    static std::mutex lock;
    static std::mt19937 generator;
    static unsigned seededWith = 0;
    std::lock_guard guard(lock);
    if (seededWith != RandomSeed || RandomSeed == 0)
    {
        generator.seed(RandomSeed);
        seededWith = RandomSeed;
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}
