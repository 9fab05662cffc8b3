// Bad input to the script functions of the screens, the program and the operator:
// numbers at the ends of their range, NaN and infinities, texts with NUL bytes and
// bytes that are not UTF-8. Each call gives its stated value or leaves a status text,
// and the machine keeps running.

#include "MethodRig.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace scripting::test
{
namespace
{

using basic::HostType;
using basic::Value;

std::vector<Value> Extremes(HostType t)
{
    const double inf = std::numeric_limits<double>::infinity();
    switch (t)
    {
    case HostType::Double:
        return {Value::Double(std::nan("")), Value::Double(inf), Value::Double(-1e308), Value::Double(1e308)};
    case HostType::Text:
        return {Value::String(std::string("G0 X1\0Y2", 8)), Value::String("\xff\xfe\x80 LOAD:\xff.tap"),
                Value::String(std::string(5000, 'A')), Value::String("")};
    case HostType::UShort:
        return {Value::Integer(0), Value::Integer(int16_t(-1))};
    case HostType::Byte:
        return {Value::Integer(0), Value::Integer(255)};
    case HostType::Bool:
        return {Value::Boolean(true)};
    default:
        return {Value::Integer(32767), Value::Integer(-32768), Value::Integer(-1)};
    }
}

// Answers the port requests of the calls as the driver's thread would: without it each port
// call waits out its whole patience for a driver that never comes.
class PortServer
{
  public:
    explicit PortServer(DriverBlock& b) : m_Thread([this, &b] { Serve(b); }) {}
    ~PortServer()
    {
        m_Stop = true;
        m_Thread.join();
    }
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;

  private:
    void Serve(DriverBlock& b)
    {
        while (!m_Stop)
        {
            if (b.PortReadDone.Load() == 0) b.PortReadDone = 1;
            if (b.PortWriteDone.Load() == 0) b.PortWriteDone = 1;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

TEST(ScriptBadInput, EveryMethodTakesExtremeArgumentsInEveryPosition)
{
    platform::ScriptedResponder boxes;
    for (const ScriptMethod& m : ScriptMethods())
    {
        if (m.Handler == &RecordCall) continue;
        const auto& params = m.Signature.Params;
        // One machine takes all of a method's calls: what one extreme leaves behind, the next
        // call meets.
        MethodRig r;
        const PortServer driver(r.B());
        // Each position in turn takes each extreme; the others a plain value.
        for (size_t at = 0; at < std::max<size_t>(params.size(), 1); ++at)
            for (const Value& extreme : params.empty() ? std::vector<Value>{Value()} : Extremes(params[at]))
            {
                r.number = std::nan("");
                r.coordinates = {std::nan(""), 1e308, -1e308, 0};
                std::vector<Value> args;
                for (size_t i = 0; i < params.size(); ++i)
                    args.push_back(i == at ? extreme : Extremes(params[i]).back());
                const Value answer = r.Call(m.Name(), args);
                EXPECT_EQ(r.lastError, 0) << m.Name();
                if (m.Signature.Result == HostType::Short || m.Signature.Result == HostType::UShort)
                {
                    double v = 0;
                    basic::ToDouble(answer, v);
                    EXPECT_TRUE(v >= -32768 && v <= 65535) << m.Name();
                }
            }
    }
}

} // namespace
} // namespace scripting::test
