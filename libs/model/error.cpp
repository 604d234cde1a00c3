/*
 * Builds the project model's errors and turns them into text. Each factory sets the kind and only
 * the fields that kind uses; the rest keep their defaults, so errors built alike compare equal.
 * message() takes the kind's wording from a local helper and puts the file name in front, while
 * debug_text() names the variant and leaves the file out.
 */
#include "model/error.hpp"

#include <fmt/format.h>

namespace daw::model {

ProjectModelError ProjectModelError::invalid(std::string rule) {
    ProjectModelError e;
    e.kind = Kind::Invalid;
    e.text = std::move(rule);
    return e;
}

ProjectModelError ProjectModelError::not_found(std::string_view kind, std::uint64_t id) {
    ProjectModelError e;
    e.kind = Kind::NotFound;
    e.text = std::string(kind);
    e.id = id;
    return e;
}

ProjectModelError ProjectModelError::unsupported_version(std::uint32_t version) {
    ProjectModelError e;
    e.kind = Kind::UnsupportedVersion;
    e.version = version;
    return e;
}

ProjectModelError ProjectModelError::io(std::error_code error, std::string text) {
    ProjectModelError e;
    e.kind = Kind::Io;
    e.io_error = error;
    // An empty text is replaced by the code's own message here, so message() and debug_text() can
    // print the text without looking at io_error.
    e.text = text.empty() ? error.message() : std::move(text);
    return e;
}

ProjectModelError ProjectModelError::encode(std::string message) {
    ProjectModelError e;
    e.kind = Kind::Encode;
    e.text = std::move(message);
    return e;
}

ProjectModelError ProjectModelError::decode(std::string message, std::uint32_t line, std::uint32_t column) {
    ProjectModelError e;
    e.kind = Kind::Decode;
    e.text = std::move(message);
    e.line = line;
    e.column = column;
    return e;
}

namespace {

std::string message_without_file(const ProjectModelError& e) {
    using Kind = ProjectModelError::Kind;
    switch (e.kind) {
        case Kind::Invalid: return "invalid project: " + e.text;
        case Kind::NotFound: return fmt::format("{} {} was not found", e.text, e.id);
        case Kind::UnsupportedVersion: return fmt::format("unsupported .orvo version {}", e.version);
        case Kind::Io:
        case Kind::Encode: return e.text;
        case Kind::Decode:
            if (e.line == 0 && e.column == 0) return e.text;
            return fmt::format("{}:{}: {}", e.line, e.column, e.text);
    }
    // Reached only when kind holds none of the enumerators.
    return e.text;
}

}  // namespace

std::string ProjectModelError::message() const {
    std::string base = message_without_file(*this);
    return file.empty() ? base : fmt::format("{}: {}", file, base);
}

std::optional<std::error_code> ProjectModelError::source() const {
    // io_error has a value in every error, so the kind decides whether it means anything.
    if (kind == Kind::Io) return io_error;
    return std::nullopt;
}

std::string ProjectModelError::debug_text() const {
    switch (kind) {
        case Kind::Invalid: return fmt::format("Invalid({:?})", text);
        // {:?} prints the text quoted and escaped, and the doubled braces come out as single ones.
        case Kind::NotFound: return fmt::format("NotFound {{ kind: {:?}, id: {} }}", text, id);
        case Kind::UnsupportedVersion: return fmt::format("UnsupportedVersion({})", version);
        case Kind::Io: return fmt::format("Io({:?})", text);
        case Kind::Encode: return fmt::format("Encode({:?})", text);
        case Kind::Decode: return fmt::format("Decode {{ message: {:?}, line: {}, column: {} }}", text, line, column);
    }
    return {};
}

}  // namespace daw::model
