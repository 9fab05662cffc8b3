#pragma once
// A file a script opened with Open: read through a buffer of its own, written straight to
// the file with every write checked, its sync and its name checked at Close (see
// platform/core/WrittenFile.h). One position serves reading and writing, as the language
// has it for Binary and Random files.

#include "platform/core/WrittenFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace basic
{

class FileStream
{
  public:
    // open(2) with the flags given; an errno value when it cannot be opened, else 0. A file
    // opened to append starts at its end.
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

    platform::WrittenFile m_File;
    bool m_Append = false;
    int64_t m_Position = 0;
    // What was last read ahead, and from where.
    std::vector<char> m_Buffer;
    int64_t m_BufferStart = 0;
    size_t m_BufferLength = 0;
};

} // namespace basic
