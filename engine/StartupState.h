#pragma once
// How far the engine's start-up has come: the steps that run once per engine (the
// program has one engine), the counts its callers and tests read, and the axis enables
// that come on one by one over the first ticks after the start or the end of an
// emergency. The engine holds one as a member.

#include <cstdint>
#include <ctime>
#include <string>

struct StartupState
{
    // -- Once per engine --
    bool StartUpDone = false, IoLoadedOnce = false, UdpOpened = false, PlannerConfigured = false,
         FixturesLoaded = false, LinearityLoaded = false, PlugInsPostInitDone = false,
         ScrewMapsLoaded = false, LogOpened = false;
    // Every setting has been read once: from now on the engine's fields hold the values in
    // force, which a dialog, a button or a script may have changed since the profile was
    // written. A setting read again then is first written from its field (see the settings
    // table), so that no reload takes back what was set.
    bool SettingsInForce = false;

    // What the start found of an install Brevond left half done and what it did about it;
    // empty when there was none. It goes into the new error log, into a box the operator
    // answers, and onto the status line. Finished: the folder is as it was before.
    std::string StoppedInstall;
    bool StoppedInstallFinished = false;
    // A save of the profile at the start (before the plug-ins load, around their
    // post-initialisation) that failed, in the words the operator reads: kept for the status
    // line once the machine has started; empty when every save went well.
    std::string ProfileSaveFailed;

    int StartUpTailRuns = 0; // counted for the start-up's callers and tests
    int IoConfigLoads = 0;
    bool VerboseStartup = false;
    int32_t StartupTicks = 0;      // ticks since the start (or the end of an emergency), up to 12
    uint8_t EnableAtStart[6] = {}; // the axis enables that come on at ticks 5 .. 10
    time_t ConstructedAt = 0;      // start of this run, for "SecondsOn"
};
