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
// Token name to its value: an object for a gradient, an array for an inset stack.
using TokenTable = std::unordered_map<std::string, platform::Json>;

// Replaces every string of `value` that begins with "@" by the token or colour it names, tokens
// first, and walks each replacement again. Object keys are never resolved. A name in neither
// table fails with ThemeError::UnknownReference; a misused alpha override with
// ThemeError::InvalidColour.
std::expected<void, ThemeError> resolve_refs(platform::Json& value, const ColorTable& colors,
                                             const TokenTable& tokens);

// Everything between parsing a theme document and reading its records: checks the three token
// sections of an object root, resolves the tokens against the colours alone (so a token cannot
// refer to another token), removes the sections and resolves the rest of the document against
// both. A malformed section fails with ThemeError::InvalidColour.
std::expected<void, ThemeError> resolve_document(platform::Json& root);

}  // namespace tovik::theme
