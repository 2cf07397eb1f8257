// Shell patterns over entry names, for every command that picks entries by a pattern.
#pragma once

#include <string_view>

namespace quornel {

// Whether text matches a shell pattern: `*` any run of characters (`/` included: entry names are not
// paths), `?` one character, `[abc]`, `[a-z]` and `[!abc]` one of a set; anything else stands for itself.
bool GlobMatch(std::string_view pattern, std::string_view text);

} // namespace quornel
