#include "devices/SerialPort.h"

#include "devices/detail/SerialLine.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace line = devices::detail;

namespace
{
std::atomic<int> g_TwoStopBits{0};

// How often the modem lines are looked at while they are watched: the kernel offers no
// descriptor that wakes on a modem line.
constexpr int ModemPollMs = 50;
} // namespace

void SerialPort::SetStopBitsChoice(int twoStopBits)
{
    g_TwoStopBits.store(twoStopBits != 0 ? 1 : 0);
}

int SerialPort::StopBitsChoice()
{
    return g_TwoStopBits.load();
}

SerialPort::SerialPort() : m_Wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort()
{
    Close();
}

void SerialPort::SetReadSize(int n)
{
    m_ReadSize = n < 1 ? 1 : n > MaxReadSize ? MaxReadSize : n;
}

int SerialPort::InputQueueCount() const
{
    std::lock_guard lock(m_FdLock);
    int input = 0;
    int output = 0;
    if (m_Fd < 0 || line::QueueCounts(m_Fd, input, output) != 0) return 0;
    return input;
}

void SerialPort::Ask(unsigned request)
{
    m_Requests.fetch_or(request, std::memory_order_acq_rel);
    const uint64_t one = 1;
    if (m_Wake >= 0) (void)!::write(m_Wake, &one, sizeof one);
}

void SerialPort::Notify(int event)
{
    if (m_Callback != nullptr) m_Callback->Invoke(event);
}

int SerialPort::Open(const char* name, int baud, int parity, int dataBits, int watchModem)
{
    Stop();
    std::lock_guard control(m_ControlLock);
    // Asked from the listener, the old thread is still the caller: it cannot be replaced.
    if (m_Thread.joinable()) return OpenPortFailed;
    if (name == nullptr) return OpenNoName;
    m_Name = std::string(name).substr(0, 10);
    m_Baud = baud;
    m_Parity = parity;
    m_WatchModem = watchModem;
    if (m_Wake < 0) return OpenEventsInvalid;

    const int fd = line::OpenExclusive(line::SerialDeviceFor(name));
    if (fd < 0) return OpenPortFailed;

    int result = OpenOk;
    int lines = 0;
    if (watchModem != 0 && line::ReadModemLines(fd, lines) != 0) result = OpenModemWatchFailed;
    line::SerialLineChange change;
    change.Baud = baud;
    change.DataBits = dataBits;
    change.Parity = parity == 1 ? line::ParityOdd : parity == 2 ? line::ParityEven : line::ParityNone;
    change.StopBits = StopBitsChoice() != 0 ? 2 : 1;
    change.Flow = line::FlowNone;
    if (baud <= 0 || line::ChangeLine(fd, change) != 0) result = OpenLineRefused;
    if (result != OpenOk)
    {
        line::CloseExclusive(fd);
        return result;
    }
    // DTR and RTS go on and stay on (a pseudo-terminal has neither).
    line::MoveModemLines(fd, line::LineDtr | line::LineRts, 0);

    {
        std::lock_guard lock(m_FdLock);
        m_Fd = fd;
    }
    m_Requests.store(0);
    uint64_t stale = 0;
    (void)!::read(m_Wake, &stale, sizeof stale);
    {
        std::lock_guard lock(m_SendLock);
        m_WritePending.store(0);
        m_Running.store(1, std::memory_order_release);
    }
    m_Thread = std::thread([this, fd, watch = watchModem != 0] { Run(fd, watch); });
    return OpenOk;
}

