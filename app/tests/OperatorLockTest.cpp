// The operator lock's password rules, with a scripted prompt.
#include "app/OperatorLock.h"
#include "FakeMachine.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(OperatorLock, PasswordRules)
{
    FakeMachine m;
    platform::ScriptedResponder boxes;
    bool locked = false;
    std::vector<std::string> shown; // what each prompt started with
    std::optional<std::string> answer;
    auto ask = [&](const std::string& start)
    {
        shown.push_back(start);
        return answer;
    };
    // A fresh profile shows "None"; confirming it unchanged does not lock; Cancel neither.
    answer = "None";
    EXPECT_FALSE(SetOperatorLock(true, locked, m, ask));
    answer = std::nullopt;
    EXPECT_FALSE(SetOperatorLock(true, locked, m, ask));
    EXPECT_EQ(shown, (std::vector<std::string>{"None", "None"}));
    EXPECT_FALSE(locked);

    answer = "abc";
    EXPECT_TRUE(SetOperatorLock(true, locked, m, ask));
    EXPECT_TRUE(locked);
    EXPECT_EQ(m.Settings["Password"], "abc");
    EXPECT_EQ(m.Settings["Locked"], "1");
    EXPECT_FALSE(SetOperatorLock(true, locked, m, ask)); // already locked: no prompt
    EXPECT_EQ(shown.size(), 3u);

    for (const char* wrong : {"", "ABC", "None"})
    {
        answer = wrong;
        EXPECT_FALSE(SetOperatorLock(false, locked, m, ask)) << wrong;
        EXPECT_TRUE(locked);
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{" Wrong Password ", " Wrong Password "}));
    answer = std::nullopt; // Cancel in the unlock prompt never unlocks
    EXPECT_FALSE(SetOperatorLock(false, locked, m, ask));
    EXPECT_EQ(shown.back(), ""); // an unlock starts empty

    answer = MasterPassword;
    EXPECT_TRUE(SetOperatorLock(false, locked, m, ask));
    EXPECT_FALSE(locked);
    EXPECT_EQ(m.Settings["Password"], "abc"); // the master leaves the password
    EXPECT_EQ(m.Settings["Locked"], "0");
    answer = "abc";
    EXPECT_TRUE(SetOperatorLock(true, locked, m, ask));
    EXPECT_TRUE(SetOperatorLock(false, locked, m, ask));
}
