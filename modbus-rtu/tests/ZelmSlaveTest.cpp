// Every function code against a real Modbus RTU slave (pymodbus) on a socat pseudo-terminal
// pair; writes are checked in the slave's own tables.
#include "Zelm.h"
#include "ZelmTestPeers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace zelm_test;

namespace
{

// Marks array entries that a call must leave alone. No register value these tests expect equals
// it, and it lies above 0xFF, so it also exposes an entry that should hold a single byte but was
// not filled.
constexpr uint16_t kSlaveGuard = 0xBEEF;

// Each test gets a fixture of its own and so a newly started slave, which is why writes made in
// one test never show up in the tables of another.
class SlaveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_slave.Ready()) << m_slave.Problem();
        // The path has to be in place before COM 2 is selected, because selecting a port also
        // opens its device.
        PointComAt(2, m_slave.Device());
        ASSERT_EQ(ZelmSetCommPort(2), MB_NO_ERROR);
        ASSERT_EQ(ZelmSetBaudRate(115200), MB_NO_ERROR);
        // Python answers within milliseconds, but a loaded CI machine may stall it.
        ASSERT_EQ(ZelmSetRcvTimeout(5000), MB_NO_ERROR);
    }
    // Port 0 closes the device while the slave is still running, since the fixture's members are
    // destroyed only after this.
    void TearDown() override { ZelmSetCommPort(0); }

    // Reads the state file again on each call, so a table fetched before a write has to be fetched
    // anew. An unknown name gives an empty vector, which must not be indexed.
    std::vector<int> Table(const char* name) { return m_slave.State()[name]; }

    PymodbusSlave m_slave;
};

TEST_F(SlaveTest, ReadsRegistersAndBitsWithoutPassingTheCount)
{
    uint16_t regs[12];
    std::fill(std::begin(regs), std::end(regs), kSlaveGuard);
    // Holding register n starts out as 1000 + n, so ten registers from address 0 read 1000 to
    // 1009, and the eleventh entry has to keep the guard.
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 10, regs), MB_NO_ERROR);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(regs[i], 1000 + i);
    EXPECT_EQ(regs[10], kSlaveGuard);

    std::fill(std::begin(regs), std::end(regs), kSlaveGuard);
    // Input registers start at 2000 + n. Starting at 3 puts 2003 in entry 0, which shows that
    // results are stored from the front of the array, not at the register's address.
    ASSERT_EQ(ZelmMbReadInputRegs(1, 3, 5, regs), MB_NO_ERROR);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(regs[i], 2003 + i);
    EXPECT_EQ(regs[5], kSlaveGuard);

    // 13 coils and inputs span two data bytes; bit 0 of the first byte is the first entry.
    uint16_t bits[16];
    std::fill(std::begin(bits), std::end(bits), kSlaveGuard);
    // The coils that are multiples of 3 are on, so the data bytes are 0x49 (coils 0, 3, 6) and
    // 0x12 (coils 9, 12). The three spare bits of the second byte must not become entries.
    ASSERT_EQ(ZelmMbReadCoilStatus(1, 0, 13, bits), MB_NO_ERROR);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(bits[i], i % 3 == 0 ? 1 : 0) << "coil " << i;
    EXPECT_EQ(bits[13], kSlaveGuard);

    std::fill(std::begin(bits), std::end(bits), kSlaveGuard);
    // Odd inputs are on. Entry i holds input i + 1, so a start address off by one would invert the
    // whole pattern.
    ASSERT_EQ(ZelmMbReadInputStatus(1, 1, 13, bits), MB_NO_ERROR);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(bits[i], (i + 1) % 2 == 1 ? 1 : 0) << "input " << i + 1;
    EXPECT_EQ(bits[13], kSlaveGuard);
}

