#pragma once
// Byte streams the decoders read through, with the semantics of buffered standard file I/O, so a
// decoder can be handed any source.

#include <cstddef>
#include <cstdio>

namespace imaging
{

class CxFileStream
{
  public:
    virtual ~CxFileStream() = default;
    virtual bool Close() = 0;
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    // origin: 0 from the start, 1 from the current position, 2 from the end
    virtual bool Seek(long offset, int origin) = 0;
    virtual long Tell() = 0;
    virtual long Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual long Error() = 0;
    virtual bool PutC(unsigned char c) { return Write(&c, 1, 1) == 1; }
    virtual long GetC() = 0;
};

// A stream over an open stdio FILE. Built over a caller's file it never closes it; built without
// one it answers every call without touching a file.
class CxStdioStream : public CxFileStream
{
  public:
    explicit CxStdioStream(FILE* file = nullptr) : file_(file), ownsFile_(file == nullptr) {}
    ~CxStdioStream() override { CxStdioStream::Close(); }
    CxStdioStream(const CxStdioStream&) = delete;
    CxStdioStream& operator=(const CxStdioStream&) = delete;

    bool Close() override;
    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    bool Seek(long offset, int origin) override;
    long Tell() override;
    long Size() override;
    bool Flush() override;
    bool Eof() override;
    long Error() override;
    bool PutC(unsigned char c) override;
    long GetC() override;

  private:
    FILE* file_;
    unsigned char ownsFile_;
};

} // namespace imaging
