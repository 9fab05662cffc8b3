#pragma once
// The interpreter's one state record, InterpSetup, and the block it reads into.
// Plug-ins receive a pointer to InterpSetup and read it with their own copy of
// this definition, so the layout is pinned: fixed-width fields in a fixed order,
// explicit reserved bytes wherever natural alignment would leave a gap, and a
// static_assert on the size and on the offset of every named field.

#include <cstddef>
#include <cstdint>

// One G-code block as read from a line. Absent words hold the values ClearBlock
// stores: 0 for the Has flags, -1 for the integer words, -1.0 for F, P, Q and S.
struct InterpBlock
{
    int32_t HasA;
    uint8_t Reserved0[4];
    double AWord; // after scaling and mirroring
    int32_t HasB;
    uint8_t Reserved1[4];
    double BWord;
    int32_t HasC;
    uint8_t Reserved2[4];
    double CWord;
    char Comment[256]; // text of the last comment of the line
    int32_t DWord;
    int32_t EWord;
    double FWord;
    int32_t GByGroup[14]; // G code x 10 per modal group
    int32_t HWord;
    uint8_t Reserved3[4];
    double HValue;
    int32_t HasH;
    int32_t HasI;
    double IWord;
    int32_t HasJ;
    uint8_t Reserved4[4];
    double JWord;
    int32_t HasK;
    uint8_t Reserved5[4];
    double KWord;
    int32_t LWord;
    uint8_t Reserved6[4];
    double LValue;
    int32_t HasL;
    int32_t NWord;
    int32_t Motion; // motion this block performs, -1 none
    int32_t MWords;
    int32_t MByGroup[10];
    double PWord;
    double QWord;
    int32_t HasQ;
    int32_t HasR;
    double RWord;
    double SWord;
    int32_t TWord;
    int32_t HasX;
    double XWord; // after diameter halving, scaling and mirroring
    int32_t HasY;
    uint8_t Reserved7[4];
    double YWord;
    int32_t HasZ;
    uint8_t Reserved8[4];
    double ZWord;
};

// Values a lathe turning cycle hands to its macro.
struct TurnParams
{
    double XStart;
    double ZStart;
    double EndX;
    double EndZ;
    int32_t SpringPasses;
    uint8_t Reserved0[4];
    double Lead;
    double FirstPass;
    double CutDepth;
    double InFeed;
    double Chamfer;
    double ClearX;
    double ClearZ;
    double DepthLastPass;
    double MinDepth;
    double Taper[256];
    double ThreadDepthPerPass[256];
    double InFeedPerPass[256];
};

constexpr int kParamCount = 15000;   // #1..#14999 live in Params; entry 0 is unused
constexpr int kPendingCapacity = 50; // parameter settings one line may hold
constexpr int kTraceEntries = 50;
constexpr int kTraceNameLength = 80;

// Lengths are in the current program unit, rotary axes in degrees, G codes as ten
// times their number (G59.1 = 591).
struct InterpSetup
{
    double ShiftA;
    double PosA;
    double WorkA;
    double ShiftB;
    double PosB;
    double WorkB;
    double ShiftC;
    double PosC;
    double WorkC;
    int32_t ActiveG[13]; // active codes for the screens; entry 0 unused
    uint8_t Reserved0[4];
    double ShiftX;
    double ShiftY;
    double ShiftZ;
    InterpBlock Block;
    char PreparedLine[256]; // lower case, blanks removed: what is parsed
    int32_t PathMode;       // 1 exact stop, 2 blended
    int32_t SpindleTool;
    int32_t OffsetTool;
    int32_t TipCode;
    double NoseRadius;
    double PosX;
    double PosY;
    double PosZ;
    double CompRadius;
    int32_t CompSide; // 0 off, 1 right (G42), 2 left (G41)
    uint8_t Reserved1[4];
    double CannedClear;
    double CannedI;
    double CannedJ;
    double CannedK;
    int32_t CannedRepeat;
    uint8_t Reserved2[4];
    double CannedDwell;
    double CannedPeck;
    double CannedR;
    int32_t Incremental; // 0 G90, 1 G91
    int32_t FeedKind;    // 0 G94, 1 G93 inverse time, 2 G95 per revolution
    int32_t SpindleMode; // 960 or 970
    int32_t OverridesOn;
    double Feed; // as programmed; the engine overwrites it with its per-second rate
    int32_t Flood;
    int32_t LengthOffsetTool;
    int32_t Units; // 1 inch, 0 millimetre
    int32_t PreparedLength;
    int32_t Mist;
    int32_t ActiveMotion;
    int32_t FixtureIndex; // 1 G54 .. 6 G59, 7 and above G59 P
    uint8_t Reserved3[4];
    double WorkX;
    double WorkY;
    double WorkZ;
    double Params[kParamCount];
    int32_t PendingCount;
    int32_t PendingNumbers[kPendingCapacity];
    uint8_t Reserved4[4];
    double PendingValues[kPendingCapacity];
    int32_t Plane; // 1 XY, 2 YZ, 3 XZ
    uint8_t Reserved5[4];
    double CompPointX; // 1e-20: unset
    double CompPointY;
    double CompPointZ;
    int32_t RetractMode;
    int32_t SelectedTool;
    double SpindleSpeed;
    int32_t FeedSync;
    int32_t SpindleDir; // 1 stopped, 2 clockwise, 3 counter-clockwise
    int32_t TraceDepth;
    uint8_t Reserved6[4];
    double ToolLengthZ;
    double ToolOffsetX;
    int32_t ToolMax;
    int32_t CompTool;
    int32_t ArcIncremental; // 0 G90.1, 1 G91.1
    uint8_t Reserved7[4];
    double TotalOffset[6];
    uint8_t AutoTurnOff;
    uint8_t AutoEStop;
    uint8_t CompOffAtEnd;
    uint8_t LengthOffAtEnd;
    uint8_t OptStop;
    uint8_t M30Seen;
    uint8_t ProgramSafe;
    uint8_t HotKeyCheck;
    double JogSpeed;
    uint8_t GougeCheckOff;
    uint8_t Reserved8[7];
    double Scale[6];
    uint8_t Mirror[6];
    uint8_t RepeatRequest;
    uint8_t JogFollow;
    uint8_t ShiftOffAtEnd;
    uint8_t OriginsOff; // setting "OriginsOff"; only the logic configuration page uses it
    uint8_t Reserved9[2];
    int32_t ListedLine;
    uint8_t ListReload;
    char Trace[kTraceEntries][kTraceNameLength];
    uint8_t Reserved10[7];
    double ToolPathDroValue;
    uint8_t MillMode;
    uint8_t Reserved11[7];
    TurnParams Turn;
    InterpBlock TurnBlockCopy;
    uint8_t PolarOn;
    uint8_t Reserved12[7];
    double PolarCentreX;
    double PolarCentreY;
    double PolarAngle;
    double PolarRadius;
    double G73Pullback;
    int32_t LastLinearMotion;
    uint8_t DiameterMode;
    uint8_t LathePathRedraw;
    uint8_t LengthOffsetMode; // 0 none (G49), 1 G43, 2 G44: what G10 L1 re-applies
    uint8_t Reserved13;
    int32_t CutType;
    int32_t InfeedType;
    double BlockS;
    double RotationAngle;
    double RotationX;
    double RotationY;
    double SpindleLimit;
};

#include "interpreter/detail/InterpSetupLayout.h"
