#pragma once
// Whole-file reads for the toolkit's data files (theme documents, fonts, pictures).
//
// Such files come from themes anyone may write, so a read must end and must fit in memory: only
// regular files are read (a FIFO would block for good, /dev/zero never ends), the file is opened
// without blocking, and each kind of file has a size limit.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace tovik::platform {

inline constexpr size_t MIB = size_t{1} << 20;

// The whole content of the regular file at `path`, at most `max_bytes` long, as bytes. Otherwise
// one line saying why: the operating system's error text, "not a regular file", or "larger than
// {limit}".
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, size_t max_bytes);

// "4 MiB" for a whole number of mebibytes, else the number of bytes.
std::string byte_size_text(size_t bytes);

}  // namespace tovik::platform
