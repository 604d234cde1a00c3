#pragma once
// The window's preferences: one record, kept by the window state, and one text file of
// "key<TAB>value" lines, settings.txt in the per-user folder. Reading never fails: a missing or
// unreadable file gives the defaults, and a bad line or value keeps the default of what it would
// have set and is named to the user. Every change is saved at once, through a temporary file and a rename, with
// mode 0600 (the phone's pairing code is in it).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/placeholders.hpp"
#include "gui/window_utils.hpp"
#include "shell/bars.hpp"
#include "shell/translation.hpp"

namespace daw::shell {

// Grid entries 0-9: "bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T", "adapt".
inline constexpr std::uint8_t kGridCount = 10;
inline constexpr std::uint8_t kGridAdapt = 9;
std::optional<std::uint8_t> grid_from_name(std::string_view name) noexcept;  // exact, case matters
std::string_view grid_name(std::uint8_t grid) noexcept;                      // above 9: "adapt"

struct QuantizeSettings {
    std::uint8_t grid = 4;  // 1/16
    float strength = 1.0f;  // 0-1
    float swing = 0.0f;     // 0-1
    bool ends = false;      // note ends move too
    bool operator==(const QuantizeSettings&) const = default;
};

struct MetronomeSettings {
    bool on = false;
    bool while_playing = true;
    bool while_recording = true;
    float level_db = -6.0f;  // -40..6
    bool accent_first_beat = true;
    float accent_hz = 1500.0f;  // 200..4000
    float beat_hz = 1000.0f;    // 200..4000
    std::uint8_t division = 1;  // 1-4
    bool count_in = false;
    std::uint8_t count_in_bars = 1;  // 1-4
    bool operator==(const MetronomeSettings&) const = default;
};

// The ten comma-separated fields of the `metronome` line (an older eight-field form reads with
// count-in off and one bar); none when the line does not read as a whole.
std::optional<MetronomeSettings> read_metronome_setting(std::string_view value);
std::string write_metronome_setting(const MetronomeSettings& metronome);

// "en" or "ru", or the language's name in English or in itself, in any case.
std::optional<Language> read_language_setting(std::string_view value);

// Inspector sections 0-8: "editor", "routing", "level", "strip", "inserts", "sends", "note",
// "events", "pool"; the list is written by gui::inspector_sections_text.
using gui::InspectorSection;
using gui::kInspectorSectionCount;
std::vector<InspectorSection> default_inspector_sections();
// Names trimmed, "-" in front for hidden ones; unknown names and repeats are skipped, and a
// missing section is put back, shown, before the first listed section that follows it in the
// order above (at the end when none does).
std::vector<InspectorSection> read_inspector_setting(std::string_view value);
// The translated menu name ("Sample editor", "Input and output", ...); other values give the first.
std::string_view inspector_section_name(std::uint8_t section);

struct InputDeviceChoice {
    std::string name;  // as the device list names it
    std::uint16_t first = 0, second = 0;  // handed back unchanged when the input is reopened
    bool operator==(const InputDeviceChoice&) const = default;
};

// A line of the file that was not understood, and what would have been.
struct UnreadSetting {
    std::size_t line = 0;  // from 1
    std::string text;      // the line as written
    std::string key;       // a known key whose value did not read; empty: no known key
    core::TemplateText allowed;  // what the key takes ("en or ru"), or what the line is not ("text (UTF-8)")
    bool operator==(const UnreadSetting&) const = default;
};

// The line named with what its key takes: in English for standard error, or in the interface
// language for the window's notice.
std::string unread_setting_text(const UnreadSetting& unread, bool translated);
// Said once after the lines whose keys this version does not know: where they may come from and
// the keys it does know; nothing when there is no such line.
std::optional<std::string> unknown_keys_text(const std::vector<UnreadSetting>& unread, bool translated);

struct Settings {
    BarArrangement bars = BarArrangement::defaults();  // the bar_ lines, read and written by bars.hpp
    std::vector<InspectorSection> inspector = default_inspector_sections();
    std::string phone_code;  // decimal digits, may be empty
    // Beside this computer, the addresses OSC is taken from, as the user typed them (commas or
    // blanks between them).
    std::string phone_osc_senders;
    std::optional<std::filesystem::path> path;  // where the record is saved; none: never saved
    std::optional<std::string> output_device;
    std::optional<InputDeviceChoice> input_device;
    QuantizeSettings quantize;
    MetronomeSettings metronome;
    float track_list = 190;          // 150-640
    float midi_lanes_height = 120;   // 60-600
    float midi_velocity_width = 7;   // 2-28
    float grid_level = 0.5f;         // 0-1
    float overlap_opacity = 0.3f;    // 0-1
    float wave_zoom = 1.0f;          // 1-64
    float ruler_height = 40;         // 40-160
    std::uint16_t phone_port = 8740;
    // The wrong typed codes phone_code has taken: kept so that a new start of the window does not
    // give a guesser its tries again. A new code starts it at 0.
    std::uint32_t phone_wrong_codes = 0;
    Language language = Language::Russian;
    bool fullscreen = false;
    bool follow = false;
    bool stop_returns = true;        // on stop the playhead goes back to where playback started
    bool time_in_seconds = false;    // else bars
    bool midi_lanes = true;
    bool plugin_folders_by_vendor = false;  // else by purpose
    bool phone_enabled = false;
    bool phone_osc_edits = false;    // OSC may record and undo
    unsigned theme = 0;              // 0-4
    std::uint8_t grid = kGridAdapt;
    std::vector<UnreadSetting> unread;  // the lines of the file read last that were not understood; never written

    bool operator==(const Settings&) const = default;
};

// The record's lines applied over `settings`, in file order (a later line overrides an earlier
// one). A known key may be followed by blanks instead of the tab; words are read in any case.
// Lines with a key nobody reads, that are not UTF-8, or whose value does not read set nothing and
// are listed in `unread`; blank lines are passed over.
Settings apply_settings_text(Settings settings, std::string_view text);
// The whole file for the record: every line in its fixed order, then the bars' lines.
std::string settings_text(const Settings& settings);

// The defaults with `path` = settings_path(), overridden by the file's lines.
Settings load_settings();
Settings load_settings_from(std::optional<std::filesystem::path> path);
// Writes the file when `path` is set (creating its folder); failures leave the old file and are
// not reported, as the window has nobody to tell.
void save_settings(const Settings& settings);

}  // namespace daw::shell
