#pragma once
// A disk that fails under a file while a job writes it, as tests make it: through the fault
// hook of platform/core/WrittenFile.h (any user), or on small file systems of their own
// (root only: a tmpfs, ext2 on a loop device over a full tmpfs).

#include "platform/core/WrittenFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testing_support
{

// A file's bytes as they are on the disk now; empty when it cannot be read.
inline std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ways a disk fails a file that is being written.
enum class DiskFault
{
    NoRoomPartWay,    // the disk fills: a write takes part of its bytes, the next none
    NoRoomAtSync,     // the writes are taken; the sync finds no room (delayed allocation)
    WriteBackRefused, // the writes are taken; the disk refuses them at write-back: the sync fails
    ReadOnlyRemount,  // the file system goes read-only under the file (after an error)
    NameUnlinked,     // the file is deleted while it is written
    FolderRemoved,    // its folder is removed while it is written
    FolderRenamed,    // its folder is renamed while it is written
};

inline const DiskFault AllDiskFaults[] = {DiskFault::NoRoomPartWay,    DiskFault::NoRoomAtSync,
                                          DiskFault::WriteBackRefused, DiskFault::ReadOnlyRemount,
                                          DiskFault::NameUnlinked,     DiskFault::FolderRemoved,
                                          DiskFault::FolderRenamed};

inline const char* NameOf(DiskFault f)
{
    switch (f)
    {
    case DiskFault::NoRoomPartWay:
        return "no room part-way through a write";
    case DiskFault::NoRoomAtSync:
        return "no room at the sync";
    case DiskFault::WriteBackRefused:
        return "write-back refused (the sync fails)";
    case DiskFault::ReadOnlyRemount:
        return "a read-only remount";
    case DiskFault::NameUnlinked:
        return "the file deleted mid-job";
    case DiskFault::FolderRemoved:
        return "its folder removed mid-job";
    default:
        return "its folder renamed mid-job";
    }
}

// The system's cause a job must name for the fault; 0 for a lost file, which is told by
// what became of it.
inline int CauseOf(DiskFault f)
{
    switch (f)
    {
    case DiskFault::NoRoomPartWay:
    case DiskFault::NoRoomAtSync:
        return ENOSPC;
    case DiskFault::WriteBackRefused:
        return EIO;
    case DiskFault::ReadOnlyRemount:
        return EROFS;
    default:
        return 0;
    }
}

inline bool LosesTheFile(DiskFault f)
{
    return CauseOf(f) == 0;
}

// One fault on the files of a folder (and the temporaries written beside them), from the
// write numbered At (counted from 1 over those files) on, for as long as it lives. Room is
// what the disk still takes for NoRoomPartWay.
class DiskFaultOn
{
  public:
    DiskFaultOn(DiskFault fault, std::filesystem::path folder, int at = 1, size_t room = 0)
        : m_Fault(fault), m_Folder(std::filesystem::absolute(folder).lexically_normal()), m_At(at),
          m_Room(room)
    {
        m_Previous = platform::SetFileFaultHook([this](platform::FileStep step, int fd, size_t size)
                                                { return Hook(step, fd, size); });
    }
    ~DiskFaultOn() { platform::SetFileFaultHook(std::move(m_Previous)); }
    DiskFaultOn(const DiskFaultOn&) = delete;
    DiskFaultOn& operator=(const DiskFaultOn&) = delete;

    // The fault came to pass.
    bool Struck() const { return m_Struck.load(); }
    // Writes the files of the folder were given.
    int Writes() const { return m_Writes.load(); }
    // Where the folder went, when it was renamed.
    std::filesystem::path MovedFolder() const { return m_Folder.string() + ".moved"; }

  private:
    // The path a descriptor was opened on (the system adds " (deleted)" to one deleted).
    static std::string PathOf(int fd)
    {
        char buffer[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

    bool Ours(int fd)
    {
        if (fd < 0) return false;
        const std::string path = PathOf(fd);
        const std::string folder = m_Folder.string() + "/";
        if (path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos)
        {
            m_Fds.insert(fd);
            return true;
        }
        return m_Fds.count(fd) != 0;
    }

    platform::FileFault Hook(platform::FileStep step, int fd, size_t size)
    {
        std::lock_guard lk(m_Lock);
        if (!Ours(fd)) return {};
        if (step == platform::FileStep::Close)
        {
            m_Fds.erase(fd);
            return {};
        }
        const bool write = step == platform::FileStep::Write;
        const int writes = write ? ++m_Writes : m_Writes.load();
        if (writes < m_At) return {};
        switch (m_Fault)
        {
        case DiskFault::NoRoomPartWay:
            if (!write) return {};
            if (size <= m_Room)
            {
                m_Room -= size;
                return {};
            }
            m_Struck = true;
            return {ENOSPC, std::exchange(m_Room, 0)};
        case DiskFault::NoRoomAtSync:
        case DiskFault::WriteBackRefused:
            if (step != platform::FileStep::Sync) return {};
            m_Struck = true;
            return {CauseOf(m_Fault), 0};
        case DiskFault::ReadOnlyRemount:
            m_Struck = true;
            return {EROFS, 0};
        default:
            if (!write || m_Struck.exchange(true)) return {};
            std::error_code ec;
            if (m_Fault == DiskFault::NameUnlinked)
            {
                std::string path = PathOf(fd);
                ::unlink(path.c_str());
            }
            else if (m_Fault == DiskFault::FolderRemoved)
                std::filesystem::remove_all(m_Folder, ec);
            else
                std::filesystem::rename(m_Folder, MovedFolder(), ec);
            return {};
        }
    }

    DiskFault m_Fault;
    std::filesystem::path m_Folder;
    int m_At;
    size_t m_Room;
    std::mutex m_Lock;
    std::set<int> m_Fds;
    std::atomic<int> m_Writes{0};
    std::atomic<bool> m_Struck{false};
    platform::FileFaultHook m_Previous;
};

// A small file system of its own at a folder, for root: what a real disk does where the
// fault hook only says what it would. Why() is not empty when it could not be made.
class SmallDisk
{
  public:
    // A tmpfs of that many bytes.
    static SmallDisk Tmpfs(const std::filesystem::path& at, size_t bytes)
    {
        SmallDisk d(at);
        if (d.CannotMount()) return d;
        if (!d.Mount("tmpfs", at, "tmpfs", "size=" + std::to_string(bytes))) return d;
        d.m_Mounts.push_back(at);
        return d;
    }

    // ext2 with 1 KiB blocks on a loop device over a file in a tmpfs that holds only `room`
    // bytes more: the writes are taken into memory, and refused when they are written back.
    static SmallDisk Ext2OverFullDisk(const std::filesystem::path& at, size_t room)
    {
        SmallDisk d(at);
        if (d.CannotMount()) return d;
        const std::filesystem::path backing = at.string() + ".backing";
        std::filesystem::create_directories(backing);
        // The backing holds the file system's own blocks and room bytes more.
        if (!d.Mount("tmpfs", backing, "tmpfs", "size=" + std::to_string(1024 * 1024 + room))) return d;
        d.m_Mounts.push_back(backing);
        const std::string image = (backing / "disk.img").string();
        const std::string filler = (backing / "filler").string();
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.ext2 -q -F -b 1024 -m 0 '" + image +
                                 "' >/dev/null 2>&1 && losetup -f --show '" + image + "'";
        std::string device;
        if (!d.Run(make, &device) || device.empty()) return d;
        d.m_Device = device;
        if (!d.Mount(device, at, "ext2", "")) return d;
        d.m_Mounts.insert(d.m_Mounts.begin(), at);
        // What is left of the backing's room is taken, but for room bytes.
        d.Run("fallocate -l $(( $(stat -f -c '%a*%S' '" + backing.string() + "') - " + std::to_string(room) +
                  " )) '" + filler + "' 2>/dev/null || true",
              nullptr);
        return d;
    }

    // ext2 with 1 KiB blocks on a loop device over an image of that many bytes, the image
    // beside the folder.
    static SmallDisk Ext2(const std::filesystem::path& at, size_t bytes)
    {
        SmallDisk d(at);
        if (d.CannotMount()) return d;
        const std::string image = at.string() + ".img";
        std::string device;
        if (!d.Run("truncate -s " + std::to_string(bytes) + " '" + image +
                       "' && mkfs.ext2 -q -F -b 1024 -m 0 '" + image +
                       "' >/dev/null 2>&1 && losetup -f --show '" + image + "'",
                   &device) ||
            device.empty())
            return d;
        d.m_Device = device;
        if (!d.Mount(device, at, "ext2", "")) return d;
        d.m_Mounts.insert(d.m_Mounts.begin(), at);
        return d;
    }

    // Fills the disk to the last byte, then frees about that many bytes again: the next file
    // written there finds the disk full part-way.
    bool FillLeaving(size_t bytes)
    {
        if (m_Mounts.empty()) return false;
        const std::string filler = (m_Mounts.front() / ".filler").string();
        Run("head -c 1G /dev/zero > '" + filler + "' 2>/dev/null; true", nullptr);
        std::error_code ec;
        const auto size = std::filesystem::file_size(filler, ec);
        if (ec || size < bytes) return false;
        std::filesystem::resize_file(filler, size - bytes, ec);
        ::sync();
        return !ec;
    }

    // Unmounts and mounts the disk again: what is on it afterwards is what reached it.
    bool Remount()
    {
        if (m_Mounts.empty() || m_Device.empty()) return false;
        const std::string at = m_Mounts.front().string();
        if (::umount2(at.c_str(), 0) != 0)
        {
            m_Why = "cannot unmount " + at + ": " + std::strerror(errno);
            return false;
        }
        // Nothing is read back from the device's own cache: only what reached the backing.
        Run("blockdev --flushbufs '" + m_Device + "'", nullptr);
        return Mount(m_Device, at, "ext2", "");
    }

    // The disk goes read-only (nothing on it may be open for writing).
    bool MakeReadOnly()
    {
        if (m_Mounts.empty()) return false;
        return ::mount(nullptr, m_Mounts.front().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    ~SmallDisk()
    {
        for (const auto& m : m_Mounts)
            if (::umount2(m.c_str(), 0) != 0) ::umount2(m.c_str(), MNT_DETACH);
        if (!m_Device.empty()) Run("losetup -d '" + m_Device + "'", nullptr);
    }
    SmallDisk(SmallDisk&& o) noexcept
        : m_Why(std::move(o.m_Why)), m_Mounts(std::move(o.m_Mounts)), m_Device(std::move(o.m_Device))
    {
        o.m_Mounts.clear();
        o.m_Device.clear();
    }
    SmallDisk& operator=(SmallDisk&&) = delete;

    const std::string& Why() const { return m_Why; }
    bool Made() const { return m_Why.empty(); }

  private:
    explicit SmallDisk(const std::filesystem::path& at) { std::filesystem::create_directories(at); }

    bool CannotMount()
    {
        if (::geteuid() != 0) m_Why = "only root can make a file system of its own";
        return !m_Why.empty();
    }

    bool Mount(const std::string& what, const std::filesystem::path& at, const char* type,
               const std::string& options)
    {
        if (::mount(what.c_str(), at.c_str(), type, 0, options.empty() ? nullptr : options.c_str()) == 0)
            return true;
        m_Why = std::string("cannot mount ") + type + " at " + at.string() + ": " + std::strerror(errno);
        return false;
    }

    bool Run(const std::string& command, std::string* out)
    {
        std::FILE* p = ::popen(command.c_str(), "r");
        if (!p)
        {
            m_Why = "cannot run " + command;
            return false;
        }
        std::string text;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            text += buffer;
        const int status = ::pclose(p);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (out) *out = text;
        if (status != 0 && out)
        {
            m_Why = "\"" + command + "\" failed";
            return false;
        }
        return true;
    }

    std::string m_Why;
    std::vector<std::filesystem::path> m_Mounts;
    std::string m_Device;
};

} // namespace testing_support
