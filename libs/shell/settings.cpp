#include "shell/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/number_parse.hpp"
#include "core/read_file.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "shell/themes.hpp"
#include "shell/user_folders.hpp"

namespace daw::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, kGridCount> kGridNames{"bar",  "1/2",  "1/4",  "1/8",   "1/16",
                                                              "1/32", "1/4T", "1/8T", "1/16T", "adapt"};
constexpr std::array<std::string_view, kInspectorSectionCount> kSectionNames{
    "Sample editor", "Input and output", "Level and pan", "Channel strip", "Inserts",
    "Sends",         "Note",             "Events",        "Project pool"};

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxSettingsBytes = 1 << 20;

std::string_view trimmed(std::string_view text) { return core::trim_white_space(text); }

// A finite decimal number; "nan", "inf" and texts that do not read give none.
std::optional<float> read_number(std::string_view text) {
    const auto value = core::parse_f32(trimmed(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return *value;
}

std::optional<std::uint16_t> read_u16(std::string_view text) {
    const auto value = core::parse_u64(trimmed(text));
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

void read_clamped(float& field, std::string_view text, float low, float high) {
    if (const auto value = read_number(text)) field = std::clamp(*value, low, high);
}

// The fields of a value cut at every tab.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = text.find(separator);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

std::optional<QuantizeSettings> read_quantize(std::string_view value) {
    const auto fields = split(value, '\t');
    if (fields.size() < 3) return std::nullopt;
    const auto grid = grid_from_name(trimmed(fields[0]));
    const auto strength = read_number(fields[1]);
    const auto swing = read_number(fields[2]);
    if (!grid || !strength || !swing) return std::nullopt;
    return QuantizeSettings{*grid, std::clamp(*strength / 100.0f, 0.0f, 1.0f), std::clamp(*swing / 100.0f, 0.0f, 1.0f),
                            fields.size() > 3 && trimmed(fields[3]) == "1"};
}

// The name may hold tabs itself: the two numbers are the last two fields.
std::optional<InputDeviceChoice> read_input_device(std::string_view value) {
    const std::size_t last = value.rfind('\t');
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const std::size_t middle = value.rfind('\t', last - 1);
    if (middle == std::string_view::npos) return std::nullopt;
    const auto first = read_u16(value.substr(middle + 1, last - middle - 1));
    const auto second = read_u16(value.substr(last + 1));
    const std::string_view name = value.substr(0, middle);
    if (!first || !second || name.empty()) return std::nullopt;
    return InputDeviceChoice{std::string(name), *first, *second};
}

void read_phone(Settings& settings, std::string_view value) {
    const auto fields = split(value, '\t');
    if (const auto port = read_u16(fields[0])) settings.phone_port = *port;
    settings.phone_code.clear();
    if (fields.size() > 1) {
        const std::string_view code = trimmed(fields[1]);
        if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            settings.phone_code = std::string(code);
        }
    }
    settings.phone_enabled = fields.size() > 2 && trimmed(fields[2]) == "1";
    settings.phone_osc_senders = fields.size() > 3 ? std::string(trimmed(fields[3])) : std::string();
    settings.phone_osc_edits = fields.size() > 4 && trimmed(fields[4]) == "1";
}

void apply_line(Settings& s, std::string_view key, std::string_view value) {
    const std::string_view word = trimmed(value);
    if (key == "language") {
        if (const auto language = read_language_setting(word)) s.language = *language;
    } else if (key == "theme") {
        if (const auto theme = theme_from_name(word)) s.theme = *theme;
    } else if (key == "fullscreen") {
        s.fullscreen = word == "1";
    } else if (key == "follow") {
        s.follow = word == "1";
    } else if (key == "grid") {
        if (const auto grid = grid_from_name(word)) s.grid = *grid;
    } else if (key == "time_base") {
        s.time_in_seconds = word == "seconds";
    } else if (key == "midi_lanes") {
        s.midi_lanes = word != "0";
    } else if (key == "midi_lanes_height") {
        read_clamped(s.midi_lanes_height, value, 60, 600);
    } else if (key == "midi_velocity_width") {
        read_clamped(s.midi_velocity_width, value, 2, 28);
    } else if (key == "grid_level") {
        read_clamped(s.grid_level, value, 0, 1);
    } else if (key == "overlap_opacity") {
        read_clamped(s.overlap_opacity, value, 0, 1);
    } else if (key == "wave_zoom") {
        read_clamped(s.wave_zoom, value, 1, 64);
    } else if (key == "ruler_height") {
        read_clamped(s.ruler_height, value, 40, 160);
    } else if (key == "track_list") {
        read_clamped(s.track_list, value, 150, 640);
    } else if (key == "stop") {
        s.stop_returns = word != "stay";
    } else if (key == "quantize") {
        if (const auto quantize = read_quantize(value)) s.quantize = *quantize;
    } else if (key == "plugin_folders") {
        s.plugin_folders_by_vendor = word == "vendor";
    } else if (key == "metronome") {
        if (const auto metronome = read_metronome_setting(value)) s.metronome = *metronome;
    } else if (key == "inspector") {
        s.inspector = read_inspector_setting(value);
    } else if (key == "output_device") {
        s.output_device = word.empty() ? std::nullopt : std::optional<std::string>(word);
    } else if (key == "input_device") {
        if (auto input = read_input_device(value)) s.input_device = std::move(*input);
    } else if (key == "phone") {
        read_phone(s, value);
    } else if (key == "phone_wrong_codes") {
        if (const auto count = core::parse_u32(word)) s.phone_wrong_codes = *count;
    } else {
        (void)read_bar_setting(s.bars, key, value);  // the bars' own keys; any other is ignored
    }
}

std::optional<std::uint8_t> read_count(std::string_view piece) {
    const auto value = core::parse_u64(piece);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*value, 1, 4));
}