TEST_F(SlaveTest, WritesLandInTheSlavesTables)
{
    ASSERT_EQ(ZelmMbPresetSingleReg(1, 5, 0x1234), MB_NO_ERROR);
    EXPECT_EQ(Table("hr")[5], 0x1234);

    const uint16_t three[] = {7, 0xFFFF, 0x8001};
    ASSERT_EQ(ZelmMbPresetMultipleRegs(1, 10, 3, three), MB_NO_ERROR);
    std::vector<int> hr = Table("hr");
    // Registers 9 and 13 still hold their first values, so the write covered 10 to 12 and nothing
    // beside them.
    EXPECT_EQ(hr[9], 1009);
    EXPECT_EQ(hr[10], 7);
    EXPECT_EQ(hr[11], 0xFFFF);
    EXPECT_EQ(hr[12], 0x8001);
    EXPECT_EQ(hr[13], 1013);

    // The most one frame carries.
    std::vector<uint16_t> many(123);
    for (int i = 0; i < 123; ++i)
        many[i] = static_cast<uint16_t>(50000 + i);
    // 123 registers are 246 data bytes, and with 9 bytes around them the request is 255 long, just
    // inside the 256 of an RTU frame. The last register written is 60 + 122 = 182.
    ASSERT_EQ(ZelmMbPresetMultipleRegs(1, 60, 123, many.data()), MB_NO_ERROR);
    hr = Table("hr");
    EXPECT_EQ(hr[60], 50000);
    EXPECT_EQ(hr[182], 50122);

    // Coil 1 starts off and coil 0 starts on, so both writes change the table and neither check
    // can pass by itself.
    ASSERT_EQ(ZelmMbForceSingleCoil(1, 1, 0xFF00), MB_NO_ERROR);
    ASSERT_EQ(ZelmMbForceSingleCoil(1, 0, 0x0000), MB_NO_ERROR);
    std::vector<int> co = Table("co");
    EXPECT_EQ(co[0], 0);
    EXPECT_EQ(co[1], 1);

    // Nine coils need a second data byte with one used bit. The 5 shows that a value other than 0
    // counts as on.
    const uint16_t nine[] = {1, 0, 1, 1, 0, 0, 0, 5, 1};
    ASSERT_EQ(ZelmMbForceMultipleCoils(1, 20, 9, nine), MB_NO_ERROR);
    co = Table("co");
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(co[20 + i], nine[i] != 0 ? 1 : 0) << "coil " << 20 + i;
    // Coils 29 and 30 keep their first states, off and on, so the unused bits of the second byte
    // were not written.
    EXPECT_EQ(co[29], 0);
    EXPECT_EQ(co[30], 1);

    // (current AND and) OR (or AND NOT and): 1030 is 0x0406.
    ASSERT_EQ(ZelmMbMaskWriteRegister(1, 30, 0x00F0, 0x0A05), MB_NO_ERROR);
    EXPECT_EQ(Table("hr")[30], 0x0A05);

    // The slave writes before it reads.
    const uint16_t two[] = {111, 222};
    uint16_t read[4] = {kSlaveGuard, kSlaveGuard, kSlaveGuard, kSlaveGuard};
    // The read covers 39 to 41 and the write 40 and 41. Reading first would have returned 1040 and
    // 1041 in the last two places.
    ASSERT_EQ(ZelmMbRWMultiRegs(1, 40, 2, two, 39, 3, read), MB_NO_ERROR);
    EXPECT_EQ(read[0], 1039);
    EXPECT_EQ(read[1], 111);
    EXPECT_EQ(read[2], 222);
    EXPECT_EQ(read[3], kSlaveGuard);
    hr = Table("hr");
    EXPECT_EQ(hr[40], 111);
    EXPECT_EQ(hr[41], 222);
}

