#pragma once
// The toolkit's own texts (the text-edit context menu's labels, calendar names) in seven
// languages, and the process-wide current language.
//
// The catalogue is code, built once on first use and only read afterwards, so its texts live as
// long as the process and lookups take no lock.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tovik {

class BuiltinCatalog {
public:
    BuiltinCatalog();

    // "de", "en", "es", "fr", "it", "pt", "pt_BR": sorted bytewise. The Brazilian variant is
    // written with an underscore, so a tag "pt-BR" reaches "pt", not it.
    std::span<const std::string_view> languages() const;
    // Exactly that language code and key, case-sensitive.
    std::optional<std::string_view> lookup(std::string_view language, std::string_view key) const;

private:
    std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> m_texts;
};

const BuiltinCatalog& builtin_catalog();

// The text for a language tag: the whole tag, then the tag cut before each "-" from the right
// (dropping private-use "-x" marks left at the end), then "en"; none when no language has the key.
// Allocates nothing.
std::optional<std::string_view> translate(std::string_view tag, std::string_view key);

// The language in force, "en" until set_language replaces it. Readers keep the text they took
// for as long as they like; a swap never disturbs them.
std::shared_ptr<const std::string> current_language();
void set_language(std::string_view code);

}  // namespace tovik
