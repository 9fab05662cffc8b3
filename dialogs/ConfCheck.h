#pragma once
// The configuration check: looks through the limit, home and probe inputs, the outputs
// and the motors for the settings most often behind support questions, writes its
// findings to "ConfCheck.txt" in the program folder (CR LF line ends) and opens that
// report in the operator's editor without waiting for it.

#include <string>

class MotionEngine;

namespace config
{

class CConfCheck
{
  public:
    explicit CConfCheck(MotionEngine& engine) : engine_(engine) {}

    // Writes the report and starts the editor; a report that cannot be created is
    // said in a message box, an editor that cannot start is not reported.
    void Run();

    // The report's text with LF line ends, as Run writes it (with CR LF).
    std::string Report() const;
    // The steps per second the enabled axes X to C need at their velocity; the spindle
    // takes no part.
    double RequiredRate() const;
    static std::string ReportPath();

  private:
    MotionEngine& engine_;
};

} // namespace config