// A line break in a written value would start a line of its own: such a value is not stored.
bool fits_one_line(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

std::optional<std::uint8_t> grid_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kGridNames.size(); ++i) {
        if (kGridNames[i] == name) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::string_view grid_name(std::uint8_t grid) noexcept { return kGridNames[std::min<std::size_t>(grid, kGridAdapt)]; }

std::optional<MetronomeSettings> read_metronome_setting(std::string_view value) {
    auto pieces = split(value, ',');
    if (pieces.size() == 8) {
        pieces.push_back("0");
        pieces.push_back("1");
    }
    if (pieces.size() != 10) return std::nullopt;
    const auto level = read_number(pieces[3]);
    const auto accent = read_number(pieces[5]);
    const auto beat = read_number(pieces[6]);
    const auto division = read_count(pieces[7]);
    const auto bars = read_count(pieces[9]);
    if (!level || !accent || !beat || !division || !bars) return std::nullopt;
    MetronomeSettings m;
    m.on = pieces[0] == "1";
    m.while_playing = pieces[1] == "1";
    m.while_recording = pieces[2] == "1";
    m.level_db = std::clamp(*level, -40.0f, 6.0f);
    m.accent_first_beat = pieces[4] == "1";
    m.accent_hz = std::clamp(*accent, 200.0f, 4000.0f);
    m.beat_hz = std::clamp(*beat, 200.0f, 4000.0f);
    m.division = *division;
    m.count_in = pieces[8] == "1";
    m.count_in_bars = *bars;
    return m;
}

std::string write_metronome_setting(const MetronomeSettings& m) {
    return fmt::format("{:d},{:d},{:d},{:.1f},{:d},{:.0f},{:.0f},{},{:d},{}", m.on, m.while_playing, m.while_recording,
                       m.level_db, m.accent_first_beat, m.accent_hz, m.beat_hz, m.division, m.count_in, m.count_in_bars);
}

std::optional<Language> read_language_setting(std::string_view value) noexcept {
    if (value == "en") return Language::English;
    if (value == "ru") return Language::Russian;
    return std::nullopt;
}

std::vector<InspectorSection> default_inspector_sections() {
    std::vector<InspectorSection> sections;
    for (std::uint8_t id = 0; id < kInspectorSectionCount; ++id) sections.push_back({id, true});
    return sections;
}

std::vector<InspectorSection> read_inspector_setting(std::string_view value) {
    std::vector<InspectorSection> sections;
    const auto listed = [&](std::uint8_t id) {
        return std::any_of(sections.begin(), sections.end(), [id](const InspectorSection& s) { return s.id == id; });
    };
    for (std::string_view piece : split(value, ',')) {
        piece = trimmed(piece);
        const bool hidden = !piece.empty() && piece.front() == '-';
        if (hidden) piece.remove_prefix(1);
        const auto known = std::find(gui::kInspectorSectionKeys.begin(), gui::kInspectorSectionKeys.end(), piece);
        if (known == gui::kInspectorSectionKeys.end()) continue;
        const auto id = static_cast<std::uint8_t>(known - gui::kInspectorSectionKeys.begin());
        if (!listed(id)) sections.push_back({id, !hidden});
    }
    for (std::uint8_t id = 0; id < kInspectorSectionCount; ++id) {
        if (listed(id)) continue;
        const auto next = std::find_if(sections.begin(), sections.end(), [id](const InspectorSection& s) { return s.id > id; });
        sections.insert(next, {id, true});
    }
    return sections;
}

std::string_view inspector_section_name(std::uint8_t section) {
    return tr(kSectionNames[section < kInspectorSectionCount ? section : 0]);
}

Settings apply_settings_text(Settings settings, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || !core::is_valid_utf8(line)) continue;
        apply_line(settings, line.substr(0, tab), line.substr(tab + 1));
    }
    return settings;
}

