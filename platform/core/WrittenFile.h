#pragma once
// The calls by which Corvane's files reach the disk, and the file a job or a script writes
// piece by piece (a digitise file, a teach file, a macro's Print # file).
//
// A file is whole on the disk only when every write took all its bytes, the sync that
// waits for the disk succeeded and the file is still where its name says: a disk fills
// part-way through a write, a disk can take the bytes at the write and refuse them at
// write-back (the sync says so), and a folder removed or renamed under an open file takes
// the file away while every later write still succeeds. WrittenFile checks each.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform
{

// The steps a written file goes through.
enum class FileStep : uint8_t
{
    Write,
    Sync,
    Close,
    Rename,
};

// What a fault makes of one call: Error 0 lets the call run; otherwise a write first lets
// Through bytes reach the file (when fewer than asked, the write is short and the next one
// fails) and then fails with Error, and the other steps fail with Error without running
// (a close still lets the descriptor go).
struct FileFault
{
    int Error = 0;
    size_t Through = 0;
};

// Tests put faults between the program and the system: the hook is asked before each step
// of a file written through here (fd is the file's descriptor, or -1 for a rename; size the
// bytes asked for). Returns the hook that was set.
using FileFaultHook = std::function<FileFault(FileStep step, int fd, size_t size)>;
FileFaultHook SetFileFaultHook(FileFaultHook hook);

// write(2), pwrite(2), fsync(2), close(2) and rename(2), each through the fault hook. EINTR is
// retried.
ssize_t FileWrite(int fd, const void* data, size_t size);
ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t at);
int FileSync(int fd);
int FileClose(int fd);
int FileRename(const char* from, const char* to);

// Writes all of bytes; false with errno when they did not all reach the file (a write that
// takes nothing has no room left: ENOSPC).
bool FileWriteAll(int fd, std::string_view bytes);

// Waits until the folder holding path has its names on the disk (a file made or renamed
// there); false with errno.
bool SyncFolderOf(const std::string& path);

// Where the file open at fd stands against its name.
enum class FilePlace : uint8_t
{
    AtName,  // the name leads to this file
    Deleted, // no name leads to it any more: it, or its folder, was removed
    Moved,   // it lives on under another name: it, or a folder above it, was renamed
};
// nowAt, when given, gets the file's present path when it was moved (empty when the system
// does not tell).
FilePlace PlaceOf(int fd, const std::string& path, std::string* nowAt = nullptr);

// What became of a file that is no longer at its name, as the operator reads it:
// "it was deleted (it or its folder was removed)" ...
std::string LostFileText(FilePlace place, const std::string& nowAt);

// A file written piece by piece at the end of what it holds. Every write, the sync and the
// close are checked, and the file's name is held to it: see the head of this header.
class WrittenFile
{
  public:
    WrittenFile() = default;
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    // Lets the descriptor go without a sync; a caller that cares closes first.
    ~WrittenFile();

    // open(2) with the flags given (O_CLOEXEC and O_NOCTTY are added); false with Error()
    // when it cannot. A name holding a zero byte names no file (EINVAL).
    bool Open(const std::string& path, int flags, mode_t mode = 0666);

    // Writes the bytes as one record after the last one written (a file opened to append: at
    // its end). When they do not all reach the file, a record that was to lengthen it is taken
    // off again so that the file ends on its last whole record (Cut() tells when even that
    // failed, or when the record was written over what stood there). False with Error().
    bool Write(std::string_view bytes);
    // The same at a byte offset from the file's start (a file opened to append: at its end).
    bool WriteAt(std::string_view bytes, int64_t at);
    // Where the next Write goes, and the file's length, as this file's writes left them.
    int64_t Offset() const { return m_Offset; }
    int64_t Size() const { return m_Size; }

    // Waits for the disk (a file opened for writing), closes, and holds the file to its name:
    // false with Error() when the sync or the close failed or the file was lost (Place()).
    // True when no file is open.
    bool Close();

    // The file is still where its name says; false (Place() and Error() set) when it is not.
    bool AtName();

    bool IsOpen() const { return m_Fd >= 0; }
    int Fd() const { return m_Fd; }
    const std::string& Path() const { return m_Path; }
    // The cause (an errno value) of the last failure; 0 for none. A lost file gives ENOENT.
    int Error() const { return m_Error; }
    FilePlace Place() const { return m_Place; }
    // Where a moved file was last seen (empty while it is at its name, or when the system did
    // not tell); kept after the close.
    const std::string& NowAt() const { return m_NowAt; }
    // A failed write whose part that reached the file could not be taken off again.
    bool Cut() const { return m_Cut; }
    // Why the last failure happened, as the operator reads it: the system's words for the
    // cause, or what became of a lost file.
    std::string ErrorText() const;

  private:
    int m_Fd = -1;
    bool m_Writable = false;
    bool m_Append = false;
    bool m_Regular = false;
    int64_t m_Size = 0;   // the file's length, kept by its writes
    int64_t m_Offset = 0; // where the next Write goes
    int m_Error = 0;
    bool m_Cut = false;
    FilePlace m_Place = FilePlace::AtName;
    std::string m_NowAt;
    std::string m_Path;
};

} // namespace platform