void SerialPort::Send(const void* data, int length)
{
    if (data == nullptr || length < 0 || length >= TransmitSize) return;
    std::lock_guard lock(m_SendLock);
    // With no thread to write it, a send would keep the port "sending" for good, and a
    // script waiting for the port would wait for ever.
    if (m_Running.load(std::memory_order_acquire) == 0) return;
    uint8_t idle = 0;
    if (!m_WritePending.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return;
    std::memcpy(m_Transmit, data, static_cast<size_t>(length));
    m_TransmitLength = length;
    Ask(RequestWrite);
}

void SerialPort::RearmRead()
{
    Ask(RequestRead);
}

void SerialPort::Stop()
{
    // The listener may ask from the event thread itself; the thread ends once it returns.
    if (std::this_thread::get_id() == m_EventThread.load())
    {
        m_Running.store(0, std::memory_order_release);
        Ask(RequestStop);
        return;
    }
    std::lock_guard control(m_ControlLock);
    if (!m_Thread.joinable()) return;
    m_Running.store(0, std::memory_order_release);
    Ask(RequestStop);
    // The thread waits only on its wake-up and the line, so it ends at once unless its
    // listener is busy; it is joined whatever that takes, never left running on its own.
    m_Thread.join();
}

void SerialPort::Close()
{
    Stop();
    std::lock_guard control(m_ControlLock);
    if (m_Thread.joinable())
    {
        // Close called by the listener on the event thread: the thread ends after it returns
        // and must not outlive the object.
        m_Thread.detach();
    }
    if (m_Wake >= 0) ::close(m_Wake);
    m_Wake = -1;
}

void SerialPort::Run(int fd, bool watchModem)
{
    m_EventThread.store(std::this_thread::get_id());
    Notify(SerialThreadStarted);

    bool readPending = true; // the first read starts by itself
    int got = 0;
    bool writing = false;
    int written = 0;
    bool hungUp = false;
    int lines = 0;
    if (watchModem) line::ReadModemLines(fd, lines);

    for (;;)
    {
        pollfd waits[2] = {{m_Wake, POLLIN, 0}, {fd, 0, 0}};
        if (readPending) waits[1].events |= POLLIN;
        if (writing) waits[1].events |= POLLOUT;
        // Once the far end has gone the line is only read out, never waited on: it would
        // report the hang-up again at once, for ever.
        const nfds_t count = hungUp ? 1 : 2;
        const int ready = ::poll(waits, count, hungUp && readPending ? 0 : watchModem ? ModemPollMs : -1);
        if (ready < 0)
        {
            if (errno == EINTR) continue;
            break;
        }

        if (waits[0].revents & POLLIN)
        {
            uint64_t counter = 0;
            (void)!::read(m_Wake, &counter, sizeof counter);
            const unsigned asked = m_Requests.exchange(0, std::memory_order_acq_rel);
            if (asked & RequestStop) break;
            if ((asked & RequestRead) && !readPending)
            {
                readPending = true;
                got = 0;
            }
            if (asked & RequestWrite)
            {
                writing = true;
                written = 0;
            }
        }

        // Receive: a read completes when it has the bytes it asked for.
        const short happened = count > 1 ? waits[1].revents : 0;
        if (happened & (POLLHUP | POLLERR | POLLNVAL)) hungUp = true;
        if (readPending && ((happened & POLLIN) || hungUp))
        {
            const ssize_t n = ::read(fd, m_Receive + got, static_cast<size_t>(m_ReadSize - got));
            if (n > 0)
            {
                got += static_cast<int>(n);
                if (got >= m_ReadSize)
                {
                    readPending = false;
                    m_ReceivedCount = got;
                    Notify(SerialDataReceived);
                }
            }
            else if (n == 0 || hungUp || (errno != EAGAIN && errno != EINTR))
                break; // the far end has gone and nothing is left to read
        }

        // Transmit: the whole buffer, in as many writes as the line takes.
        if (writing && (written >= m_TransmitLength || (happened & POLLOUT)))
        {
            if (written < m_TransmitLength)
            {
                const ssize_t n =
                    ::write(fd, m_Transmit + written, static_cast<size_t>(m_TransmitLength - written));
                if (n > 0)
                    written += static_cast<int>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    break;
            }
            if (written >= m_TransmitLength)
            {
                writing = false;
                m_WritePending.store(0, std::memory_order_release);
                Notify(SerialWriteDone);
            }
        }
        if (hungUp && writing) break; // nobody is left to write to

        // Modem lines: the ring indicator coming on, the carrier coming or going.
        if (watchModem && !hungUp)
        {
            int now = 0;
            if (line::ReadModemLines(fd, now) != 0) break;
            if ((now & line::LineRing) && !(lines & line::LineRing)) Notify(SerialRingIndicator);
            if ((now ^ lines) & line::LineCarrier)
                Notify((now & line::LineCarrier) ? SerialCarrierOn : SerialCarrierOff);
            lines = now;
        }
    }
    EndThread(fd);
}

void SerialPort::EndThread(int fd)
{
    {
        std::lock_guard lock(m_SendLock);
        m_Running.store(0, std::memory_order_release);
        m_WritePending.store(0, std::memory_order_release);
    }
    {
        std::lock_guard lock(m_FdLock);
        line::CloseExclusive(fd);
        m_Fd = -1;
    }
    Notify(SerialThreadEnded);
    m_EventThread.store(std::thread::id{});
}
