#include "SystemFile.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <unistd.h>

bool FileDescriptor::Close()
{
    return ::close(std::exchange(m_fd, -1)) == 0;
}

void FileDescriptor::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string ErrnoReason(int error, std::string_view otherwise)
{
    return error != 0 ? std::string(std::strerror(error)) : std::string(otherwise);
}

namespace {

// Writes all of bytes, at offset at when one is given (pwrite), else where
// the file stands; again after an interrupted or short write.
bool WriteEvery(int fd, std::string_view bytes, std::optional<off_t> at)
{
    while (!bytes.empty()) {
        const ssize_t wrote =
            at ? ::pwrite(fd, bytes.data(), bytes.size(), *at) : ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(size_t(wrote));
        if (at)
            *at += wrote;
    }
    return true;
}

} // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    return WriteEvery(fd, bytes, std::nullopt);
}

bool WriteAllAt(int fd, std::string_view bytes, off_t at)
{
    return WriteEvery(fd, bytes, at);
}