TEST_F(SlaveTest, DiagnosticAndIdentityFunctions)
{
    uint16_t echo = 0;
    ASSERT_EQ(ZelmMbDiagnostics(1, 0, 0xA55A, &echo), MB_NO_ERROR);
    EXPECT_EQ(echo, 0xA55A);

    uint16_t status = kSlaveGuard;
    ASSERT_EQ(ZelmMbReadExceptionStatus(1, &status), MB_NO_ERROR);
    EXPECT_LE(status, 0xFF);

    uint16_t id[64];
    std::fill(std::begin(id), std::end(id), kSlaveGuard);
    // The count goes in as the room in the array and comes back as the number of entries filled.
    uint16_t count = 64;
    ASSERT_EQ(ZelmMbReportSlaveID(1, &count, id), MB_NO_ERROR);
    ASSERT_GT(count, 0);
    // Staying below 64 keeps the guard check at id[count] inside the array.
    ASSERT_LT(count, 64);
    for (int i = 0; i < count; ++i)
        EXPECT_LE(id[i], 0xFF);
    EXPECT_EQ(id[count], kSlaveGuard);

    // Less room than the reply carries: only the room is filled.
    uint16_t small[3] = {kSlaveGuard, kSlaveGuard, kSlaveGuard};
    uint16_t room = 2;
    ASSERT_EQ(ZelmMbReportSlaveID(1, &room, small), MB_NO_ERROR);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(small[0], id[0]);
    EXPECT_EQ(small[2], kSlaveGuard);

    // The slave echoes a file record write; its file read answers with no records.
    const uint16_t items[] = {6, 4, 1, 2, 0x0102, 0x0304};
    EXPECT_EQ(ZelmMbWriteFileRecord(1, 1, items, 0), MB_NO_ERROR);
    const uint16_t refs[] = {6, 4, 1, 2};
    uint16_t records[4] = {kSlaveGuard, kSlaveGuard, kSlaveGuard, kSlaveGuard};
    EXPECT_EQ(ZelmMbReadFileRecord(1, 1, refs, records), MB_NO_ERROR);
    EXPECT_EQ(records[0], kSlaveGuard);
}

TEST_F(SlaveTest, ExceptionsAndSilenceLeaveTheArrayAlone)
{
    uint16_t regs[4] = {kSlaveGuard, kSlaveGuard, kSlaveGuard, kSlaveGuard};
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 500, 4, regs), MB_ILLEGAL_DATA_ADDRESS);
    EXPECT_EQ(regs[0], kSlaveGuard);
    const uint16_t values[] = {1, 2, 3, 4};
    // Registers 198 and 199 exist but 200 and 201 do not. The request is refused as a whole, so
    // 198 keeps its value.
    EXPECT_EQ(ZelmMbPresetMultipleRegs(1, 198, 4, values), MB_ILLEGAL_DATA_ADDRESS);
    EXPECT_EQ(Table("hr")[198], 1198);

    // No slave 7 on this line: nothing answers.
    ASSERT_EQ(ZelmSetRcvTimeout(300), MB_NO_ERROR);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZelmMbReadHoldingRegs(7, 0, 4, regs), MB_RECEIVE_TIMEOUT);
    // The lower bound shows that the call waited for an answer; the 10 ms below the time-out are
    // slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ(regs[0], kSlaveGuard);

    // The line is still good afterwards.
    ASSERT_EQ(ZelmSetRcvTimeout(5000), MB_NO_ERROR);
    EXPECT_EQ(ZelmMbReadHoldingRegs(1, 0, 4, regs), MB_NO_ERROR);
    EXPECT_EQ(regs[3], 1003);
}

TEST_F(SlaveTest, PulledDeviceEndsTheTransactionAtOnce)
{
    uint16_t regs[2] = {kSlaveGuard, kSlaveGuard};
    ASSERT_EQ(ZelmMbReadHoldingRegs(1, 0, 2, regs), MB_NO_ERROR);
    m_slave.Unplug();
    std::fill(std::begin(regs), std::end(regs), kSlaveGuard);
    const auto start = std::chrono::steady_clock::now();
    const ZelmResult r = ZelmMbReadHoldingRegs(1, 0, 2, regs);
    EXPECT_TRUE(r == MB_RECEIVE_TIMEOUT || r == MB_TRANSMIT_TIMEOUT) << r;
    // 5000 ms is the receive time-out set in SetUp, so finishing sooner means the loss was noticed
    // rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(regs[0], kSlaveGuard);
    // The device is gone: it cannot be opened again.
    EXPECT_EQ(ZelmSetPortOpen(0), MB_NO_ERROR);
    EXPECT_EQ(ZelmSetPortOpen(1), MB_CANT_OPEN_COMM_PORT);
}

