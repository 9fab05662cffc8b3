// The settings table: every key the construction reads and the shutdown writes is in it
// once, and a profile with every setting away from its default comes back unchanged
// through a construction and a shutdown save.
#include "engine/tests/EngineRig.h"

#include "engine/SettingsTable.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/NumberText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <map>
#include <set>

using testing_support::TempFolder;

namespace
{
// "Key%d" with a range stands for every number of it.
std::vector<std::string> Expand(std::initializer_list<const char*> keys, int first = 0, int count = 1)
{
    std::vector<std::string> out;
    for (const char* key : keys)
        for (int n = first; n < first + count; ++n)
        {
            char text[40];
            std::snprintf(text, sizeof text, key, n);
            out.push_back(text);
        }
    return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& keys)
{
    to.insert(to.end(), keys.begin(), keys.end());
}

// The key lists are data, many keys a line.
// clang-format off
// The keys the engine's construction reads.
std::vector<std::string> ConstructionKeys()
{
    std::vector<std::string> k = Expand(
        {"LastMode", "Units", "PathMode", "DistanceMode", "FeedMode", "IJMode", "Diameter", "ToolPersist", "Tool",
         "G73PullBack", "G92Off", "RadiusCompOff", "ToolOffsetOff", "OriginsOff", "GougeCheck", "AdvancedComp",
         "OptStop", "M30SpinOff", "DwellinMilli", "INIT", "InitAllResets", "ProgramSafe", "WarnOnReset",
         "Rot360", "ShortRot", "ROTSOFT", "LookAhead", "CVUseAngle", "CVDegrees", "CVFeedOn", "CVFeedRate", "NURBS",
         "PlasmaMode", "NoAngle", "BlendFactor", "RapidFeed", "RapidOverRide", "OverMode2", "MaxFeedOverRide",
         "FeedInc", "ByPassFeed", "PlungeLimit", "NoPlunge", "RadiusA", "RadiusB", "RadiusC", "UseDiam",
         "InhibitDepth", "ZINHPersist", "HWSAFE", "SlaveHome", "HotKeyCheck", "AutoLimit", "SafeZStop", "SafeZType",
         "UseSafeZ", "G20X", "G20Y", "G20Z", "G20A", "G20B", "G20C", "PlasmaHome", "TouchX", "TouchZ",
         "DROPERSIST", "XStart", "YStart", "ZStart", "AStart", "BStart", "CStart", "SecondsOn", "JogMode", "JogInc",
         "JogSlide", "JogActive", "JogPersist", "JogHeat", "JogFollow", "VelMode", "VelPer1", "VelPer2", "VelPer3",
         "MPG1", "MPG2", "MPGFeed", "EncJogAxis1", "EncJogAxis2", "EncJogAxis3", "TaperRatio", "SpinCW", "SpinCCW",
         "Flood", "Mist", "NoSpindle", "NoFlood", "PWM", "PWMBase", "PWMin", "PULLEY", "SpinP", "SpinI", "SpinD",
         "SpinClosed", "SpinAverage", "SpinActual", "ImmediateOff", "SpinDelayCW", "SpinDelayCCW", "SpinDownCW",
         "SpinDownCCW", "SpinInc", "OVSpinInc", "AutoSpindle", "M3s", "ModSpindleOn", "ModSpindleReg",
         "ModSpindleCal", "LaserMode", "THC5", "TORCHVON", "TORCHVOLTS", "THCMax", "THCMin", "TorchOff",
         "PierceDelay", "OEMDUAL", "Z25D", "LaserStandby", "LaserXGrid", "LaserYGrid", "LaserAGrid", "TurnRevArc",
         "ToolPost", "ToolPostOffset", "FrontRear", "DepthLastPass", "InFeed", "Spring", "MinDepth", "XClear",
         "ZClear", "CutDepth", "Chamfer", "DepthFirstPass", "MinPerPass", "ToolLines", "ShowSolid", "ToolRotations",
         "ToolFlip", "Plane", "StockSize", "MatRed", "MatGreen", "MatBlue", "XMapOn", "YMapOn", "ZMapOn",
         "XCLength", "YCLength", "ZCLength", "Serial", "SerialServo", "SerialType", "BaudRate", "ComPort", "UseCR",
         "UseSLS", "DelinChar", "LaserPort", "LaserBaud", "LaserStops", "LaserData", "LaserInit", "LaserCommand",
         "ModBus", "ModPlug", "Devoze", "nModBusReg", "ModBusRegOn", "BitPack1", "BitPackOut", "BitPack1Reg",
         "BitPackOutReg", "UDP", "PanelOut", "WatchDog", "ChargeAlwaysOn", "RaiseLower", "SlowMode", "MaxNC10",
         "Sherline", "Debounce", "IndexDebounce", "DROFont", "LabelFont", "CodeFont", "ButtonFont", "Boxed",
         "HiRes", "Flash", "MenuOff", "KeyClick", "Sounds", "Voices", "HotKeysPersist", "DROLOCK", "ThrottleFunc",
         "IncBuffer", "LastWizard", "MacroPump", "OffPersist", "OffDialogs", "G54Back", "AutoTool", "PROBETLO",
         "Dig4Axis", "DigLetter", "Formular"});
    Append(k, Expand({"Formula%d", "M%dMax", "M%dMin", "M%dRefHome", "Dist%d"}, 0, 6));
    Append(k, Expand({"Enc%d"}, 0, 4));
    Append(k, Expand({"MPGVel%d", "Encoder%dActive", "Encoder%dAPort", "Encoder%dAPin", "Encoder%dBPort",
                      "Encoder%dBPin", "Encoder%dCal"},
                     0, 7));
    Append(k, Expand({"SPEED%d", "LSPEED%d", "SPINREV%d", "SPINRATIO%d"}, 1, 25));
    Append(k, Expand({"OEM%d"}, 1, 15));
    Append(k, Expand({"OEMDRO%i", "OEMLED%i"}, 0, 256));
    return k;
}

// The first group of the shutdown save. "AutoCalcs" belongs to the main view, which
// keeps its own flag.
std::vector<std::string> FirstGroupKeys()
{
    return Expand({"m_SafeZ", "CVUseAngle", "CVDegrees", "ROTSOFT", "PROBETLO", "SlaveHome", "JogHeat", "KeyClick",
                   "THC5", "SpinInc", "M30SpinOff", "Boxed", "SafeZStop", "SafeZType", "UseDiam", "ToolLines", "NURBS",
                   "ToolPersist", "KeepRef", "TurnRevArc", "TORCHVON", "TORCHVOLTS", "HWSAFE", "ShortRot",
                   "LookAhead", "WatchDog", "Plane", "MPG1", "MPG2", "HotKeysPersist", "HoldInput1", "M3s", "HiRes",
                   "UseCR", "DelinChar", "PlasmaHome", "Rot360", "Devoze", "UseSLS", "UDP", "DROFont", "LabelFont",
                   "CodeFont", "ButtonFont"});
}

// The second group: only a complete save writes it.
std::vector<std::string> SecondGroupKeys()
{
    std::vector<std::string> k = Expand(
        {"OverMode2", "BitPack1", "BitPack1Reg", "BitPackOut", "BitPackOutReg", "LaserPort", "LaserBaud",
         "LaserStops", "LaserData", "LaserInit", "LaserCommand", "MacroPump", "PierceDelay", "VelPer1", "VelMode",
         "VelPer2", "VelPer3", "TouchX", "TouchZ", "G20X", "G20Y", "G20Z", "G20A", "G20B", "G20C", "MPGFeed",
         "ModSpindleCal", "ModSpindleOn", "ModSpindleReg", "ShuttleAccel", "Flash", "ImmediateOff", "UseSafeZ",
         "AdvancedComp", "TorchOff", "LaserStandby", "RaiseLower", "OEMDUAL", "IncBuffer", "PanelOut",
         "nModBusReg", "ModBusRegOn", "Tool", "Sherline", "ToolPost", "RapidOverRide", "XCLength", "YCLength",
         "ZCLength", "ToolPostOffset", "FrontRear", "ByPassFeed", "XMapOn", "YMapOn", "ZMapOn", "SecondsOn",
         "SerialType", "SpinAverage", "Dig4Axis", "DigLetter", "CutType", "InfeedType", "LastWizard", "Z25D",
         "ModBus", "ChargeAlwaysOn", "ToolFlip", "SpinCCW", "SpinCW", "Flood", "Mist", "SpinActual", "SpinDelayCW",
         "SpinDelayCCW", "SpinDownCW", "SpinDownCCW", "StockSize", "ShowSolid", "RapidFeed", "MatRed", "MatGreen",
         "MatBlue", "SpinP", "SpinI", "SpinD", "SpinClosed", "MinPerPass", "NoSpindle", "NoFlood", "PWMin",
         "PULLEY", "PWM", "FeedInc", "DepthLastPass", "InFeed", "Spring", "MinDepth", "XClear", "ZClear",
         "CutDepth", "Chamfer", "DepthFirstPass", "MaxNC10", "OffPersist", "Diameter", "OffDialogs", "G54Back",
         "GougeCheck", "JogActive", "SlowMode", "JogPersist", "ToolRotations", "SoftLimit", "JogMode",
         "EncJogAxis1", "EncJogAxis2", "EncJogAxis3", "TaperRatio", "XStart", "YStart", "ZStart", "AStart",
         "BStart", "CStart", "OVSpinInc", "TangentalControl", "BaudRate", "ComPort", "NoPlunge", "PlungeLimit",
         "AutoTool", "AutoSpindle", "LaserMode", "FeedMode", "AAngular", "BAngular", "CAngular", "OriginSphere",
         "m_3dCompass", "Boundries", "ToolPosition", "AParallel", "ZINHPersist", "OVPersist", "BacklashOn",
         "ThrottleFunc", "JoyOn", "PWMBase", "JogSpeed", "G73PullBack", "CVFeedOn", "CVFeedRate", "AtoX", "AtoY",
         "AtoZ", "JogInc", "JogSlide", "THCMax", "THCMin", "RadiusA", "RadiusB", "RadiusC", "LiftLevel",
         "LiftAngle", "InhibitDepth", "LaserXGrid", "LaserYGrid", "LaserAGrid", "THCSpeed", "BlendFactor",
         "PulseSpeed", "Formular"});
    Append(k, Expand({"Dist%d", "Formula%d", "RefSpeed%d", "M%dSoftRamp", "M%dMax", "M%dMin", "M%dNeg",
                      "M%dAutoZero", "BLState%d", "M%dRefHome"},
                     0, 6));
    Append(k, Expand({"MPGVel%d", "M%dRev", "AxisToMotor%d"}, 0, 7));
    Append(k, Expand({"OEM%d"}, 1, 15));
    Append(k, Expand({"SPEED%d", "LSPEED%d", "SPINREV%d", "SPINRATIO%d"}, 1, 25));
    Append(k, Expand({"Enc%d"}, 0, 4));
    Append(k, Expand({"OEMDRO%i", "OEMLED%i"}, 0, 256));
    Append(k, Expand({"JogInc%d"}, 0, 10));
    return k;
}

// clang-format on

struct Entry
{
    const EngineSetting* Row;
    int N;
};

// Every key of the table with its row.
std::map<std::string, Entry> TableKeys()
{
    std::map<std::string, Entry> keys;
    for (const EngineSetting& row : EngineSettingsTable())
        for (int n = row.First; n < row.First + row.Count; ++n)
        {
            const bool fresh = keys.emplace(row.KeyFor(n), Entry{&row, n}).second;
            EXPECT_TRUE(fresh) << row.KeyFor(n) << " is listed twice";
        }
    return keys;
}
} // namespace

