// Running out of memory while a theme loads is a theme error, never the end of the program.
// This binary replaces the global allocation functions so that a test can fail one allocation.

#include <atomic>
#include <cstdlib>
#include <new>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/assets.hpp"
#include "theme/search.hpp"

namespace {

// The allocation that fails, counted from when it is armed; 0 when none is to fail.
std::atomic<long> g_fail_at{0};

void* allocate(std::size_t size) {
    if (g_fail_at.load(std::memory_order_relaxed) > 0 && g_fail_at.fetch_sub(1) == 1) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tovik::theme {
namespace {

TEST(LoadThemeFile, AnAllocationFailureAnywhereIsAThemeError) {
    const std::filesystem::path dir = test_support::full_theme_dir();
    ASSERT_TRUE(load_theme_file(dir));
    const std::string error = fmt::format("parsing {}: out of memory while loading the theme", dir.native());
    size_t failures = 0;
    bool completed = false;
    // Allocations from the first to past the last of a load, more sparsely further in.
    for (long n = 1; n < 1'000'000 && !completed; n += 1 + n / 16) {
        g_fail_at = n;
        auto loaded = load_theme_file(dir);
        completed = g_fail_at.exchange(0) != 0;  // the whole load needed fewer allocations
        if (completed) {
            EXPECT_TRUE(loaded) << loaded.error().to_string();
        } else {
            ++failures;
            ASSERT_FALSE(loaded) << "allocation " << n;
            EXPECT_EQ(loaded.error().to_string(), error) << "allocation " << n;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 20u);
}

}  // namespace
}  // namespace tovik::theme
