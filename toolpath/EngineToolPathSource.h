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
    bool TakeRepaintRequest() override;
    // The G-code list asks for a line by setting it here.
    int RequestedLine() override { return m_RequestedLine; }
    void ClearRequestedLine() override { m_RequestedLine = 0; }
    void RequestLine(int line) { m_RequestedLine = line; }

  private:
    MotionEngine& m_Engine;
    int m_RequestedLine = 0;
};

} // namespace corvane
