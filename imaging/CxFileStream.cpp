/*
 * Forwards byte-stream calls to a stdio FILE and gives a fixed answer when there is none, such as
 * 0 items read, end of file reached or a size of -1. The position and error flags live in the FILE
 * itself, so whatever else uses it shifts them here too.
 */
#include "imaging/CxFileStream.h"

namespace imaging
{

bool CxStdioStream::Close()
{
    if (!file_) return true;
    if (!ownsFile_) return true;
    const int rc = std::fclose(file_);
    file_ = nullptr;
    return rc == 0;
}

size_t CxStdioStream::Read(void* buffer, size_t size, size_t count)
{
    if (!file_ || !buffer) return 0;
    return std::fread(buffer, size, count, file_);
}

size_t CxStdioStream::Write(const void* buffer, size_t size, size_t count)
{
    if (!file_ || !buffer) return 0;
    return std::fwrite(buffer, size, count, file_);
}

bool CxStdioStream::Seek(long offset, int origin)
{
    if (!file_) return false;
    return std::fseek(file_, offset, origin) == 0;
}

long CxStdioStream::Tell()
{
    return file_ ? std::ftell(file_) : 0;
}

long CxStdioStream::Size()
{
    if (!file_) return -1;
    // Measuring moves the position to the end, so it is noted first and put back for the next
    // read.
    const long here = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    std::fseek(file_, here, SEEK_SET);
    return size;
}

bool CxStdioStream::Flush()
{
    return file_ && std::fflush(file_) == 0;
}

bool CxStdioStream::Eof()
{
    return file_ ? std::feof(file_) != 0 : true;
}

long CxStdioStream::Error()
{
    return file_ ? (std::ferror(file_) ? 1 : 0) : -1;
}

bool CxStdioStream::PutC(unsigned char c)
{
    // fputc returns the byte written or EOF, and EOF equals no byte value.
    return file_ && std::fputc(c, file_) == c;
}

long CxStdioStream::GetC()
{
    return file_ ? std::fgetc(file_) : -1;
}

} // namespace imaging
