// The automation object on a session bus of the test's own: a python3-dbus client asks the
// bus for it, the bus starts brevond from the activation file the registration wrote.

#include "installer/tests/InstallerTestSupport.h"

#include <sstream>

using namespace installer_test;

namespace
{
class Automation : public Sandbox
{
};

TEST_F(Automation, StartedByTheBusItServesNothingAndEndsWhenItsClientLeaves)
{
    ASSERT_EQ(Missing("dbus-run-session", "dbus-daemon"), "");
    ASSERT_EQ(Execute({"/usr/bin/python3", "-c", "import dbus"}).Status, 0)
        << "the client needs /usr/bin/python3 with dbus: install the Debian packages python3 and "
           "python3-dbus";
    const Ran registration = Execute({Brevond});
    ASSERT_EQ(registration.Status, 0) << registration.Err;

    auto everything = [this]
    {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {Program, Home, Data, Config})
            for (const auto& [name, entry] : Snapshot(folder))
                all[folder + "/" + name] = entry;
        return all;
    };
    const auto before = everything();

    // The client holds the object for a second and a half, then leaves the bus.
    const Ran ran =
        Execute({"dbus-run-session", "--", "/usr/bin/python3", AUTOMATION_CLIENT, "1.5"}, Downloads);
    ASSERT_EQ(ran.Status, 0) << ran.Out << ran.Err;
    std::map<std::string, std::string> found;
    std::istringstream lines(ran.Out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            found[line.substr(0, eq)] = line.substr(eq + 1);

    EXPECT_EQ(found["owned_before"], "False") << ran.Out;
    EXPECT_EQ(found["command"], Brevond + "|-Automation");
    EXPECT_EQ(found["own_methods"], "0") << found["interfaces"];
    EXPECT_EQ(found["install_call"].rfind("org.freedesktop.DBus.Error.Unknown", 0), 0u)
        << found["install_call"];
    EXPECT_EQ(found["running_while_held"], "True");
    EXPECT_EQ(found["ended"], "True");
    // It ends within milliseconds; the bound only keeps a loaded machine from failing it.
    ASSERT_FALSE(found["seconds_to_end"].empty());
    EXPECT_LT(std::stod(found["seconds_to_end"]), 5.0);
    std::printf("brevond ended %s s after its client left the bus\n", found["seconds_to_end"].c_str());

    EXPECT_EQ(everything(), before) << "the automation object installed or registered something";
}
} // namespace
