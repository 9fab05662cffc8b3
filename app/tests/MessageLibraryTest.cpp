#include "platform/core/MessageLibrary.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageLibrary, BindsTheProgramFolderLibrary)
{
    MessageLibrary lib;
    EXPECT_EQ(lib.Text(212), "Message 212"); // unbound
    ASSERT_EQ(lib.Bind(std::string(CORVANE_PROGRAM_DIR) + "/" + MessageLibraryFile),
              MessageLibrary::BindResult::Ok);
    // Every number the system asks for has a text of its own.
    for (int code = 3; code <= 219; ++code)
    {
        const std::string t = lib.Text(code);
        EXPECT_FALSE(t.empty()) << code;
        EXPECT_NE(t, "Message " + std::to_string(code)) << code;
    }
    EXPECT_NE(lib.Text(207).find("rewind"), std::string::npos);
}

TEST(MessageLibrary, MissingLibraryAndMissingExport)
{
    MessageLibrary lib;
    EXPECT_EQ(lib.Bind("/nonexistent/Vexa4Strings.so"), MessageLibrary::BindResult::LibraryMissing);
    // A real library without the export: the C library itself.
    EXPECT_EQ(lib.Bind("libc.so.6"), MessageLibrary::BindResult::ExportMissing);
    EXPECT_FALSE(lib.IsBound());
}
