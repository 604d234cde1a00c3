#pragma once
// The pitch-analysis files stored beside a project: one small binary file per F0 curve (magic
// "ORVOF0"), named by the hash of the curve's key block, in the project file's analysis folder;
// their encoding, the checked reading, and loading the folder into the session's analysis store.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "script/pitch_tracks.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::string_view kAnalysisFileExtension = "orf0";

// A read position over bytes the caller owns; nothing is copied. A step that finds too few bytes
// fails with "truncated analysis file" and leaves the position where it was.
class AnalysisCursor {
public:
    explicit AnalysisCursor(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

    std::expected<std::uint64_t, std::string> read_u64();
    std::expected<std::uint32_t, std::string> read_u32();
    std::expected<std::span<const std::uint8_t>, std::string> read_bytes(std::size_t count);
    // None for a NaN (a frame without a frequency); "invalid frequency in analysis file" for zero,
    // a negative value or an infinity, after its 8 bytes were taken.
    std::expected<std::optional<double>, std::string> read_frequency();

    std::size_t remaining() const { return rest_.size(); }

private:
    std::span<const std::uint8_t> rest_;
};

// 64-bit FNV-1a.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);

// "f0-", the FNV-1a hash of the key block as 16 lower-case hexadecimal digits, ".orf0".
std::string f0_curve_file_name(std::span<const std::uint8_t> key_block);

inline constexpr std::uint64_t kMaxAnalysisFileBytes = 4194304;
inline constexpr std::uint32_t kClipF0Kind = 2;  // what the notes tools write

// Appends the key block (which also names the file).
void write_f0_key(std::vector<std::uint8_t>& out, const PitchTrackKey& key);
// The whole file: header, key block, geometry, frames and the trailing checksum.
std::vector<std::uint8_t> write_f0_curve(const PitchTrackKey& key, std::uint32_t kind, const PitchTrack& track);

struct F0File {
    PitchTrackKey key;
    PitchTrack track;
    std::uint32_t kind = 0;
};
// Checks in the order the format gives; the first failure's text.
std::expected<F0File, std::string> read_f0_curve(std::span<const std::uint8_t> bytes);
// A file over 4 MiB is refused unread ("analysis file is too large"); system errors keep their text.
std::expected<F0File, std::string> read_analysis_file(const std::filesystem::path& path);

// The file name of a key's curve in the analysis folder.
std::string f0_file_name(const PitchTrackKey& key);
// The folder beside a project or version file: its stem followed by ".analysis".
std::filesystem::path analysis_folder_path(const std::filesystem::path& project_file);
// The curves of the project file's analysis folder; a file that cannot be read becomes a warning
// "{path}: {error}", and a folder that cannot be listed gives an empty store. Never fails.
AnalysisRef load_stored_analyses(const std::filesystem::path& project_file);
// Replaces the track of the entry with an equal key, or appends a new entry.
void store_analysis_entry(std::vector<std::shared_ptr<const StoredPitchAnalysis>>& entries, const PitchTrackKey& key,
                          SharedPitchTrack track);

}  // namespace daw::script
