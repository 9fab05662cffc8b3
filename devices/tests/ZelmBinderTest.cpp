// Zelm bound on first use: the real library from the program folder of the build, a folder
// without it, and a library of that name that lacks the functions.
#include "devices/ZelmBinder.h"

#include "DeviceTestPeers.h"

#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace
{

using testing_support::TempFolder;

std::string ErrorLog()
{
    std::string text;
    platform::ReadFileWhole(platform::ErrorLogPath(), text);
    return text;
}

TEST(ZelmBinder, BindsOnceForAllThreadsAndCallsThrough)
{
    ZelmBinder binder(CORVANE_PROGRAM_DIR);
    // Many threads ask at once; they all get the one table.
    std::vector<const ZelmFunctions*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = binder.Functions(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr) << binder.Failure();
    EXPECT_EQ(std::set<const ZelmFunctions*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(binder.Failure(), "");

    // The calls reach the library: this thread's settings, then a transfer on a port that is
    // not open, then a real port.
    const ZelmFunctions& z = *seen[0];
    EXPECT_EQ(z.SetBaudRate(19200), MB_NO_ERROR);
    EXPECT_EQ(z.GetBaudRate(), 19200);
    EXPECT_EQ(z.SetParity(7), MB_ILLEGAL_PARITY);
    uint16_t words[4] = {};
    EXPECT_EQ(z.MbReadHoldingRegs(1, 0, 4, words), MB_COMM_PORT_NOT_OPEN);

    devices_test::Pty line;
    devices_test::PointComAt(5, line.Device());
    EXPECT_EQ(z.SetCommPort(5), MB_NO_ERROR);
    EXPECT_EQ(z.SetPortOpen(1), MB_NO_ERROR);
    EXPECT_EQ(z.GetPortOpen(), 1);
    EXPECT_EQ(z.SetPortOpen(0), MB_NO_ERROR);
}

TEST(ZelmBinder, AMissingLibraryIsAFailureToShowNotACrash)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    platform::ResetErrorLog();
    ZelmBinder binder(dir.Path());
    EXPECT_EQ(binder.Functions(), nullptr);
    EXPECT_EQ(binder.Functions(), nullptr); // asked again, answered the same without a retry
    const std::string failure = binder.Failure();
    EXPECT_EQ(failure.rfind(
                  "Modbus is off: the Modbus library " + dir.File("libzelm.so") + " could not be loaded", 0),
              0u)
        << failure;
    // Logged once, however often it is asked.
    const std::string log = ErrorLog();
    EXPECT_NE(log.find(failure), std::string::npos) << log;
    EXPECT_EQ(log.find(failure), log.rfind(failure));
}

TEST(ZelmBinder, ALibraryWithoutAFunctionNamesIt)
{
    TempFolder dir;
    platform::SetWorkingFolder(dir.Path());
    platform::ResetErrorLog();
    ZelmBinder binder(ZELM_PARTIAL_DIR);
    EXPECT_EQ(binder.Functions(), nullptr);
    EXPECT_EQ(binder.Failure(), "Modbus is off: the Modbus library " ZELM_PARTIAL_DIR
                                "/libzelm.so has no function ZelmSetPortOpen (ordinal 4).");
    EXPECT_NE(ErrorLog().find(binder.Failure()), std::string::npos);
}

TEST(ZelmBinder, TheProgramsBinderLooksBesideTheProgram)
{
    EXPECT_EQ(ZelmBinder::Instance().Folder(), ProgramFileFolder());
    EXPECT_EQ(&ZelmBinder::Instance(), &ZelmBinder::Instance());
    // The test program lies in the build tree's devices folder, not beside Zelm.
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(ProgramFileFolder(), "devices_tests")));
}

} // namespace
