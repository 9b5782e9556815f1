/*
 * Holds the built-in interface texts in a constant table and looks them up by language tag and
 * key. On first use the table is spread into one map per language, which translate searches from
 * the most specific tag to the least, then in English. The current language is a separate
 * process-wide string: translate does not read it, so callers pass the tag themselves.
 */
#include "i18n.hpp"

#include <array>
#include <atomic>

namespace tovik {

namespace {

// The position here is the column index into each row's texts, so inserting or reordering a
// language means changing every row the same way.
constexpr std::array<std::string_view, 7> LANGUAGES = {"de", "en", "es", "fr", "it", "pt", "pt_BR"};

struct Row {
    std::string_view key;
    // A row with too many texts fails to compile, but one with too few leaves empty views at the
    // end, which lookup returns as found, so no fallback happens.
    std::array<std::string_view, LANGUAGES.size()> texts;  // in the order of LANGUAGES
};

// clang-format off
constexpr Row ROWS[] = {
    {"context_menu.copy",       {"Kopieren", "Copy", "Copiar", "Copier", "Copia", "Copiar", "Copiar"}},
    {"context_menu.cut",        {"Ausschneiden", "Cut", "Cortar", "Couper", "Taglia", "Cortar", "Recortar"}},
    {"context_menu.paste",      {"Einfügen", "Paste", "Pegar", "Coller", "Incolla", "Colar", "Colar"}},
    {"context_menu.delete",     {"Löschen", "Delete", "Borrar", "Supprimer", "Elimina", "Eliminar", "Excluir"}},
    // Weekday initials from Sunday.
    {"date_picker.dow_short_0", {"S", "S", "D", "D", "D", "D", "D"}},
    {"date_picker.dow_short_1", {"M", "M", "L", "L", "L", "S", "S"}},
    {"date_picker.dow_short_2", {"D", "T", "M", "M", "M", "T", "T"}},
    {"date_picker.dow_short_3", {"M", "W", "X", "M", "M", "Q", "Q"}},
    {"date_picker.dow_short_4", {"D", "T", "J", "J", "G", "Q", "Q"}},
    {"date_picker.dow_short_5", {"F", "F", "V", "V", "V", "S", "S"}},
    {"date_picker.dow_short_6", {"S", "S", "S", "S", "S", "S", "S"}},
    {"date_picker.month_1",     {"Januar", "January", "Enero", "Janvier", "Gennaio", "Janeiro", "Janeiro"}},
    {"date_picker.month_2",     {"Februar", "February", "Febrero", "Février", "Febbraio", "Fevereiro", "Fevereiro"}},
    {"date_picker.month_3",     {"März", "March", "Marzo", "Mars", "Marzo", "Março", "Março"}},
    {"date_picker.month_4",     {"April", "April", "Abril", "Avril", "Aprile", "Abril", "Abril"}},
    {"date_picker.month_5",     {"Mai", "May", "Mayo", "Mai", "Maggio", "Maio", "Maio"}},
    {"date_picker.month_6",     {"Juni", "June", "Junio", "Juin", "Giugno", "Junho", "Junho"}},
    {"date_picker.month_7",     {"Juli", "July", "Julio", "Juillet", "Luglio", "Julho", "Julho"}},
    {"date_picker.month_8",     {"August", "August", "Agosto", "Août", "Agosto", "Agosto", "Agosto"}},
    {"date_picker.month_9",     {"September", "September", "Septiembre", "Septembre", "Settembre", "Setembro", "Setembro"}},
    {"date_picker.month_10",    {"Oktober", "October", "Octubre", "Octobre", "Ottobre", "Outubro", "Outubro"}},
    {"date_picker.month_11",    {"November", "November", "Noviembre", "Novembre", "Novembre", "Novembro", "Novembro"}},
    {"date_picker.month_12",    {"Dezember", "December", "Diciembre", "Décembre", "Dicembre", "Dezembro", "Dezembro"}},
};
// clang-format on

std::atomic<std::shared_ptr<const std::string>>& language_slot() {
    static std::atomic<std::shared_ptr<const std::string>> slot{std::make_shared<const std::string>("en")};
    return slot;
}

}  // namespace

// Turns rows into columns: column 1 is "en", so its map gets "Copy" for "context_menu.copy".
BuiltinCatalog::BuiltinCatalog() {
    for (size_t column = 0; column < LANGUAGES.size(); ++column) {
        auto& texts = m_texts[LANGUAGES[column]];
        for (const Row& row : ROWS) texts.emplace(row.key, row.texts[column]);
    }
}

std::span<const std::string_view> BuiltinCatalog::languages() const { return LANGUAGES; }

std::optional<std::string_view> BuiltinCatalog::lookup(std::string_view language, std::string_view key) const {
    auto texts = m_texts.find(language);
    if (texts == m_texts.end()) return std::nullopt;
    auto text = texts->second.find(key);
    if (text == texts->second.end()) return std::nullopt;
    return text->second;
}

const BuiltinCatalog& builtin_catalog() {
    static const BuiltinCatalog catalog;
    return catalog;
}

// Tries the exact tag first. Empty only if English lacks the key too.
std::optional<std::string_view> translate(std::string_view tag, std::string_view key) {
    const BuiltinCatalog& catalog = builtin_catalog();
    if (auto text = catalog.lookup(tag, key)) return text;
    // Each round cuts the last subtag, and then a trailing "-x", which means nothing without the
    // subtag after it: "de-x-foo" becomes "de-x", then "de", and is looked up only then.
    for (size_t dash = tag.rfind('-'); dash != std::string_view::npos; dash = tag.rfind('-')) {
        tag = tag.substr(0, dash);
        while (tag.ends_with("-x")) tag.remove_suffix(2);
        if (auto text = catalog.lookup(tag, key)) return text;
    }
    return catalog.lookup("en", key);
}

// Never null, since the slot starts as "en" and set_language always stores a new string. The
// caller's pointer keeps its string alive across later changes.
std::shared_ptr<const std::string> current_language() { return language_slot().load(); }

// Swaps in a fresh copy atomically instead of editing the shared string, so concurrent readers see
// the old or the new code whole. The code is not checked against the table.
void set_language(std::string_view code) { language_slot().store(std::make_shared<const std::string>(code)); }

}  // namespace tovik
