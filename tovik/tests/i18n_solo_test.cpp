// The process-wide current language, from its first use.

#include <gtest/gtest.h>

#include "i18n.hpp"

namespace tovik {
namespace {

TEST(CurrentLanguage, StartsEnglishAndSwapsUnderReaders) {
    const auto first = current_language();
    EXPECT_EQ(*first, "en");
    EXPECT_EQ(translate(*first, "context_menu.copy"), "Copy");

    set_language("pt_BR");
    EXPECT_EQ(*first, "en");  // a reader keeps the text it took
    EXPECT_EQ(*current_language(), "pt_BR");
    EXPECT_EQ(translate(*current_language(), "context_menu.cut"), "Recortar");
}

}  // namespace
}  // namespace tovik
