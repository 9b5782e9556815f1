#pragma once
// Whole-file reads for the toolkit's data files (theme documents, fonts, pictures).

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tovik::platform {

// The whole content of the file at `path`, as bytes; the operating system's error otherwise
// (reading a directory fails with EISDIR).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace tovik::platform
