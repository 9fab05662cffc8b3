#include "engine/LineFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool LineFile::Open(const std::string& path, bool append)
{
    Close();
    m_Path = path;
    m_Error = 0;
    if (path.find('\0') != std::string::npos)
    {
        m_Error = EINVAL;
        return false;
    }
    m_Fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC), 0666);
    if (m_Fd < 0) m_Error = errno;
    return m_Fd >= 0;
}

bool LineFile::Write(std::string_view text)
{
    if (m_Fd < 0 || m_Error != 0) return false;
    while (!text.empty())
    {
        const ssize_t n = ::write(m_Fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            // A write that takes nothing has no room left.
            m_Error = n < 0 ? errno : ENOSPC;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

bool LineFile::Close()
{
    if (m_Fd < 0) return m_Error == 0;
    // A device or a pipe has no disk to wait for: its fsync says so, and is no failure.
    if (::fsync(m_Fd) != 0 && errno != EINVAL && errno != EROFS && m_Error == 0) m_Error = errno;
    // On Linux the descriptor is gone whatever close answers; EINTR loses nothing after fsync.
    if (::close(m_Fd) != 0 && errno != EINTR && m_Error == 0) m_Error = errno;
    m_Fd = -1;
    return m_Error == 0;
}
