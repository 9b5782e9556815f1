#include "platform/file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd.hpp"

namespace tovik::platform {

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
    auto os_error = [] { return std::unexpected(std::error_code(errno, std::system_category())); };
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return os_error();
    std::string bytes;
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0) bytes.reserve(static_cast<size_t>(status.st_size));
    // The size is only a hint: files under /proc report 0, and a file may grow while it is read.
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace tovik::platform
