/*
 * Reads whole regular files under a size limit, and replaces files by way of a temporary file. A
 * read checks type and size on the opened descriptor, not on the path, then gathers blocks until
 * end of file. A write keeps a fixed order: create, write, sync, close, rename, sync the
 * directory. Until the rename succeeds, a guard object deletes the temporary file on every early
 * return.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fd.hpp"

namespace tovik::platform {
namespace {

std::error_code last_os_error() { return {errno, std::system_category()}; }

// An unpredictable name part, so that another user of the directory cannot guess it ahead.
uint64_t random_nonce() {
    static thread_local std::mt19937_64 generator{(uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
    return generator();
}

std::expected<void, WriteError> write_all(int fd, std::string_view bytes) {
    // A write may take only part of the bytes: if 4 of 10 go out, the next turn offers the
    // remaining 6.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(WriteError{last_os_error()});
        }
        // A result of 0 sets no errno, so the error code stays empty and to_string() falls back to
        // its fixed text.
        if (n == 0) return std::unexpected(WriteError{});
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::expected<void, WriteError> sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return std::unexpected(WriteError{last_os_error()});
    }
    return {};
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        // An empty path means there is nothing left to remove.
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

}  // namespace

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
    // Reads errno when called, so no other system call may come between the failure and this.
    auto os_error = [] { return std::unexpected(std::error_code(errno, std::system_category()).message()); };
    auto too_large = [&] { return std::unexpected("larger than " + byte_size_text(max_bytes)); };
    // Opening a FIFO without a writer would block without O_NONBLOCK; on a regular file the flag
    // changes nothing.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return os_error();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return os_error();
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::string("not a regular file"));
    // Checked before the reserve below, so an oversized file is refused without allocating for it.
    if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > max_bytes) return too_large();

    std::string bytes;
    bytes.reserve(static_cast<size_t>(status.st_size));
    // The size is only a hint: files under /proc report 0, and a file may grow while it is read.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) return bytes;
        // The bytes held never exceed the limit, so the subtraction cannot wrap. With a limit of
        // 100 and 90 held, a block of 10 fits and one of 11 is refused.
        if (static_cast<size_t>(n) > max_bytes - bytes.size()) return too_large();
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::string byte_size_text(size_t bytes) {
    // 4194304 gives "4 MiB", while 1048577 is no whole multiple and gives "1048577 bytes".
    if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
    return fmt::format("{} bytes", bytes);
}

std::string WriteError::to_string() const {
    return code ? code.message() : std::string("failed to write whole buffer");
}

std::filesystem::path temporary_path(const std::filesystem::path& path, uint64_t nonce) {
    std::filesystem::path temporary = path;
    // Appends to the file name itself, not as a new path component, so the file stays in the
    // target's directory as rename needs. A nonce of 255 adds ".tmp.00000000000000ff".
    temporary += fmt::format(".tmp.{:016x}", nonce);
    return temporary;
}

std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    return write_file_atomically(path, bytes, random_nonce);
}

std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                      const std::function<uint64_t()>& nonce) {
    // Whatever holds a candidate name (a file, a link, another writer's file) is left alone.
    constexpr int ATTEMPTS = 16;
    UniqueFd fd;
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < ATTEMPTS && !fd; ++attempt) {
        candidate = temporary_path(path, nonce());
        fd.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a taken name is worth another try. The reset() above closes nothing, as fd is still
        // empty, so errno is the one open() set.
        if (!fd && errno != EEXIST) return std::unexpected(WriteError{last_os_error()});
    }
    if (!fd) return std::unexpected(WriteError{std::make_error_code(std::errc::file_exists)});
    // The guard starts only once the file was created here, so a file that already held a
    // candidate name is never deleted.
    TemporaryFile temporary(std::move(candidate));

    if (auto written = write_all(fd.get(), bytes); !written) return written;
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on incomplete data.
    if (auto synced = sync(fd.get()); !synced) return synced;
    // release() keeps the destructor from closing the number a second time. Linux frees the
    // descriptor even when close() reports EINTR, so that counts as closed.
    if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(WriteError{last_os_error()});
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) return std::unexpected(WriteError{last_os_error()});
    temporary.keep();

    // The rename is durable only once the directory that holds it is.
    std::filesystem::path directory = path.parent_path();
    // A bare name such as "state" has an empty parent path, which stands for the current
    // directory.
    if (directory.empty()) directory = ".";
    UniqueFd directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory_fd) return std::unexpected(WriteError{last_os_error()});
    return sync(directory_fd.get());
}

}  // namespace tovik::platform
