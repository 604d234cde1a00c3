#pragma once
// The one error of the Nexus reader: a text shown to the user as it is. Operating-system errors
// arrive here already turned into their own text.
#include <expected>
#include <string>

namespace daw::nexus {

struct NexusError {
    std::string text;
    const std::string& message() const { return text; }
};

template <class T> using Result = std::expected<T, NexusError>;

inline std::unexpected<NexusError> fail(std::string text) {
    return std::unexpected(NexusError{std::move(text)});
}

}  // namespace daw::nexus
