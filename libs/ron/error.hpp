#pragma once
// The one error of the RON reader and writer: a message and, for reading, where reading stopped.
#include <cstdint>
#include <string>

namespace daw::ron {

struct Error {
    std::string message;
    // Reading: the line and column (both from 1, columns in Unicode characters) at which reading
    // stopped. Writing: both 0.
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    // "line:column: message", or the message alone when there is no position.
    std::string to_string() const;
    bool operator==(const Error&) const = default;
};

// Levels of nested values that the reader and writer allow unless told otherwise.
inline constexpr std::size_t kDefaultDepthLimit = 128;

}  // namespace daw::ron
