#pragma once
// The operator's switches that the OEM codes toggle and the LEDs show, where no
// other part of the engine owns the value. One record, held by the engine; every
// field is read by the LED evaluator and written only by the code runners (the
// user-interface thread and the script runner).

#include <cstdint>

struct OperatorModes
{
    uint8_t GaugeOn = 0;          // zeroing leaves the axis reading Gauge, not 0
    double Gauge = 0.0;           // gauge block height, current unit
    uint8_t NoG92Display = 0;     // axis DROs leave out the G92 offsets
    uint8_t ToolPathOff = 0;      // the tool-path views do not draw
    uint8_t SingleBlockInput = 0; // input #4 toggles single block
    uint8_t DriverOption = 0;     // a driver option that Reset clears (LED 51)
    uint8_t FixedOverrideFeed = 0;
    uint8_t EncoderZeroing = 0; // codes 344-346 zero the counters instead of setting offsets
    uint8_t M3MacroOff = 0;     // the "M3" macro is not run
    uint8_t MpgOption = 0;      // shown by LED 104
    uint8_t ToolPathOption[2] = {};
    uint8_t PointCapture = 0; // digitising captures points (probe mode 2)
    int32_t ProbeMode = 0;    // of axis X: 2 point capture
    uint8_t LimitOverride = 0;
    int32_t SavedJogMode = 0;                // "JogMode" held by a paired jog until its release
    int32_t ConfiguredSlaves[3] = {3, 3, 3}; // slave index 0-2 (A-C), 3 none
    int32_t StepSnapshot[3] = {};            // step counts of X, Y and A, for the driver
    uint8_t ClearStatusRequest = 0;          // the status label blanks the line next update
    uint8_t AddonScreenRequest = 0;
    uint8_t HelpRequest = 0;
    uint8_t QuitWithoutSaving = 0;
    uint8_t ArcCentreMode = 0; // IJ mode: 0 incremental
    uint8_t MacroRecording = 0;
    uint8_t DriverRestartRequest = 0; // the view's tick repeats the driver handshake
    int16_t MCodeNumber = 0; // the M code the button's code 301 runs
};
