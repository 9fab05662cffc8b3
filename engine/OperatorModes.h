#pragma once
// The operator's switches that the OEM codes toggle and the LEDs show, where no
// other part of the engine owns the value. One record, held by the engine; every
// field is read by the LED evaluator and written only by the code runners (the
// user-interface thread and the script runner). A switch the machine acts on lives
// where the machine reads it (the driver block, the engine's own fields), never here
// as a second copy.

#include <cstdint>

struct OperatorModes
{
    uint8_t GaugeOn = 0;        // zeroing leaves the axis reading Gauge, not 0
    double Gauge = 0.0;         // gauge block height, current unit
    uint8_t ToolPathOff = 0;    // the tool-path views do not draw
    uint8_t EncoderZeroing = 0; // codes 344-346 zero the counters instead of setting offsets
    uint8_t MpgOption = 0;      // shown by LED 104
    // The tool-path views' mouse: option 1 makes every drag zoom, option 2 every drag
    // pan (pan wins when both are on).
    uint8_t ToolPathOption[2] = {};
    uint8_t PointCapture = 0;                // digitising captures points (probe mode 2)
    int32_t SavedJogMode = 0;                // "JogMode" held by a paired jog until its release
    int32_t ConfiguredSlaves[3] = {3, 3, 3}; // "Slave0".."Slave2": slave index 0-2 (A-C), 3 none
    uint8_t ClearStatusRequest = 0;          // the status label blanks the line next update
    uint8_t AddonScreenRequest = 0;
    uint8_t QuitWithoutSaving = 0;
    uint8_t ArcCentreMode = 0; // IJ mode: 0 incremental
    uint8_t MacroRecording = 0;
    int16_t MCodeNumber = 0; // the M code the button's code 301 runs
};
