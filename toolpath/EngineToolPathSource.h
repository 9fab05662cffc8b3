#pragma once
// The tool-path views' window on the running engine: each Read takes a snapshot of what a
// view draws from, and the records come from the engine's display list as read back from
// "Display.dat".

#include "toolpath/ToolPathSource.h"

class MotionEngine;

namespace corvane
{

class EngineToolPathSource : public ToolPathSource
{
  public:
    explicit EngineToolPathSource(MotionEngine& engine) : m_Engine(engine) {}

    void Read(ToolPathInputs& in) override;
    std::span<const DisplayRecord> Records() override;
    int32_t FirstRecordOfLine(int32_t line) override;
    ProbedPoints Probed() override;
    bool TakeRepaintRequest() override;
    void RaiseRepaintRequest() override;
    // The line the G-code list last asked to show, before it was limited to the program. There
    // is one list line for the whole program, so one request serves every view; the first view
    // that marks the line takes it.
    int RequestedLine() override;
    void ClearRequestedLine() override;
    static void PublishListLine(int line);
    bool TraceArc(const double start[6], const DisplayRecord& arc, int maxSteps,
                  std::vector<std::array<double, 4>>& points) override;

  private:
    MotionEngine& m_Engine;
};

} // namespace corvane
