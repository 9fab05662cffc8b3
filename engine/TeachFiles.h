#pragma once
// The teach file: while one is open, G-code lines that the operator or a script gives
// are written into it instead of being run; the file can then be loaded as the program.

#include "engine/LineFile.h"

#include <string>

struct TeachFileState
{
    bool Open = false;         // a teach file takes the lines ("TeachOpen")
    LineFile File;             // the open file
    std::string Path = "None"; // the last teach file opened ("TeachPath")
    // The cause (an errno value) why the last teach file did not get every line given to it,
    // 0 while it got them all. A teach file that failed takes no more lines (nor are they run)
    // until it is closed, and is not loaded as the program.
    int Failed = 0;
    std::string FailedText; // that cause as the operator reads it

    // Writes one line and its line feed, at once to the system: a crash loses no taught line.
    bool Write(const std::string& line);
    // Closes the file; false when it did not all reach the disk.
    bool Close();
};