std::string settings_text(const Settings& s) {
    std::string out;
    const auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("\t").append(value).append("\n");
    };
    const auto flag = [](bool on) { return on ? "1" : "0"; };
    line("language", language_code(s.language));
    line("theme", theme_name(s.theme));
    line("fullscreen", flag(s.fullscreen));
    line("follow", flag(s.follow));
    line("grid", grid_name(s.grid));
    line("time_base", s.time_in_seconds ? "seconds" : "bars");
    line("midi_lanes", flag(s.midi_lanes));
    line("midi_lanes_height", fmt::format("{:.0f}", s.midi_lanes_height));
    line("midi_velocity_width", fmt::format("{:.1f}", s.midi_velocity_width));
    line("grid_level", fmt::format("{:.2f}", s.grid_level));
    line("overlap_opacity", fmt::format("{:.2f}", s.overlap_opacity));
    line("wave_zoom", fmt::format("{:.2f}", s.wave_zoom));
    line("ruler_height", fmt::format("{:.0f}", s.ruler_height));
    line("stop", s.stop_returns ? "return" : "stay");
    line("quantize", fmt::format("{}\t{:.0f}\t{:.0f}\t{}", grid_name(s.quantize.grid), s.quantize.strength * 100,
                                 s.quantize.swing * 100, flag(s.quantize.ends)));
    line("plugin_folders", s.plugin_folders_by_vendor ? "vendor" : "purpose");
    line("metronome", write_metronome_setting(s.metronome));
    line("inspector", gui::inspector_sections_text(s.inspector));
    line("output_device", s.output_device && fits_one_line(*s.output_device) ? *s.output_device : "");
    if (s.input_device && !s.input_device->name.empty() && fits_one_line(s.input_device->name)) {
        line("input_device", fmt::format("{}\t{}\t{}", s.input_device->name, s.input_device->first, s.input_device->second));
    }
    std::string phone = fmt::format("{}\t{}\t{}", s.phone_port, s.phone_code, flag(s.phone_enabled));
    // The OSC fields only when set, so a file that never used them reads as before.
    const bool senders = !s.phone_osc_senders.empty() && fits_one_line(s.phone_osc_senders) &&
                         s.phone_osc_senders.find('\t') == std::string::npos;
    if (senders || s.phone_osc_edits)
        phone += fmt::format("\t{}\t{}", senders ? s.phone_osc_senders : "", flag(s.phone_osc_edits));
    line("phone", phone);
    if (s.phone_wrong_codes != 0) line("phone_wrong_codes", std::to_string(s.phone_wrong_codes));
    line("track_list", fmt::format("{:.0f}", s.track_list));
    for (const auto& [key, value] : bar_setting_lines(s.bars)) line(key, value);
    return out;
}

Settings load_settings() { return load_settings_from(settings_path()); }

Settings load_settings_from(std::optional<fs::path> path) {
    Settings settings;
    settings.path = std::move(path);
    if (!settings.path) return settings;
    const auto text = core::read_file(*settings.path, kMaxSettingsBytes);
    if (!text) return settings;
    return apply_settings_text(std::move(settings), *text);
}

void save_settings(const Settings& settings) {
    if (!settings.path) return;
    std::error_code ec;
    fs::create_directories(settings.path->parent_path(), ec);
    auto file = core::AtomicFile::create(*settings.path, {}, core::Replace::Allow, 0600);
    if (!file) return;
    // A file that was readable by others before keeps no such bits: it holds the pairing code.
    if (::chmod(file->temp_path().c_str(), 0600) != 0) return;
    if (!file->write(settings_text(settings))) return;
    (void)file->commit();
}

}  // namespace daw::shell
