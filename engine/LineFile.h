#pragma once
// A text file a job writes a line at a time: the digitise file of a probing scan, the teach
// file a script records into. Each line reaches the system as it is written, and the close
// waits until the file is on the disk; every write and the close are checked, and so is the
// file's name after each line: a file deleted or moved while the job writes it is lost to
// the job, however well the writes go. The first failure is kept with its cause, and the
// file takes nothing after it. A line the disk took only part of is taken off again, so
// the file ends on its last whole line.

#include "platform/core/WrittenFile.h"

#include <cstdint>
#include <string>
#include <string_view>

class LineFile
{
  public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    // A file still open when its job goes is closed as Close does: on the disk first.
    ~LineFile() { Close(); }

    // Creates the file, empty, or opens it to write at its end (made when missing); false,
    // with the cause kept, when it cannot. A name with a zero byte in it names no file.
    bool Open(const std::string& path, bool append = false);
    // The text, whole; false when it did not all reach the file, or a write failed before.
    bool Write(std::string_view text);
    // On the disk, closed and still at its name; false when that failed or a write had
    // failed before. True when no file is open and nothing failed.
    bool Close();

    bool IsOpen() const { return m_File.IsOpen(); }
    const std::string& Path() const { return m_File.Path(); }
    // The cause (an errno value) of the first failure since the file was opened; 0 for none.
    int Error() const { return m_Error; }
    // That cause as the operator reads it (what became of a lost file), with ", and its last
    // line is cut" when a line the disk took only part of could not be taken off again.
    std::string ErrorText() const;
    // Where the file stood against its name at the last look: a lost file is not AtName.
    platform::FilePlace Place() const { return m_File.Place(); }
    // Where the file stands now, also once it is closed: its path, or where it was moved to
    // (empty for a deleted one, or one moved where the system did not tell).
    std::string WhereNow() const;
    // The whole lines the file holds where it stands now, counted from the file itself; -1
    // when there is no plain file there to count.
    int64_t LinesOnDisk() const;

  private:
    platform::WrittenFile m_File;
    int m_Error = 0;
    std::string m_ErrorText;
};
