#pragma once
// The LED codes: every indicator (screen LEDs, scripts' GetLED and GetOEMLed, the
// plug-ins' LED callback) asks one evaluator whether a numbered condition holds. It
// keeps no state, reads the machine as it stands, never allocates and never fails:
// a code without a condition is off. No Qt.

class MotionEngine;

namespace corvane
{

class CodeServices;

class LEDConditions
{
  public:
    // ui: Shift, Ctrl, the hot keys' switch and the normal-conditions monitor; null
    // reads none held, hot keys off and all normal.
    explicit LEDConditions(const MotionEngine& engine, const CodeServices* ui = nullptr)
        : engine_(engine), ui_(ui)
    {
    }
    bool GetLedState(int code) const;

  private:
    const MotionEngine& engine_;
    const CodeServices* ui_;
};

// What a screen LED or a script's GetLED number asks for: below 56, 800 + number.
constexpr int ScreenLedCode(int number)
{
    return number >= 0 && number < 56 ? 800 + number : number;
}

} // namespace corvane
