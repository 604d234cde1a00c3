#pragma once
// The one error type of the project model and of the project and MIDI file code.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace daw::model {

struct ProjectModelError {
    enum class Kind { Invalid, NotFound, UnsupportedVersion, Io, Encode, Decode };

    Kind kind = Kind::Invalid;
    // Invalid: the rule that failed. NotFound: the kind of thing looked for ("track", "clip",
    // "MIDI clip", "video clip", "source", "video source", "plugin insert", "bus track",
    // "folder track", "side-chain source track"). Io: the input/output error's text.
    // Encode: the writer's message. Decode: the reader's message.
    std::string text;
    std::uint64_t id = 0;      // NotFound: the identifier that named nothing
    std::uint32_t version = 0; // UnsupportedVersion: the format version found
    std::uint32_t line = 0;    // Decode: where reading stopped, from 1; 0 when unknown
    std::uint32_t column = 0;
    std::error_code io_error;  // Io: the underlying cause
    std::string file;          // the file being read when the error arose, or empty; message() starts with it

    static ProjectModelError invalid(std::string rule);
    static ProjectModelError not_found(std::string_view kind, std::uint64_t id);
    static ProjectModelError unsupported_version(std::uint32_t version);
    // `text` defaults to the error code's own message.
    static ProjectModelError io(std::error_code error, std::string text = {});
    static ProjectModelError encode(std::string message);
    static ProjectModelError decode(std::string message, std::uint32_t line = 0, std::uint32_t column = 0);

    // The user-facing text:
    //   Invalid             "invalid project: {text}"
    //   NotFound            "{kind} {id} was not found"
    //   UnsupportedVersion  "unsupported .orvo version {version}"
    //   Io, Encode          the text itself
    //   Decode              "{line}:{column}: {message}", or the message alone without a position
    // each preceded by "{file}: " when the error names its file.
    std::string message() const;
    // The underlying cause: the input/output error for Io, nothing otherwise.
    std::optional<std::error_code> source() const;
    // Debug form naming the variant, e.g. NotFound { kind: "track", id: 12 }.
    std::string debug_text() const;

    bool operator==(const ProjectModelError&) const = default;
};

template <class T>
using Result = std::expected<T, ProjectModelError>;

// Shorthand for returning an Invalid failure: `return fail("pan must be between -1 and 1");`
inline std::unexpected<ProjectModelError> fail(std::string rule) {
    return std::unexpected(ProjectModelError::invalid(std::move(rule)));
}
inline std::unexpected<ProjectModelError> fail_not_found(std::string_view kind, std::uint64_t id) {
    return std::unexpected(ProjectModelError::not_found(kind, id));
}

}  // namespace daw::model
