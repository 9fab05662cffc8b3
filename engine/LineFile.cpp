/*
 * Keeps the first failure of one platform file beside it. Open clears that record, Write and Close
 * fill it, and while it is set Write refuses text. WhereNow and LinesOnDisk go by the file's place
 * instead, so a failed write does not stop them.
 */
#include "engine/LineFile.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

bool LineFile::Open(const std::string& path, bool append)
{
    // Closed before the record is cleared, so a failure in closing the earlier file is not held
    // against the new one.
    Close();
    m_Error = 0;
    m_ErrorText.clear();
    if (!m_File.Open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)))
    {
        m_Error = m_File.Error();
        m_ErrorText = m_File.ErrorText();
        return false;
    }
    return true;
}

bool LineFile::Write(std::string_view text)
{
    if (!m_File.IsOpen() || m_Error != 0) return false;
    // A line in a file no longer at its name is a line lost: the job learns it at once.
    if (m_File.Write(text) && m_File.AtName()) return true;
    m_Error = m_File.Error();
    m_ErrorText = m_File.ErrorText();
    if (m_File.Cut()) m_ErrorText += ", and its last line is cut";
    return false;
}

bool LineFile::Close()
{
    if (!m_File.IsOpen()) return m_Error == 0;
    // The close stands first in the test, so it runs even after a failed write, whose cause then
    // stays.
    if (!m_File.Close() && m_Error == 0)
    {
        m_Error = m_File.Error();
        m_ErrorText = m_File.ErrorText();
    }
    return m_Error == 0;
}

std::string LineFile::ErrorText() const
{
    return m_ErrorText;
}

std::string LineFile::WhereNow() const
{
    switch (m_File.Place())
    {
    case platform::FilePlace::AtName:
        return m_File.Path();
    case platform::FilePlace::Moved:
        return m_File.NowAt();
    default:
        return {};
    }
}

int64_t LineFile::LinesOnDisk() const
{
    const std::string at = WhereNow();
    struct stat st
    {
    };
    if (at.empty() || ::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    std::ifstream in(at, std::ios::binary);
    if (!in) return -1;
    int64_t lines = 0;
    char buffer[64 * 1024];
    // A short last block fails the read but still has a count: 100000 bytes come as 65536, then
    // 34464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        lines += std::count(buffer, buffer + in.gcount(), '\n');
    return lines;
}