TEST(SettingsTable, HoldsEveryKeyOfTheReadAndTheSaveOnce)
{
    const std::map<std::string, Entry> table = TableKeys();
    for (const std::string& key : ConstructionKeys())
    {
        auto it = table.find(key);
        ASSERT_NE(it, table.end()) << key;
        EXPECT_EQ(it->second.Row->Reader, SettingReader::Construction) << key;
    }
    for (const auto& [keys, group] : {std::pair{FirstGroupKeys(), SettingSave::Always},
                                      std::pair{SecondGroupKeys(), SettingSave::Complete}})
        for (const std::string& key : keys)
        {
            auto it = table.find(key);
            ASSERT_NE(it, table.end()) << key;
            EXPECT_EQ(it->second.Row->Save, group) << key;
        }
    // A row nobody reads is written for the record; a row nobody writes is read.
    for (const auto& [key, entry] : table)
        EXPECT_FALSE(entry.Row->Reader == SettingReader::Nobody && entry.Row->Save == SettingSave::Never)
            << key;
}

TEST(SettingsTable, DefaultsPerNumberAndUnit)
{
    const std::map<std::string, Entry> table = TableKeys();
    auto def = [&](const char* key, bool inch = false)
    {
        const Entry& e = table.at(key);
        return e.Row->DefaultFor(e.N, inch);
    };
    EXPECT_EQ(def("Formula0"), "x");
    EXPECT_EQ(def("Formula5"), "c");
    EXPECT_EQ(def("EncJogAxis1"), "0");
    EXPECT_EQ(def("EncJogAxis3"), "2");
    EXPECT_EQ(def("JogInc4"), ".0001");
    EXPECT_EQ(def("JogInc9"), ".0001");
    EXPECT_EQ(def("XCLength"), "1250");
    EXPECT_EQ(def("XCLength", true), "50");
    EXPECT_EQ(def("SPEED25"), "25000");
}

