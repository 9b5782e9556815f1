// The render back-end banner is process-wide: this binary sees it fresh.

#include <gtest/gtest.h>

#include "egl_context.hpp"
#include "support/fake_egl.hpp"

namespace tovik {
namespace {

TEST(RenderBackendBanner, IsPrintedOnceByWhicheverAsksFirst) {
    testing::internal::CaptureStderr();
    auto context = EglContext::create(test_support::fake_egl_library({.es3_error = EGL_BAD_MATCH}), nullptr);
    ASSERT_TRUE(context.has_value());
    auto again = EglContext::create(test_support::fake_egl_library(), nullptr);
    ASSERT_TRUE(again.has_value());
    log_render_backend("TOVIK_FORCE_SOFTWARE=1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tovik] render backend: GLES2\n");
}

}  // namespace
}  // namespace tovik
