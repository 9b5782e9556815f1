/*
 * Runs the file helpers against real files, links, a FIFO and devices, mostly in a temporary
 * directory made by the test. Failures are compared by their text, so the wording of the errors is
 * pinned as well. The write tests read their results back with read_file, and a fault in reading
 * can therefore show up there too. A caller can hand the writer its source of nonces, which lets a
 * test know the temporary names in advance and occupy them.
 */
#include "platform/file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(ReadFile, ReadsRegularFilesUpToTheLimit) {
    TempDir tmp;
    const fs::path ten = tmp.write("ten", "0123456789");
    // The limit is inclusive: ten bytes pass a limit of 10 and fail one of 9, and an empty file
    // passes a limit of 0.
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
    // The link must get the same answer as the device it leads to.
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
    // Zero is a multiple of a mebibyte too, yet it is given in bytes.
    EXPECT_EQ(byte_size_text(0), "0 bytes");
}

// Directory iteration has no set order, so the names are sorted before they are compared.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Nonces 1, 2, 3, ... in turn.
auto counting_nonce() {
    return [next = uint64_t{0}]() mutable { return ++next; };
}

TEST(WriteFileAtomically, ReplacesTheTargetWithAPrivateFileAndLeavesNothingElse) {
    TempDir dir;
    // The old content is the longer one, so overwriting it in place without truncating would leave
    // a tail.
    const fs::path target = dir.write("state.bin", "old content, longer than the new");
    // The length of 9 keeps the NUL and what follows; from the pointer alone the string would end
    // after "new".
    ASSERT_TRUE(write_file_atomically(target, std::string("new\0bytes", 9)));
    EXPECT_EQ(read_file(target, MIB).value(), std::string("new\0bytes", 9));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.bin"});
    struct stat status {};
    // lstat looks at the target itself, where stat would follow a link.
    ASSERT_EQ(::lstat(target.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    ASSERT_TRUE(write_file_atomically(dir.path() / "empty", ""));
    EXPECT_EQ(read_file(dir.path() / "empty", MIB).value(), "");
}

TEST(WriteFileAtomically, FollowsNoPlantedLink) {
    TempDir dir;
    const fs::path victim = dir.write("victim", "keep me");
    const fs::path target = dir.path() / "session.json";
    // Links wait at the first two temporary names the writer will try, and at the target.
    fs::create_symlink(victim, temporary_path(target, 1));
    fs::create_symlink(victim, temporary_path(target, 2));
    fs::create_symlink(victim, target);

    // Nonces 1 and 2 meet the planted links, so the text is written under the name for 3, which
    // then replaces the link at the target.
    ASSERT_TRUE(write_file_atomically(target, "{}", counting_nonce()));
    EXPECT_EQ(read_file(victim, MIB).value(), "keep me");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target, MIB).value(), "{}");
    EXPECT_TRUE(fs::is_symlink(temporary_path(target, 1)));
    EXPECT_TRUE(fs::is_symlink(temporary_path(target, 2)));
    EXPECT_FALSE(fs::exists(temporary_path(target, 3)));
}

TEST(WriteFileAtomically, FailsWithTheSystemsReasonAndTouchesNothing) {
    TempDir dir;
    auto missing = write_file_atomically(dir.path() / "gone" / "state.bin", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "No such file or directory");
    EXPECT_TRUE(names_in(dir.path()).empty());

    // Every name the writer may try is taken.
    const fs::path target = dir.path() / "state.bin";
    // The link leads nowhere, but its name is still taken.
    fs::create_symlink("nowhere", temporary_path(target, 7));
    // The nonce never changes, so a retry meets the same name and the writer has to give up.
    auto taken = write_file_atomically(target, "x", [] { return uint64_t{7}; });
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().to_string(), "File exists");
    // symlink_status does not follow links, so even a dangling one at the target would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));

    EXPECT_EQ(WriteError{}.to_string(), "failed to write whole buffer");
}

}  // namespace
}  // namespace tovik::platform