// Every setting the construction reads and the shutdown writes, set away from its
// default, comes back as the same text. The settings whose saved value is not the value
// read say why below.
TEST(SettingsTable, EverySettingSurvivesAConstructionAndAShutdownSave)
{
    TempFolder dir;
    const std::string path = dir.File("p.xml");

    // Written from what the start-up or the run sets, not from what the construction read.
    const std::set<std::string> notRoundTrip = {
        "JogSlide",  // the construction sets 0.1
        "UDP",       // the construction switches the exchange off
        "SecondsOn", // this run's seconds are added
        "THCMax",    // the limits in force are written; the start-up makes the configured ones so
        "THCMin",
    };
    // Values that must stay within the range the read holds them to.
    const std::map<std::string, std::string> inRange = {
        {"SpinCW", "11"},      {"SpinCCW", "12"},     {"Flood", "10"},      {"Mist", "7"},
        {"PULLEY", "17"},      {"EncJogAxis1", "5"},  {"EncJogAxis2", "4"}, {"EncJogAxis3", "3"},
        {"PlungeLimit", "42"}, {"CVDegrees", "42.5"},
    };
    const std::set<SettingReader> readAtConstruction = {SettingReader::Construction,
                                                        SettingReader::MoveSettings, SettingReader::SoftRamps,
                                                        SettingReader::JogIncrements};

    std::map<std::string, std::string> written;
    {
        XmlProfile profile(path);
        int i = 0;
        for (const auto& [key, entry] : TableKeys())
        {
            const EngineSetting& row = *entry.Row;
            const std::string def = row.DefaultFor(entry.N, false);
            std::string value;
            ++i;
            if (inRange.count(key))
                value = inRange.at(key);
            else if (row.Type == SettingType::Flag || row.Type == SettingType::FlagInt)
                value = def == "1" ? "0" : "1";
            else if (row.Type == SettingType::Int)
                value = std::to_string(std::atoi(def.c_str()) + 3 + i % 50);
            else if (row.Type == SettingType::Real)
            {
                // A value of its own that the row's limits hold.
                double v = i + 1.0 / 3.0;
                if (!row.Accepts(v)) v = row.Low + std::fmod(v, row.High - row.Low);
                value = platform::FormatSettingNumber(v);
            }
            else
                value = "text <" + key + "> & more";
            profile.WriteString("Preferences", key, value);
            if (row.Save != SettingSave::Never && readAtConstruction.count(row.Reader) &&
                !notRoundTrip.count(key))
                written[key] = value;
        }
        profile.WriteString("Preferences", "Units", "0");
        profile.WriteString("Preferences", "DROPERSIST", "1");
        profile.WriteString("Preferences", "ToolPersist", "1");
    }
    ASSERT_GT(written.size(), 800u); // the test is not vacuous
    {
        testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
        EXPECT_EQ(rig.S().SpindleTool, std::atoi(written.at("Tool").c_str()));
        EXPECT_EQ(rig.E().SoftMaxUnits[3], rig.E().SoftMaxConfig[3]);
    }
    XmlProfile again(path);
    for (const auto& [key, value] : written)
        EXPECT_EQ(again.GetString("Preferences", key, "(missing)"), value) << key;
}

