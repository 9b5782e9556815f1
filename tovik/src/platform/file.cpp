#include "platform/file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fd.hpp"

namespace tovik::platform {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
    auto os_error = [] { return std::unexpected(std::error_code(errno, std::system_category()).message()); };
    auto too_large = [&] { return std::unexpected("larger than " + byte_size_text(max_bytes)); };
    // Opening a FIFO without a writer would block without O_NONBLOCK; on a regular file the flag
    // changes nothing.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return os_error();
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return os_error();
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::string("not a regular file"));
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
        if (static_cast<size_t>(n) > max_bytes - bytes.size()) return too_large();
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

std::string byte_size_text(size_t bytes) {
    if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
    return fmt::format("{} bytes", bytes);
}

}  // namespace tovik::platform
