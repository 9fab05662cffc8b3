#pragma once
// A file a script opened with Open: read through a buffer of its own, written straight to
// the file with every write checked, its sync and its name checked at Close (see
// platform/core/WrittenFile.h). One position serves reading and writing, as the language
// has it for Binary and Random files.

#include "platform/core/WrittenFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace basic
{

// The language's rule for one file opened twice, across every script of the program (the
// macro pump's and the runner's alike): files opened only to be read share, while a file
// opened to be written is its only opening, since two handles writing one file overwrite
// each other. One file is one file however its path is spelled (relative, through a link,
// by ".."): it is known by its device and inode. Devices and pipes are not files of bytes
// that a second handle could overwrite, and are not held to this.
inline constexpr int FileAlreadyOpen = -1;

class FileStream
{
  public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream();

    // open(2) with the flags given; an errno value when it cannot be opened, FileAlreadyOpen
    // when the file is already open in a way the rule above refuses (nothing is opened nor
    // emptied then), else 0. A file opened to append starts at its end.
    int Open(const std::string& path, int flags);

    // The next byte, or -1 at the file's end (or when it cannot be read).
    int Getc();
    // Steps back over the byte the last Getc gave.
    void Ungetc();
    // Up to n bytes into to; fewer at the file's end.
    size_t Read(void* to, size_t n);
    // The bytes at the position, whole; false when they did not all reach the file (the
    // file then ends on what it held before: see WrittenFile::Write).
    bool Write(std::string_view bytes);

    // Where the next read or write starts, from 0.
    int64_t Position() const { return m_Position; }
    void SetPosition(int64_t at) { m_Position = at; }
    // The file's length now; -1 when the system cannot tell.
    int64_t Length() const;
    bool IsFolder() const;

    // On the disk, closed and at its name; false when not (Error(), Lost()).
    bool Close();

    int Error() const { return m_File.Error(); }
    bool Lost() const { return m_File.Place() != platform::FilePlace::AtName; }
    bool Cut() const { return m_File.Cut(); }
    std::string ErrorText() const { return m_File.ErrorText(); }
    const std::string& Path() const { return m_File.Path(); }

  private:
    bool Fill();
    // Takes the file off the list of open files.
    void Release();

    platform::WrittenFile m_File;
    bool m_Append = false;
    int64_t m_Position = 0;
    // What was last read ahead, and from where.
    std::vector<char> m_Buffer;
    int64_t m_BufferStart = 0;
    size_t m_BufferLength = 0;
    // The file on the list of open files (device and inode), and whether it writes.
    bool m_Listed = false;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    bool m_Writes = false;
};

} // namespace basic
