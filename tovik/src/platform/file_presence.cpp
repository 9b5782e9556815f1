/*
 * Tests for a path with lstat, so a final symbolic link is not followed.
 */
#include "platform/file_presence.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace tovik::platform {

bool path_present(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace tovik::platform