// Two threads, each with its own line and its own settings, transact side by side.
TEST(SlaveThreads, TwoThreadsKeepTheirOwnPortsAndSettings)
{
    PymodbusSlave a;
    PymodbusSlave b;
    ASSERT_TRUE(a.Ready()) << a.Problem();
    ASSERT_TRUE(b.Ready()) << b.Problem();
    PointComAt(3, a.Device());
    PointComAt(4, b.Device());

    // Failures are counted, not asserted, and each thread has its own counter, which is read only
    // after the join.
    auto worker = [](int16_t com, int32_t baud, int16_t timeout, uint16_t first, int* failures)
    {
        if (ZelmSetCommPort(com) != MB_NO_ERROR || ZelmSetBaudRate(baud) != MB_NO_ERROR ||
            ZelmSetRcvTimeout(timeout) != MB_NO_ERROR)
        {
            ++*failures;
            return;
        }
        for (int i = 0; i < 25; ++i)
        {
            uint16_t regs[3] = {};
            // The two lines use separate ranges, 1000 to 1048 and 3000 to 3048, so a reply that
            // strayed to the other thread would not match. Register 99 is never written and must
            // stay 1099.
            const uint16_t values[] = {static_cast<uint16_t>(first + i),
                                       static_cast<uint16_t>(first + 2 * i)};
            if (ZelmMbPresetMultipleRegs(1, 100, 2, values) != MB_NO_ERROR ||
                ZelmMbReadHoldingRegs(1, 99, 3, regs) != MB_NO_ERROR || regs[0] != 1099 ||
                regs[1] != values[0] || regs[2] != values[1])
                ++*failures;
        }
        if (ZelmGetCommPort() != com || ZelmGetBaudRate() != baud || ZelmGetRcvTimeout() != timeout)
            ++*failures;
        ZelmSetPortOpen(0);
    };
    int failuresA = 0;
    int failuresB = 0;
    std::thread ta(worker, 3, 57600, 5000, 1000, &failuresA);
    std::thread tb(worker, 4, 19200, 4000, 3000, &failuresB);
    ta.join();
    tb.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    // The last round has i = 24, which leaves 1024 in register 100 of the first slave and 3048 in
    // register 101 of the second.
    EXPECT_EQ(a.State()["hr"][100], 1000 + 24);
    EXPECT_EQ(b.State()["hr"][101], 3000 + 48);

    // A thread that has not touched its settings still has its own defaults.
    std::thread(
        []
        {
            EXPECT_EQ(ZelmGetBaudRate(), 9600);
            EXPECT_EQ(ZelmGetCommPort(), 1);
            EXPECT_EQ(ZelmGetPortOpen(), 0);
        })
        .join();
}

// The slave's set-up check names the Debian package of whatever the slave would miss: each
// Python module in turn is hidden behind a stand-in that refuses to import, and socat behind a
// PATH without it.
TEST(SlavePeer, EachMissingPieceNamesItsPackage)
{
    // Puts an environment variable back when the scope ends, also after a failed assertion. The
    // optional tells a variable that was not set from one set to an empty string.
    struct Saved
    {
        const char* name;
        std::optional<std::string> value;
        explicit Saved(const char* n) : name(n)
        {
            if (const char* v = std::getenv(n)) value = v;
        }
        ~Saved()
        {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    };
    const Saved path("PATH");
    const Saved pythonPath("PYTHONPATH");
    struct Case
    {
        const char* module;
        const char* package;
    };
    const Case cases[] = {
        {"serial", "python3-serial"},
        {"serial_asyncio", "python3-serial-asyncio"},
        {"pymodbus", "python3-pymodbus"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.module);
        TempDir shadow;
        // Python searches PYTHONPATH before its installed packages, so this file wins. The
        // temporary stream closes at the end of the statement, before Python looks for the file.
        std::ofstream(shadow.Path() + "/" + c.module + ".py") << "raise ImportError('hidden by the test')\n";
        setenv("PYTHONPATH", shadow.Path().c_str(), 1);
        // Calls the check directly, as the slave's own cached result would not follow the changed
        // environment.
        const std::string problem = MissingSlavePackages();
        EXPECT_NE(problem.find(std::string("cannot import ") + c.module + ": install the Debian package " +
                               c.package + "\n"),
                  std::string::npos)
            << problem;
    }
    unsetenv("PYTHONPATH");

    TempDir emptyBin;
    // Python is looked up by its absolute path and is still found; only socat depends on PATH.
    setenv("PATH", emptyBin.Path().c_str(), 1);
    EXPECT_NE(MissingSlavePackages().find("the program socat is missing: install the Debian package socat"),
              std::string::npos);
}

} // namespace
