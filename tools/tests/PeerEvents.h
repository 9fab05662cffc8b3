#pragma once
// What a program makes the machine do, read from gcode-trace and from the outside
// reference interpreter rs274 (Debian package linuxcnc-uspace) alike, so that the two
// can be compared event by event.
#include "tools/GcodeTrace.h"
#include "tools/MotionReference.h"

#include "platform/core/NumberText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace peer
{
namespace fs = std::filesystem;

// One thing the machine is told to do: "F" feed and "R" rapid to a machine point
// (program point + work offset + G92 shift + tool offsets), "A" a feed arc in the XY
// plane (its end, its centre X and Y, its turn), "D" dwell, "CW", "CCW", "STOP" for
// the spindle, "M0" a program stop.
struct Event
{
    std::string Kind;
    std::vector<double> Values;
};

inline std::string Text(const std::vector<Event>& events)
{
    std::string text;
    for (const Event& e : events)
    {
        text += (text.empty() ? "" : "; ") + e.Kind;
        for (double v : e.Values)
        {
            if (std::fabs(v) < 5e-5) v = 0.0;
            std::ostringstream number;
            number.precision(6);
            number << v;
            text += " " + number.str();
        }
    }
    return text;
}

// The two lists agree when they hold the same kinds with values within 1e-4.
inline bool Agree(const std::vector<Event>& a, const std::vector<Event>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].Kind != b[i].Kind || a[i].Values.size() != b[i].Values.size()) return false;
        for (size_t k = 0; k < a[i].Values.size(); ++k)
            if (std::fabs(a[i].Values[k] - b[i].Values[k]) > 1e-4) return false;
    }
    return true;
}

// Moves to where the machine already stands change nothing: the reference makes a few
// (a rapid to the level it is at before a cycle), we do not.
inline std::vector<Event> WithoutStandingMoves(const std::vector<Event>& events)
{
    std::vector<Event> kept;
    std::vector<double> at;
    for (const Event& e : events)
    {
        const bool move = e.Kind == "F" || e.Kind == "R";
        if (move && !at.empty() && Agree({{"R", at}}, {{"R", e.Values}})) continue;
        kept.push_back(e);
        if (move) at = e.Values;
        // An arc ends where its first three values say; the rotary axes stay.
        if (e.Kind == "A" && at.size() == 6) std::copy(e.Values.begin(), e.Values.begin() + 3, at.begin());
    }
    return kept;
}

inline std::vector<Event> Feeds(const std::vector<Event>& events)
{
    std::vector<Event> feeds;
    for (const Event& e : events)
        if (e.Kind == "F") feeds.push_back(e);
    return feeds;
}

// Offsets in force while the events are read, and the points they make.
struct Offsets
{
    double Work[6] = {}, Shift[6] = {};
    double ToolZ = 0, ToolX = 0;

    Event Point(const char* kind, const std::vector<double>& program) const
    {
        Event e{kind, {}};
        for (int i = 0; i < 6; ++i)
            e.Values.push_back(program[i] + Work[i] + Shift[i] + (i == 2 ? ToolZ : i == 0 ? ToolX : 0.0));
        return e;
    }
    // ARC_FEED's and CanonArcFeed's values in XY: end X, Y, centre X, Y, turn, end Z.
    Event Arc(const std::vector<double>& v) const
    {
        Event e = Point("A", {v[0], v[1], v[5], 0, 0, 0});
        e.Values.resize(3);
        e.Values.push_back(v[2] + Work[0] + Shift[0]);
        e.Values.push_back(v[3] + Work[1] + Shift[1]);
        e.Values.push_back(v[4]);
        return e;
    }
};

inline std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> values;
    std::string cleaned = text;
    for (char& ch : cleaned)
        if (ch == ',' || ch == '(' || ch == ')') ch = ' ';
    std::istringstream in(cleaned);
    std::string word;
    while (in >> word)
    {
        double v = 0;
        if (platform::ParseDouble(word, v)) values.push_back(v);
    }
    return values;
}

