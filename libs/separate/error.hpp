/*
 * Carries separation failures as values: a SeparationResult holds either the result or a
 * SeparationError, whose kind decides the wording message() puts around the text. The factory
 * functions pair a kind with its detail, so callers pass the detail without a prefix.
 */
#pragma once
// The error of stem separation.
#include <expected>
#include <string>

namespace daw::separate {

struct SeparationError {
    enum class Kind { Settings, Unsupported, Model, Io, Download, Cancelled };
    Kind kind = Kind::Settings;
    std::string text;

    static SeparationError settings(std::string text) { return {Kind::Settings, std::move(text)}; }
    static SeparationError unsupported(std::string feature) { return {Kind::Unsupported, std::move(feature)}; }
    static SeparationError model(std::string text) { return {Kind::Model, std::move(text)}; }
    static SeparationError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static SeparationError download(std::string text) { return {Kind::Download, std::move(text)}; }
    static SeparationError cancelled() { return {Kind::Cancelled, {}}; }

    // The text shown to users.
    std::string message() const;
    // Compares kind and text, so errors of one kind with different details are unequal.
    bool operator==(const SeparationError&) const = default;
};

inline std::string model_store_error_text(const SeparationError& error) { return error.message(); }

template <class T> using SeparationResult = std::expected<T, SeparationError>;

}  // namespace daw::separate
