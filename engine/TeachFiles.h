#pragma once
// The teach file: while one is open, G-code lines that the operator or a script gives
// are written into it instead of being run; the file can then be loaded as the program.

#include <cstdio>
#include <string>

struct TeachFileState
{
    bool Open = false;         // a teach file takes the lines ("TeachOpen")
    std::FILE* File = nullptr; // the open file
    std::string Path = "None"; // the last teach file opened ("TeachPath")

    TeachFileState() = default;
    TeachFileState(const TeachFileState&) = delete;
    TeachFileState& operator=(const TeachFileState&) = delete;
    ~TeachFileState() { Close(); }

    // Writes one line and its line feed, at once on the disk: a crash loses no taught line.
    bool Write(const std::string& line);
    void Close();
};
