#pragma once
// Whether a path names something at all, for the lookups that pass over what they cannot take (a
// theme.json, a logo) and then say why, rather than sounding as if nothing were there.

#include <filesystem>

namespace tovik::platform {

// An entry of any type is there, a dangling link included, or its status cannot be had for
// another reason than its absence (a directory on the way that may not be searched).
bool path_present(const std::filesystem::path& path);

}  // namespace tovik::platform
