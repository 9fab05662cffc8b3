#pragma once
// A text file a job writes a line at a time: the digitise file of a probing scan, the teach
// file a script records into. Each line reaches the system as it is written, and the close
// waits until the file is on the disk; every write and the close are checked. The first
// failure is kept with its cause, and the file takes nothing after it.

#include <string>
#include <string_view>

class LineFile
{
  public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() { Close(); }

    // Creates the file, empty, or opens it to write at its end (made when missing); false,
    // with the cause kept, when it cannot. A name with a zero byte in it names no file.
    bool Open(const std::string& path, bool append = false);
    // The text, whole; false when it did not all reach the file, or a write failed before.
    bool Write(std::string_view text);
    // On the disk and closed; false when that failed or a write had failed before. True
    // when no file is open and nothing failed.
    bool Close();

    bool IsOpen() const { return m_Fd >= 0; }
    const std::string& Path() const { return m_Path; }
    // The cause (an errno value) of the first failure since the file was opened; 0 for none.
    int Error() const { return m_Error; }

  private:
    int m_Fd = -1;
    int m_Error = 0;
    std::string m_Path;
};