// A program and a tool file in the test's scratch folder, removed with it.
struct Scratch
{
    fs::path Folder;
    explicit Scratch() : Folder(fs::temp_directory_path() / ("corvane-peer-" + std::to_string(::getpid()))) {}
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(Folder, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        fs::create_directories(Folder);
        const fs::path path = Folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

// gcode-trace's events, up to its program end.
inline std::vector<Event> OurEvents(const std::string& program, const std::string& toolsPath = "",
                                    TraceOptions options = {})
{
    std::istringstream in(program);
    std::ostringstream out;
    options.ToolsPath = toolsPath;
    TraceProgram(in, out, options);
    std::vector<Event> events;
    Offsets o;
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string number, name;
        words >> number >> name;
        std::string rest;
        std::getline(words, rest);
        const std::vector<double> v = Numbers(rest);
        if (name == "CanonStraightFeed" || name == "CanonStraightTraverse")
            events.push_back(o.Point(name == "CanonStraightFeed" ? "F" : "R", v));
        else if (name == "CanonArcFeed")
            events.push_back(o.Arc(v));
        else if (name == "CanonDwell")
            events.push_back({"D", v});
        else if (name == "CanonSpindleCW")
            events.push_back({"CW", {}});
        else if (name == "CanonSpindleCCW")
            events.push_back({"CCW", {}});
        else if (name == "CanonSpindleStop")
            events.push_back({"STOP", {}});
        else if (name == "CanonProgramStop")
            events.push_back({"M0", {}});
        else if (name == "CanonUseToolLengthOffset")
            o.ToolZ = v[0], o.ToolX = v[1];
        else if (name == "work-offsets")
            for (int i = 0; i < 6; ++i)
                o.Work[i] = v[i], o.Shift[i] = v[6 + i];
        else if (name == "error")
            events.push_back({"error " + rest, {}});
    }
    return events;
}

struct PeerRun
{
    bool Ran = false;          // rs274 could be started at all
    bool Accepted = false;     // it ran the program to its end
    std::vector<Event> Events; // up to its program end, the end's own resets left out
    std::vector<std::string> Output;
};

// rs274's events. Its M2 resets the feed mode, stops the spindle and selects the XY
// plane and the first work offset; those resets, from its last feed-mode call on, are
// not the program's and are left out.
inline PeerRun PeerEvents(const Scratch& scratch, const std::string& program,
                          const std::string& toolsText = "")
{
    PeerRun run;
    const std::string path = scratch.Write("peer.ngc", program);
    const std::string tools = toolsText.empty() ? "" : scratch.Write("peer.tbl", toolsText);
    run.Accepted = RunReferenceInterpreter(path, &run.Output, tools);
    Offsets o;
    size_t beforeEnd = 0;
    for (const std::string& text : run.Output)
    {
        const size_t at = text.find("N..... ");
        if (at == std::string::npos) continue;
        run.Ran = true;
        const std::string call = text.substr(at + 7);
        const std::vector<double> v = Numbers(call.substr(call.find('(') + 1));
        auto is = [&](const char* name) { return call.rfind(std::string(name) + "(", 0) == 0; };
        if (is("STRAIGHT_FEED") || is("STRAIGHT_TRAVERSE"))
            run.Events.push_back(o.Point(is("STRAIGHT_FEED") ? "F" : "R", v));
        else if (is("ARC_FEED"))
            run.Events.push_back(o.Arc(v));
        else if (is("DWELL"))
            run.Events.push_back({"D", v});
        else if (is("START_SPINDLE_CLOCKWISE"))
            run.Events.push_back({"CW", {}});
        else if (is("START_SPINDLE_COUNTERCLOCKWISE"))
            run.Events.push_back({"CCW", {}});
        else if (is("STOP_SPINDLE_TURNING"))
            run.Events.push_back({"STOP", {}});
        else if (is("PROGRAM_STOP"))
            run.Events.push_back({"M0", {}});
        else if (is("USE_TOOL_LENGTH_OFFSET"))
            o.ToolX = v[0], o.ToolZ = v[2];
        else if (is("SET_G5X_OFFSET"))
            for (int i = 0; i < 6; ++i)
                o.Work[i] = v[1 + i];
        else if (is("SET_G92_OFFSET"))
            for (int i = 0; i < 6; ++i)
                o.Shift[i] = v[i];
        else if (is("SET_FEED_MODE"))
            beforeEnd = run.Events.size();
        else if (is("PROGRAM_END"))
        {
            run.Events.resize(beforeEnd);
            break;
        }
    }
    return run;
}

// The reference must be there: the test says which package to install.
inline void RequirePeer()
{
    std::vector<std::string> output;
    Scratch scratch;
    RunReferenceInterpreter(scratch.Write("probe.ngc", "G0 X0\nM2\n"), &output);
    bool found = false;
    for (const std::string& line : output)
        found |= line.find("N..... ") != std::string::npos;
    ASSERT_TRUE(found) << "rs274 cannot be run: install the Debian package linuxcnc-uspace";
}

} // namespace peer
