#include "platform/file.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(ReadFile, ReadsRegularFilesUpToTheLimit) {
    TempDir tmp;
    const fs::path ten = tmp.write("ten", "0123456789");
    EXPECT_EQ(read_file(ten, 10), "0123456789");
    EXPECT_EQ(read_file(tmp.write("empty", ""), 0), "");
    EXPECT_EQ(read_file(ten, 9).error(), "larger than 9 bytes");
    EXPECT_EQ(read_file(ten, 3 * MIB).value().size(), 10u);

    // A file whose size says nothing (under /proc it reports 0) is cut off while it is read.
    EXPECT_EQ(read_file("/proc/self/maps", 16).error(), "larger than 16 bytes");

    // The size is checked before a single byte is read: a sparse file of 200 MB costs nothing.
    const fs::path sparse = tmp.write("sparse", "");
    fs::resize_file(sparse, 200'000'000);
    EXPECT_EQ(read_file(sparse, 4 * MIB).error(), "larger than 4 MiB");
}

TEST(ReadFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TempDir tmp;
    // A FIFO without a writer would block the open, and /dev/zero never ends.
    const fs::path fifo = tmp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp.path() / "zero");
    fs::create_directory(tmp.path() / "dir");
    struct Case {
        fs::path path;
        const char* error;
    } cases[] = {
        {fifo, "not a regular file"},
        {tmp.path() / "zero", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {tmp.path() / "dir", "not a regular file"},
        {tmp.path() / "absent", "No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_file(c.path, MIB).error(), c.error) << c.path;
}

TEST(ByteSizeText, MebibytesWhenWhole) {
    EXPECT_EQ(byte_size_text(4 * MIB), "4 MiB");
    EXPECT_EQ(byte_size_text(MIB + 1), "1048577 bytes");
    EXPECT_EQ(byte_size_text(0), "0 bytes");
}

}  // namespace
}  // namespace tovik::platform
