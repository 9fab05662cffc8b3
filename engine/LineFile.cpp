#include "engine/LineFile.h"

#include <fcntl.h>

bool LineFile::Open(const std::string& path, bool append)
{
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
