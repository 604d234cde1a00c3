#pragma once
// The program's own preset file (.qzpreset): one JSON record naming the plug-in and holding its
// state as base64 text. The reader is our own, so that its error messages keep one wording: the
// member or shape at fault and the line and column where reading stopped.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "script/app_error.hpp"

namespace daw::tools {

inline constexpr std::string_view kPresetFormat = "plovatek.preset/1";

struct PresetPlugin {
    std::string format;  // "CLAP" or "VST3"
    std::string id;
    std::string name;
    bool operator==(const PresetPlugin&) const = default;
};

struct PresetFile {
    std::string format;
    PresetPlugin plugin;
    std::string state;  // standard base64 of the state bytes
    std::string note;   // empty when the file has none
    bool operator==(const PresetFile&) const = default;
};

struct PresetParseError {
    std::string message;  // e.g. "missing field `plugin`"
    std::size_t line = 0;     // from 1
    std::size_t column = 0;   // bytes into the line up to where reading stopped
    // "{message} at line {line} column {column}".
    std::string text() const;
    bool operator==(const PresetParseError&) const = default;
};

// The record in object form (members in any order, others read over) or array form (format,
// plugin, state and an optional note). Nesting is limited to 128 levels.
std::expected<PresetFile, PresetParseError> parse_preset_file(std::string_view text);

// Reads and parses a preset file and checks its format tag. Io: the file cannot be read or is not
// UTF-8; Invalid: "{path}: not a preset: {reader's text}" or "{path}: unknown preset format {tag}".
script::AppResult<PresetFile> read_preset_file(const std::filesystem::path& path);

// The indented JSON text: members in the order format, plugin, state, note (left out when empty).
std::string preset_file_text(const PresetFile& preset);

}  // namespace daw::tools
