#pragma once
// File names made from text a user typed (a version's label, a track's or a preset's name).
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace daw::core {

// Bytes a name made by file_safe_name may take. A Linux file name holds at most 255 bytes; the
// rest is left for what callers put round it (a number, " 12", an extension).
inline constexpr std::size_t kFileSafeNameBytes = 200;

// Trims white space, keeps at most `max_chars` characters (and at most kFileSafeNameBytes bytes,
// never splitting a character), replaces the characters file systems refuse by '_' and drops
// trailing dots and blanks; `fallback` when nothing is left.
std::string file_safe_name(std::string_view text, std::string_view fallback,
                           std::size_t max_chars = std::numeric_limits<std::size_t>::max());

}  // namespace daw::core