// Every setting the start-up reads, set away from its default, reaches its field through
// the table; those the shutdown writes come back as the same text.
TEST(SettingsTable, EveryStartUpSettingSurvivesAStartUpAndAShutdownSave)
{
    TempFolder dir;
    const std::string path = dir.File("p.xml");

    // Read by the start-up's callers or by other loads, not by the start-up itself.
    const std::set<std::string> elsewhere = {
        "PulseSpeed", // the program reads it before the engine starts the driver
    };
    // Values the start-up holds within a range, and colours as hexadecimal text.
    const std::map<std::string, std::string> chosen = {
        {"JogSpeed", "37.5"},     {"THCSpeed", "42.5"},     {"ShuttleAccel", "250000"},
        {"ColorRef", "0x123456"}, {"ColorUnRef", "ABCDEF"}, {"ColorBac", "0X00ff10"},
        {"AParallel", "2"},
    };

    std::map<std::string, std::string> written;
    {
        XmlProfile profile(path);
        // An amount to take up: without one the backlash switch goes off.
        profile.WriteString("Preferences", "BackY", "0.02");
        int i = 0;
        for (const auto& [key, entry] : TableKeys())
        {
            const EngineSetting& row = *entry.Row;
            if (row.Reader != SettingReader::StartUp || elsewhere.count(key)) continue;
            const std::string def = row.DefaultFor(entry.N, false);
            std::string value;
            ++i;
            if (chosen.count(key))
                value = chosen.at(key);
            else if (row.Type == SettingType::Flag || row.Type == SettingType::FlagInt)
                value = def == "1" ? "0" : "1";
            else if (row.Type == SettingType::Int)
                value = std::to_string(std::atoi(def.c_str()) + 3 + i % 50);
            else
                value = platform::FormatSettingNumber(i + 1.0 / 3.0);
            profile.WriteString("Preferences", key, value);
            if (row.Save != SettingSave::Never) written[key] = value;
        }
    }
    ASSERT_GT(written.size(), 40u);
    {
        testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
        MotionEngine& e = rig.E();
        e.StartUp();
        // Rows the shutdown leaves to the configuration pages: their fields.
        EXPECT_FALSE(e.IgnoreToolChange); // "IGNORETOOL" 1: tool changes are obeyed
        EXPECT_TRUE(e.AutoEStop);
        EXPECT_EQ(e.Block.LcdOn, 1);
        EXPECT_EQ(e.ColourRef, 0x123456u);
        EXPECT_EQ(e.ColourUnRef, 0xABCDEFu);
        EXPECT_EQ(e.ColourBack, 0x00ff10u);
        EXPECT_GT(e.HotKeys[3], 999);
        EXPECT_GT(e.AxisKeys[11], 999);
        EXPECT_DOUBLE_EQ(e.Setup.JogSpeed, 0.375);
        e.SaveSettings();
    }
    XmlProfile again(path);
    for (const auto& [key, value] : written)
        EXPECT_EQ(again.GetString("Preferences", key, "(missing)"), value) << key;
}

