#include "scripting/ScriptMethods.h"
#include <gtest/gtest.h>
TEST(ScriptMethods, Placeholder)
{
    EXPECT_EQ(scripting::ScriptMethods().size(), 178u);
}
