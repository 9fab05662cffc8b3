#pragma once
// A file read whole into memory of our own: anonymous pages, huge ones where the
// system gives them on request, otherwise small ones faulted in all at once when
// they are made. The bytes are a copy, so another program truncating, rewriting or
// deleting the file afterwards cannot pull them from under us (a mapping of the file
// itself would fault on the first page past a new end).

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

class FileBytes
{
  public:
    FileBytes() = default;
    ~FileBytes() { Release(); }
    FileBytes(FileBytes&& other) noexcept
    {
        other.Settle();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    FileBytes& operator=(FileBytes&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            other.Settle();
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }

    // Room for size bytes, page aligned, its contents undefined. The room already held
    // serves again when it is no more than twice as large (a program loaded again costs
    // no faults); otherwise it goes. False when the system has no room (nothing is held
    // then).
    bool Allocate(size_t size);
    void Release();
    // For room just made for a reader that fills it from its start: a thread of its own
    // faults the pages in ahead of the reader, so that the system clears each fresh page
    // beside the copy instead of inside it. Nothing where the room is in memory already.
    // Settle waits for that thread; Release and the destructor do too.
    void FaultInAhead();
    void Settle();

    char* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0; // bytes mapped
    size_t fresh_ = 0;    // bytes of huge pages mapped and not yet faulted in
    std::thread ahead_;
};

// Closes a descriptor when it goes out of scope.
struct FdCloser
{
    int Fd;
    ~FdCloser()
    {
        if (Fd >= 0) ::close(Fd);
    }
};

// Reads size bytes of fd into to, in slices of at most slice bytes, calling
// onSlice(readSoFar) after each slice while its bytes are still in the cache. Ends
// early at the end of the file. The bytes read, or -1 with errno set when the system
// failed the read.
template <class OnSlice> ssize_t ReadSlices(int fd, char* to, size_t size, size_t slice, OnSlice&& onSlice)
{
    size_t done = 0;
    while (done < size)
    {
        const size_t want = size - done < slice ? size - done : slice;
        const ssize_t n = ::read(fd, to + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
        onSlice(done);
    }
    return static_cast<ssize_t>(done);
}
