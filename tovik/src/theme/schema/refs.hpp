#pragma once
// The token sections of a theme document and its "@" references.
//
// A document may declare colours (`colors`), paints (`gradients`) and inset-shadow lists
// (`inset_stacks`) at its top level and refer to them anywhere else as "@name", a colour also as
// "@name/AA" with its alpha replaced. The loader resolves them on the value tree before the tree
// is read into records, so the records never see a reference.

#include <expected>
#include <string>
#include <unordered_map>

#include "platform/json.hpp"
#include "theme/schema/schema.hpp"

namespace tovik::theme {

// Colour name to its text as written in `colors`, leading "#" characters included.
using ColorTable = std::unordered_map<std::string, std::string>;
// Token name to its value (an object for a gradient, an array for an inset stack) and, once its
// colours are resolved, the length of that value as compact JSON text, which each reference to it
// adds to the document.
struct Token {
    platform::Json value;
    size_t text_size = 0;
};
using TokenTable = std::unordered_map<std::string, Token>;

// Every reference copies what it names, so a small token used often would multiply the document:
// the copies of one document may add up to at most 8 times its own size plus 64 KiB of JSON text.
size_t reference_budget(size_t document_bytes);

// Replaces every string of `value` that begins with "@" by the token or colour it names, tokens
// first, and walks each replacement again. Object keys are never resolved. Each replacement's
// JSON text is taken from `budget`; one that does not fit fails with ThemeError::InvalidColour
// naming the reference. A name in neither table fails with ThemeError::UnknownReference; a
// misused alpha override with ThemeError::InvalidColour.
std::expected<void, ThemeError> resolve_refs(platform::Json& value, const ColorTable& colors,
                                             const TokenTable& tokens, size_t& budget);

// Everything between parsing a theme document of `document_bytes` bytes and reading its records:
// checks the three token sections of an object root, resolves the tokens against the colours
// alone (so a token cannot refer to another token), removes the sections and resolves the rest of
// the document against both, all within the document's reference budget. A malformed section
// fails with ThemeError::InvalidColour.
std::expected<void, ThemeError> resolve_document(platform::Json& root, size_t document_bytes);

}  // namespace tovik::theme
