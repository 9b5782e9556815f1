#pragma once
// Whole-file reads for the toolkit's data files (theme documents, fonts, pictures), and atomic,
// durable whole-file writes for the files it keeps (session state).
//
// Such files come from themes anyone may write, so a read must end and must fit in memory: only
// regular files are read (a FIFO would block for good, /dev/zero never ends), the file is opened
// without blocking, and each kind of file has a size limit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovik::platform {

inline constexpr size_t MIB = size_t{1} << 20;

// The whole content of the regular file at `path`, at most `max_bytes` long, as bytes. Otherwise
// one line saying why: the operating system's error text, "not a regular file", or "larger than
// {limit}".
std::expected<std::string, std::string> read_file(const std::filesystem::path& path, size_t max_bytes);

// "4 MiB" for a whole number of mebibytes, else the number of bytes.
std::string byte_size_text(size_t bytes);

// Why a write failed: the operating system's error, or a write call that wrote nothing.
struct WriteError {
    std::error_code code;  // empty for a write that wrote nothing
    std::string to_string() const;  // the system's text, or "failed to write whole buffer"
};

// Replaces the file at `path` with `bytes`, so that a reader sees the old content or the new, and
// the new survives a crash once this returns. The bytes go to a fresh temporary file beside the
// target ("<name>.tmp.<random>", created exclusively with mode 0600 and never through a link, so a
// planted link is not followed and two writers never share one), which is synced, renamed over
// the target, and the directory synced after. On failure the temporary file is removed and the
// target is left as it was.
std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The same, taking the temporary names' random parts from `nonce`, which is asked again for a
// name that exists already.
std::expected<void, WriteError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                      const std::function<uint64_t()>& nonce);

// The temporary file name write_file_atomically uses for `path` with the random part `nonce`.
std::filesystem::path temporary_path(const std::filesystem::path& path, uint64_t nonce);

}  // namespace tovik::platform
