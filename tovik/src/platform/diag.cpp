/*
 * Sends diagnostic lines to standard error with write(2), past the buffers of stdio; a warning
 * returns to its caller, a fatal message ends the process.
 */
#include "platform/diag.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace tovik {

namespace {

void write_all(int fd, const char* data, size_t size) noexcept {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // Any other error, or a write of nothing, gives up on the rest of the text.
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void write_line(std::string_view text) noexcept {
    try {
        std::string line;
        line.reserve(text.size() + 1);
        line.append(text);
        line.push_back('\n');
        write_all(STDERR_FILENO, line.data(), line.size());
    } catch (...) {
        // Out of memory: two writes are better than none.
        write_all(STDERR_FILENO, text.data(), text.size());
        write_all(STDERR_FILENO, "\n", 1);
    }
}

}  // namespace

void warn(std::string_view line) noexcept { write_line(line); }

void fatal(std::string_view message) noexcept {
    // _exit() does not flush stdio, so buffered standard output would be lost without this.
    std::fflush(stdout);
    write_line(message);
    ::_exit(101);
}

}  // namespace tovik