// A stored value the engine cannot use (a text that is no number, a number outside the
// setting's limits) is refused as it is read: the default is kept and the error log names
// the key and the text. The dialogs refuse typed values by the same limits.
TEST(SettingsTable, AStoredValueOutsideItsLimitsKeepsTheDefaultAloud)
{
    TempFolder dir;
    {
        XmlProfile p(dir.File("p.xml"));
        p.WriteString("Preferences", "ComPort", "0");
        p.WriteString("Preferences", "CVDegrees", "400");
        p.WriteString("Preferences", "SpinDelayCW", "-2");
        p.WriteString("Preferences", "Steps0", "abc");
        p.WriteString("Preferences", "Vel1", "-5");
        p.WriteString("Preferences", "BaudRate", "38400"); // within: taken
        p.WriteString("Preferences", "OEM7", "70000");     // no wrap onto code 4464
        p.WriteString("Preferences", "PWMin", "150");
        p.WriteString("Preferences", "ModSpindleReg", "70000");
        // What an earlier option page let through: a G73 rise and a Z-inhibit depth of 1e300,
        // a lathe pass count of -1e300.
        p.WriteString("Preferences", "G73PullBack", "1.e+300");
        p.WriteString("Preferences", "InhibitDepth", "-1e300");
        p.WriteString("Preferences", "Spring", "-1.e+300");
        p.Save();
    }
    std::string before;
    platform::ReadFileWhole(platform::ErrorLogPath(), before);
    testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
    rig.E().LoadMotorSettings();
    EXPECT_EQ(rig.E().ComPort, 1);
    EXPECT_EQ(rig.E().BaudRate, 38400);
    EXPECT_EQ(rig.E().Planning.CVDegrees, 0.0);
    EXPECT_EQ(rig.E().SpinDelayCW, 1.0);
    EXPECT_EQ(rig.E().ConfiguredSteps[0], 1000.0);
    EXPECT_EQ(rig.E().ConfiguredVelocity[1], 2.0);
    EXPECT_EQ(rig.E().OemTrigCode[6], -1);
    EXPECT_EQ(rig.E().PwmMin, 0);
    EXPECT_EQ(rig.E().ModSpindleReg, 64);
    EXPECT_EQ(rig.E().Setup.G73Pullback, 0.1);
    EXPECT_EQ(rig.E().InhibitDepth, 0.0);
    EXPECT_EQ(rig.E().TurningCycles.Spring, 1.0);
    std::string log;
    platform::ReadFileWhole(platform::ErrorLogPath(), log);
    log = log.substr(std::min(before.size(), log.size()));
    for (const char* said :
         {"Setting ComPort = \"0\" is not usable; the default is kept",
          "Setting CVDegrees = \"400\" is not usable", "Setting SpinDelayCW = \"-2\"",
          "Setting Steps0 = \"abc\" is not usable", "Setting Vel1 = \"-5\"", "Setting OEM7 = \"70000\"",
          "Setting PWMin = \"150\"", "Setting ModSpindleReg = \"70000\"",
          "Setting G73PullBack = \"1.e+300\" is not usable", "Setting InhibitDepth = \"-1e300\"",
          "Setting Spring = \"-1.e+300\""})
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    EXPECT_EQ(log.find("BaudRate"), std::string::npos);

    ASSERT_NE(FindEngineSetting("Steps3"), nullptr);
    EXPECT_EQ(FindEngineSetting("Steps3")->LimitsText(), "above 0 up to 1000000000");
    EXPECT_EQ(FindEngineSetting("ComPort")->LimitsText(), "from 1 to 255");
    EXPECT_FALSE(FindEngineSetting("ComPort")->Accepts(2.5)) << "a whole setting";
    EXPECT_EQ(FindEngineSetting("NoSuchKey"), nullptr);
}

