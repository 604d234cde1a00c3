#pragma once
// The saved state of the built-in instruments: parameter values, and either the patch text of
// the patch synthesizer or the two paths of a loaded Nexus preset.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daw::dsp {

inline constexpr std::uint32_t kStateMaxRows = 4096;
inline constexpr std::uint32_t kStateMaxPatchText = 1048576;
inline constexpr std::uint32_t kStateMaxNexusPath = 32768;

struct StateParam {
    std::uint32_t id = 0;
    double value = 0;

    bool operator==(const StateParam&) const = default;
};

struct NexusPaths {
    std::string file;     // the preset file
    std::string library;  // its sample library

    bool operator==(const NexusPaths&) const = default;
};

struct InstrumentState {
    std::vector<StateParam> params;
    std::optional<std::string> patch_text;
    std::optional<NexusPaths> nexus;  // never together with patch_text

    bool operator==(const InstrumentState&) const = default;
};

struct StateBlobError {
    enum class Kind {
        CutShort,
        NotInstrumentState,
        UnknownData,
        NexusPathTooLong,
        NexusPathNotUtf8,
        NexusPathNotAbsolute,
        ExtraAfterNexus,
        PatchTextTooLong,
        PatchTextNotUtf8,
    };
    Kind kind;

    std::string_view message() const;
    bool operator==(const StateBlobError&) const = default;
};

// Magic, row count, rows, and the patch sub-block when a text is given. Callers keep the text
// within kStateMaxPatchText.
std::vector<std::uint8_t> write_instrument_state(std::span<const StateParam> params,
                                                 std::optional<std::string_view> patch_text);

// The rows, then the Nexus sub-block. Both paths must be bounded absolute paths.
std::expected<std::vector<std::uint8_t>, StateBlobError> write_nexus_state(std::span<const StateParam> params,
                                                                           std::string_view file_path,
                                                                           std::string_view library_path);

std::expected<InstrumentState, StateBlobError> read_instrument_state(std::span<const std::uint8_t> bytes);

// At most 32768 bytes, no zero byte, and absolute: a drive letter, colon and separator, a UNC
// server and share, a \\?\ or \\.\ prefix, or a path from the root of this system.
bool is_bounded_absolute_path(std::string_view path);

}  // namespace daw::dsp
