/*
 * Cuts the bytes of a serial port into lines and keeps them for a reader. A delivery comes in on
 * the port's event thread through OnPortEvent and Receive, which gathers it under m_Lock until an
 * end makes CompleteLine push the line into the ring store. GetFiFoEntry takes lines out, after
 * completing one left waiting without an end. Where both locks are held, m_Lock is taken first and
 * the store's second.
 */
#include "devices/SerialMonitor.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace
{
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How long a line may wait after its last byte before a read takes it as complete.
constexpr int64_t FlushAfterMs = 50;
// The history keeps its last 100 characters once it holds more than 50 lines.
constexpr int HistoryLines = 50;
constexpr size_t HistoryKeep = 100;
} // namespace

double SerialLaserValue(const std::string& line)
{
    if (line.size() < 2) return 0.0;
    const char* p = line.data() + 1;
    const char* end = line.data() + line.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first:
    // "> +12.5mm" gives 12.5.
    if (p < end && *p == '+') ++p;
    double value = 0.0;
    const auto [next, error] = std::from_chars(p, end, value);
    (void)next;
    return error == std::errc() ? value : 0.0;
}

SerialLineStore::SerialLineStore() { m_Lines.fill(Empty); }

void SerialLineStore::Push(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    int write = m_Write.load();
    m_Lines[static_cast<size_t>(write)] = line;
    write = (write + 1) % Slots;
    m_Write.store(write);
    // With read at 0 and write at 99, the push fills slot 99 and write wraps to 0; read moves to
    // 1, which drops slot 0 and leaves 99 lines.
    if (write == m_Read.load()) m_Read.store((write + 1) % Slots); // full: the oldest goes
}

std::string SerialLineStore::Take()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const int read = m_Read.load();
    if (read == m_Write.load()) return Empty;
    std::string line = std::move(m_Lines[static_cast<size_t>(read)]);
    m_Lines[static_cast<size_t>(read)] = Empty;
    m_Read.store((read + 1) % Slots);
    return line;
}

void SerialLineStore::ResetWrite()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Write.store(0);
}

SerialMonitor::SerialMonitor(std::function<int64_t()> clockMs)
    : m_Clock(clockMs ? std::move(clockMs) : std::function<int64_t()>(SteadyMs))
{
    m_Callback.Set(this, &SerialMonitor::OnPortEvent);
    m_Port.SetCallback(&m_Callback);
}

// The port's thread calls back into this object, and m_Callback is destroyed before m_Port, so the
// port is closed before the members go.
SerialMonitor::~SerialMonitor() { m_Port.Close(); }

SerialMonitorSettings SerialMonitor::Settings() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Settings;
}

int SerialMonitor::Open(const SerialMonitorSettings& settings)
{
    // The stop joins the event thread, which takes m_Lock in Receive, so m_Lock must not be held
    // here.
    m_Port.Stop();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Settings = settings;
    }
    SerialPort::SetStopBitsChoice(0);
    const std::string name = "COM" + std::to_string(settings.Port);
    const int result = m_Port.Open(name.c_str(), settings.Baud, settings.Parity, settings.DataChoice != 0 ? 8 : 7, 0);
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Live = result == SerialPort::OpenOk ? " Serial Initialized " : " Port Opening Error ";
    m_Line.clear();
    return result;
}

void SerialMonitor::Stop() { m_Port.Stop(); }

bool SerialMonitor::Send(const std::string& text)
{
    if (!m_Port.Running() || m_Port.IsSending() || text.size() >= SerialPort::TransmitSize) return false;
    m_Port.Send(text.data(), static_cast<int>(text.size()));
    return true;
}

std::string SerialMonitor::LiveText() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Live;
}

std::string SerialMonitor::History() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_History;
}

void SerialMonitor::OnPortEvent(int event)
{
    if (event != SerialDataReceived) return;
    Receive(m_Port.ReceivedData(), m_Port.ReceivedCount());
    // The port reads nothing more until this request, so its receive buffer stays unchanged while
    // Receive copies it.
    m_Port.RearmRead();
}

// Called with m_Lock held.
void SerialMonitor::CompleteLine(bool fromFlush)
{
    m_Store.Push(m_Line);
    if (!fromFlush)
    {
        // The empty line a CR LF end leaves behind carries no reading: it keeps the value
        // the line before it gave.
        if (m_Settings.Laser && !m_Line.empty()) m_Laser.store(SerialLaserValue(m_Line));
        m_History += m_Line + "\r\n";
        // With 51 lines of 12 characters, ends included, 512 of the 612 are erased, and the text
        // left starts inside a line.
        if (std::count(m_History.begin(), m_History.end(), '\n') > HistoryLines &&
            m_History.size() > HistoryKeep)
            m_History.erase(0, m_History.size() - HistoryKeep);
    }
    m_Line.clear();
}

void SerialMonitor::Receive(const char* data, int count)
{
    if (data == nullptr || count <= 0) return;
    const std::string bytes(data, static_cast<size_t>(count));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_LastByteMs = m_Clock();
    // Taken before this delivery is added: after "5" and then "1" the live text is "5", and the CR
    // that follows makes it "51".
    m_Live = m_Line;
    bool ends = false;
    if (m_Settings.UseChar != 0)
    {
        const int code = std::atoi(m_Settings.Delineator.c_str());
        ends = bytes.find(static_cast<char>(code)) != std::string::npos;
    }
    else
    {
        ends = bytes.find('\n') != std::string::npos || bytes.back() == '\r';
    }
    if (ends)
        CompleteLine(false);
    else
        m_Line += bytes;
}

void SerialMonitor::FlushLine()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // A wait of exactly 50 ms is not yet enough, and an empty line is never flushed, so a silent
    // port adds nothing to the store.
    if (!m_Line.empty() && m_Clock() - m_LastByteMs > FlushAfterMs) CompleteLine(true);
}

std::string SerialMonitor::GetFiFoEntry()
{
    FlushLine();
    return m_Store.Take();
}