namespace
{
// A field's value as text, for the comparison and the failure message.
std::string FieldText(MotionEngine& e, const EngineSetting& row, int n)
{
    const SettingValue v = SettingFieldValue(e, row, n);
    return row.Type == SettingType::Text ? v.Text : platform::FormatShortest(v.Number);
}

// Moves a field away from what it holds, to a value its setting takes: a flag flips, a
// number steps inside the setting's limits, a text grows.
void MoveField(MotionEngine& e, const EngineSetting& row, int n)
{
    SettingValue v = SettingFieldValue(e, row, n);
    const double d = row.Type == SettingType::Real ? 0.25 : 1;
    if (row.Type == SettingType::Text)
        v.Text += "q";
    else if (row.Type == SettingType::Flag || row.Type == SettingType::FlagInt)
        v.Number = v.Number != 0 ? 0 : 1;
    else
        v.Number = row.Accepts(v.Number + d) ? v.Number + d : v.Number - d;
    SetSettingField(e, row, n, v);
}
} // namespace

// What a dialog, a button or a script sets in the engine stands: every setting the engine
// saves itself, moved away from what the profile holds, keeps its value through every
// load that reads settings again while the program runs (the I/O reload after the ports
// and pins or the slave axes, the motor settings after motor tuning, the jog tuning after
// the hot keys, the jog increments of a screen set, the backlash after its dialog, a unit
// rescale) and through Reset; the shutdown save writes it and the next start reads it.
TEST(SettingsTable, WhatTheEngineHoldsStandsThroughEveryReloadAndARestart)
{
    TempFolder dir;
    // Written from what the start-up or the run sets, not from the field as it stands.
    const std::set<std::string> notRoundTrip = {
        "JogSlide",   // the construction sets 0.1
        "UDP",        // the construction switches the exchange off
        "Tool",       // kept only with "ToolPersist"
        "FeedMode",   // a mill's interpreter starts in units per minute
        "PulseSpeed", // the program reads it before the engine starts
    };
    {
        XmlProfile p(dir.File("p.xml"));
        // An amount to take up, so that the backlash switch means something.
        p.WriteString("Preferences", "BackX", "0.05");
    }
    std::map<std::string, std::string> moved;
    {
        testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
        MotionEngine& e = rig.E();
        e.StartUp();
        for (const EngineSetting& row : EngineSettingsTable())
        {
            if (row.Save == SettingSave::Never || !row.Field || row.Saved) continue;
            for (int n = row.First; n < row.First + row.Count; ++n)
            {
                MoveField(e, row, n);
                moved[row.KeyFor(n)] = FieldText(e, row, n);
            }
        }
        e.SetSafeZHeight(e.SafeZHeight + 2.5);
        ASSERT_GT(moved.size(), 800u); // the test is not vacuous
        for (const char* key : {"KeepRef", "BacklashOn", "HoldInput1", "M0Rev", "AAngular", "JogInc3"})
            ASSERT_TRUE(moved.count(key)) << key;

        e.LoadIoConfig();
        e.LoadMotorSettings();
        for (int axis = 0; axis < 6; ++axis)
            e.LoadMotorTuning(axis);
        e.LoadJogIncrements();
        e.LoadBacklashSettings();
        e.RescaleForUnits();
        e.Block.DriverRequest = 5;
        e.ServiceResetRequest();
        e.LoadIoConfig();

        const auto check = [&](const char* when)
        {
            for (const EngineSetting& row : EngineSettingsTable())
            {
                if (row.Save == SettingSave::Never || !row.Field || row.Saved) continue;
                for (int n = row.First; n < row.First + row.Count; ++n)
                    EXPECT_EQ(FieldText(e, row, n), moved.at(row.KeyFor(n))) << row.KeyFor(n) << " " << when;
            }
        };
        check("after the reloads and Reset");
        moved["m_SafeZ"] = platform::FormatShortest(e.SafeZHeight);
        e.SaveSettings();
        rig.profile->Save();
    }
    // The next start: every value comes back.
    testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
    MotionEngine& e = rig.E();
    e.StartUp();
    for (const EngineSetting& row : EngineSettingsTable())
    {
        if (row.Save == SettingSave::Never || !row.Field || row.Saved || row.Reader == SettingReader::Nobody)
            continue;
        for (int n = row.First; n < row.First + row.Count; ++n)
        {
            if (notRoundTrip.count(row.KeyFor(n))) continue;
            EXPECT_EQ(FieldText(e, row, n), moved.at(row.KeyFor(n))) << row.KeyFor(n) << " after a restart";
        }
    }
    EXPECT_EQ(platform::FormatShortest(e.SafeZHeight), moved.at("m_SafeZ"));
}

// The lathe's option page shows and sets the turning cut and infeed types; the shutdown
// writes them, and the next start must show what the last one left, not 0.
TEST(SettingsTable, TheTurningCutAndInfeedTypesComeBackAtTheNextStart)
{
    TempFolder dir;
    {
        testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
        MotionEngine& e = rig.E();
        e.StartUp();
        e.Setup.CutType = 2;
        e.Setup.InfeedType = 3;
        e.SaveSettings();
        rig.profile->Save();
        // What an earlier run left in memory must not stand in for the profile.
        e.Setup.CutType = 0;
        e.Setup.InfeedType = 0;
    }
    testing_support::EngineRig rig(testing_support::EngineRigOptions().InFolder(dir.Path()));
    MotionEngine& e = rig.E();
    e.StartUp();
    EXPECT_EQ(e.Setup.CutType, 2);
    EXPECT_EQ(e.Setup.InfeedType, 3);
}
