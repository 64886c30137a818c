#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

// An owned file descriptor: closed when it goes, unless released.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes it now; false (with errno) when close reports an error.
    bool Close();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// Which file a read saw: a save compares it with the file it is about to
// replace, to notice another program's change in between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const;
};

FileIdentity IdentityOf(const struct stat& st);

// Why a call failed: the system's text for error when it is set, else the
// library's own message.
std::string ErrnoReason(int error, std::string_view otherwise = "Unknown error");

// Writes all of bytes to fd, again after an interrupted or short write;
// false with errno set (EIO for a write that wrote nothing).
bool WriteAll(int fd, std::string_view bytes);

// The same at offset at of fd, without moving its position (pwrite).
bool WriteAllAt(int fd, std::string_view bytes, off_t at);
