#pragma once
// A program written into the temporary folder for one test, removed with it.

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

struct ScratchProgram
{
    std::filesystem::path Path;
    ScratchProgram(const std::string& name, const std::string& text)
    {
        Path = std::filesystem::temp_directory_path() /
               ("corvane-motion-" + std::to_string(::getpid()) + "-" + name);
        std::ofstream(Path, std::ios::binary) << text;
    }
    ~ScratchProgram()
    {
        std::error_code ec;
        std::filesystem::remove(Path, ec);
    }
    ScratchProgram(const ScratchProgram&) = delete;
    ScratchProgram& operator=(const ScratchProgram&) = delete;
};
