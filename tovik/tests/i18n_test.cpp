/*
 * Checks the built-in translations at two levels: the catalog's exact lookup by language and key,
 * and translate(), which falls back to a shorter tag and then to English. The fallback relies on
 * the catalog being complete, since a hole in one language would silently show English text. A key
 * found nowhere gives an empty result at both levels.
 */
#include "i18n.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(BuiltinCatalog, EveryLanguageHoldsEveryKey) {
    const BuiltinCatalog& catalog = builtin_catalog();
    // The comparison covers order as well as content, so a new language has to go into this list
    // at its sorted place.
    EXPECT_EQ(std::vector<std::string_view>(catalog.languages().begin(), catalog.languages().end()),
              (std::vector<std::string_view>{"de", "en", "es", "fr", "it", "pt", "pt_BR"}));

    std::vector<std::string> keys = {"context_menu.copy", "context_menu.cut", "context_menu.paste",
                                     "context_menu.delete"};
    // Days count from 0 and months from 1. With the four menu texts that makes 23 keys for each of
    // the seven languages.
    for (int day = 0; day < 7; ++day) keys.push_back("date_picker.dow_short_" + std::to_string(day));
    for (int month = 1; month <= 12; ++month) keys.push_back("date_picker.month_" + std::to_string(month));
    for (std::string_view language : catalog.languages())
        for (const std::string& key : keys) {
            auto text = catalog.lookup(language, key);
            EXPECT_TRUE(text && !text->empty()) << language << " " << key;
        }

    // The catalog itself does no fallback and no normalising: case and the separator have to match
    // exactly.
    EXPECT_FALSE(catalog.lookup("en", "context_menu.select_all"));
    EXPECT_FALSE(catalog.lookup("EN", "context_menu.copy"));
    EXPECT_FALSE(catalog.lookup("pt-BR", "context_menu.copy"));
}

TEST(Translate, FallsBackFromRegionalTagsToEnglish) {
    struct Case {
        const char* tag;
        const char* key;
        const char* text;
    } cases[] = {
        {"de", "context_menu.copy", "Kopieren"},
        {"de-AT", "context_menu.copy", "Kopieren"},
        {"de-CH", "context_menu.paste", "Einfügen"},
        {"de-", "context_menu.delete", "Löschen"},
        {"pt_BR", "context_menu.delete", "Excluir"},
        {"pt-BR", "context_menu.delete", "Eliminar"},  // reaches "pt", never "pt_BR"
        {"pt", "context_menu.cut", "Cortar"},
        {"pt_BR", "context_menu.cut", "Recortar"},
        {"ja", "context_menu.paste", "Paste"},
        {"", "context_menu.paste", "Paste"},
        {"DE", "context_menu.copy", "Copy"},  // case-sensitive
        {"es-x-private", "date_picker.month_1", "Enero"},
        {"en-x-foo", "date_picker.month_3", "March"},
        {"fr-x-x", "date_picker.month_8", "Août"},
        {"fr-CA-x-y", "date_picker.month_12", "Décembre"},
        {"it-a-b", "date_picker.dow_short_4", "G"},
        {"es", "date_picker.dow_short_3", "X"},
    };
    // The tag is cut at hyphens: "fr-CA-x-y" ends at "fr", while "pt_BR" is a language name as a
    // whole.
    for (const Case& c : cases) EXPECT_EQ(translate(c.tag, c.key), c.text) << c.tag << " " << c.key;

    // A key no language has stays untranslated, even in English.
    EXPECT_FALSE(translate("en", "context_menu.select_all"));
    // The fallback to "de" and then to English ends without a text, so the caller has to handle an
    // empty result.
    EXPECT_FALSE(translate("de-AT", "context_menu.select_all"));
}

}  // namespace
}  // namespace tovik
