/*
 * Gives scripts byte access to a file through one position, shared by reading and writing, and
 * keeps a program-wide list of which regular files are open. Opening checks that list, opens the
 * file and enters it; closing or destruction takes the entry off again. Reads are served from a
 * window of the file that is refilled when the position leaves it, and a write empties that window
 * first. The list is guarded by one lock, while a stream's own position and buffer have none.
 */
#include "scripting/basic/BasicFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace basic
{

namespace
{
constexpr size_t ReadAhead = 64 * 1024;

// The regular files the scripts hold open: readers and writers of each.
struct Openings
{
    int Readers = 0;
    int Writers = 0;
};
// Guards every use of the map below. It is not recursive, so Release must not be called while it
// is held.
std::mutex g_OpenLock;
// Keyed by device and inode, so two spellings of a path meet in one entry.
std::map<std::pair<dev_t, ino_t>, Openings>& OpenFiles()
{
    static std::map<std::pair<dev_t, ino_t>, Openings> files;
    return files;
}
} // namespace

FileStream::~FileStream()
{
    Release();
}

int FileStream::Open(const std::string& path, int flags)
{
    // Gives up the entry of an earlier opening. It comes before the lock below because Release
    // takes that same lock.
    Release();
    m_Append = (flags & O_APPEND) != 0;
    m_Position = 0;
    m_BufferLength = 0;
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    // The look at what is open, the open itself and the listing go together: two scripts
    // opening one file at once cannot both find it free.
    std::lock_guard lock(g_OpenLock);
    struct stat st
    {
    };
    // A path with a zero byte skips the check, since c_str() would end there and stat would look
    // at another, shorter path.
    if (path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    {
        // Refused before the open: a file opened for Output would be emptied by it.
        auto it = OpenFiles().find({st.st_dev, st.st_ino});
        // A writer refuses everyone, and readers refuse only a new writer.
        if (it != OpenFiles().end() && (it->second.Writers > 0 || (writes && it->second.Readers > 0)))
            return FileAlreadyOpen;
    }
    if (!m_File.Open(path, flags)) return m_File.Error() ? m_File.Error() : EIO;
    // Asked again on the open descriptor, because the open may just have created the file, in
    // which case the stat above found nothing.
    if (::fstat(m_File.Fd(), &st) == 0 && S_ISREG(st.st_mode))
    {
        Openings& o = OpenFiles()[{st.st_dev, st.st_ino}];
        ++(writes ? o.Writers : o.Readers);
        m_Listed = true;
        m_Device = st.st_dev;
        m_Inode = st.st_ino;
        m_Writes = writes;
    }
    if (m_Append) m_Position = std::max<int64_t>(Length(), 0);
    return 0;
}

// Does nothing the second time, so Close followed by the destructor lowers the count once. The
// entry goes with its last opening.
void FileStream::Release()
{
    if (!m_Listed) return;
    m_Listed = false;
    std::lock_guard lock(g_OpenLock);
    auto it = OpenFiles().find({m_Device, m_Inode});
    if (it == OpenFiles().end()) return;
    --(m_Writes ? it->second.Writers : it->second.Readers);
    if (it->second.Readers <= 0 && it->second.Writers <= 0) OpenFiles().erase(it);
}

// Loads the window starting at the current position. At the end of the file or on a failed read
// the window is left empty, so the next read asks the system again and sees a file that has grown.
bool FileStream::Fill()
{
    if (m_Buffer.size() < ReadAhead) m_Buffer.resize(ReadAhead);
    for (;;)
    {
        const ssize_t n = ::pread(m_File.Fd(), m_Buffer.data(), m_Buffer.size(), off_t(m_Position));
        if (n < 0 && errno == EINTR) continue;
        m_BufferStart = m_Position;
        m_BufferLength = n > 0 ? size_t(n) : 0;
        return n > 0;
    }
}

int FileStream::Getc()
{
    if (!m_File.IsOpen()) return -1;
    // Moving the position does not drop the window: a step back inside it costs no system call.
    if (m_Position < m_BufferStart || m_Position >= m_BufferStart + int64_t(m_BufferLength))
        if (!Fill()) return -1;
    const unsigned char c = static_cast<unsigned char>(m_Buffer[size_t(m_Position - m_BufferStart)]);
    ++m_Position;
    return c;
}

void FileStream::Ungetc()
{
    if (m_Position > 0) --m_Position;
}

// Copies window by window. With a window of 0 to 65535 and the position at 65530, a read of 10
// takes 6 bytes, refills from 65536 and takes the other 4.
size_t FileStream::Read(void* to, size_t n)
{
    char* out = static_cast<char*>(to);
    size_t got = 0;
    while (got < n)
    {
        if (m_Position < m_BufferStart || m_Position >= m_BufferStart + int64_t(m_BufferLength))
            if (!Fill()) break;
        const size_t at = size_t(m_Position - m_BufferStart);
        const size_t take = std::min(n - got, m_BufferLength - at);
        std::memcpy(out + got, m_Buffer.data() + at, take);
        got += take;
        m_Position += int64_t(take);
    }
    return got;
}

bool FileStream::Write(std::string_view bytes)
{
    if (!m_File.IsOpen()) return false;
    // What was read ahead no longer holds.
    m_BufferLength = 0;
    const bool written = m_File.WriteAt(bytes, m_Position);
    // Moves on only after a full success; a failed write leaves the position where it was.
    if (written) m_Position = m_File.Offset();
    return written;
}

int64_t FileStream::Length() const
{
    struct stat st
    {
    };
    if (!m_File.IsOpen() || ::fstat(m_File.Fd(), &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool FileStream::IsFolder() const
{
    struct stat st
    {
    };
    return m_File.IsOpen() && ::fstat(m_File.Fd(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileStream::Close()
{
    m_BufferLength = 0;
    const bool closed = m_File.Close();
    // Only after the file is closed, so no other script is let in while this one is still
    // finishing its writes.
    Release();
    return closed;
}

} // namespace basic
