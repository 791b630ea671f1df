// The name mask of folder listings; shared by the listings of every system, not part of the layer's
// interface.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

// The name mask rules of the listing: "*" any run (".", separators included), "?" exactly one
// character, ASCII letters compared without case; a remaining mask of exactly "*.*" matches anything.
bool MatchesMask(std::u16string_view text, std::u16string_view mask);

}  // namespace platform::detail
