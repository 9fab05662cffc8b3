#pragma once
// A test machine whose program folder is the test's own folder, with the profile
// "Mill": the tables, reports and lists land there and load again at the next start.

#include "ConfigTestSupport.h"

namespace config_test
{

struct FolderMachine : Machine
{
    FolderMachine()
    {
        savedFolder = ProgramFolder;
        savedProfile = ProfileName;
        ProgramFolder = dir.Path();
        ProfileName = "Mill";
        Build();
    }
    ~FolderMachine()
    {
        ProgramFolder = savedFolder;
        ProfileName = savedProfile;
        g_Plugins.Count = 0;
    }
    std::string savedFolder, savedProfile;
};

} // namespace config_test
