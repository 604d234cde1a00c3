/*
 * Turns the settings file into a Settings value and back, one line per key with a tab before the
 * value. Loading reads the file, cuts it into lines and passes each through apply_line, which
 * tries the reader groups in turn. A line that does not read is recorded in `unread` with what its
 * key takes, and the two notice functions later word those records. Saving writes the whole text
 * anew through a temporary file, so lines held only in `unread` are not written back.
 */
#include "shell/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/number_parse.hpp"
#include "core/read_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "shell/themes.hpp"
#include "shell/user_folders.hpp"

namespace daw::shell {

namespace fs = std::filesystem;

namespace {

// The index is the grid number held in Settings, while the file holds the name. Reordering changes
// what a number means in memory; renaming makes files already written unreadable for that grid.
constexpr std::array<std::string_view, kGridCount> kGridNames{"bar",  "1/2",  "1/4",  "1/8",   "1/16",
                                                              "1/32", "1/4T", "1/8T", "1/16T", "adapt"};
// Indexed by section id, which is also the index into gui::kInspectorSectionKeys, so both lists
// must keep the same order.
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
    // Parsed in 64 bits and checked before narrowing: 70000 is refused, where a plain cast would
    // turn it into 4464.
    const auto value = core::parse_u64(trimmed(text));
    if (!value || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// The fields of a value cut at every tab.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // Gives at least one piece, even for an empty text, so callers may use the first piece
    // unchecked. Empty pieces are kept: "a,,b" gives "a", "" and "b".
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = text.find(separator);
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

std::optional<QuantizeSettings> read_quantize(std::string_view value) {
    // "1/16", "100", "50" and "1" parted by tabs give grid 4, strength 1.0, swing 0.5 and ends on.
    // The fourth field may be missing and then reads as off. Percentages outside 0 to 100 are
    // clamped, but a field that is no number refuses the whole value.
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
    // A tab at position 0 leaves no room for a second one before it, and last - 1 below would
    // wrap.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const std::size_t middle = value.rfind('\t', last - 1);
    if (middle == std::string_view::npos) return std::nullopt;
    const auto first = read_u16(value.substr(middle + 1, last - middle - 1));
    const auto second = read_u16(value.substr(last + 1));
    // For "Mic", "A", "1", "2" parted by tabs, the last two tabs enclose the 1, and the name keeps
    // its own tab between "Mic" and "A".
    const std::string_view name = value.substr(0, middle);
    if (!first || !second || name.empty()) return std::nullopt;
    return InputDeviceChoice{std::string(name), *first, *second};
}

void read_phone(Settings& settings, std::string_view value) {
    const auto fields = split(value, '\t');
    // Only the port keeps its earlier value when it does not read. The other fields are replaced
    // each time, so a missing one ends up empty or off.
    if (const auto port = read_u16(fields[0])) settings.phone_port = *port;
    settings.phone_code.clear();
    if (fields.size() > 1) {
        const std::string_view code = trimmed(fields[1]);
        // The code stays a text, so leading zeros survive. An empty code passes the test as well.
        if (std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            settings.phone_code = std::string(code);
        }
    }
    settings.phone_enabled = fields.size() > 2 && trimmed(fields[2]) == "1";
    settings.phone_osc_senders = fields.size() > 3 ? std::string(trimmed(fields[3])) : std::string();
    settings.phone_osc_edits = fields.size() > 4 && trimmed(fields[4]) == "1";
}

// A flag: 1 or 0 as written, true or false as a person may write it.
std::optional<bool> read_flag(std::string_view word) {
    const std::string lower = core::ascii_lower(word);
    if (lower == "1" || lower == "true") return true;
    if (lower == "0" || lower == "false") return false;
    return std::nullopt;
}

// One of `words`, whatever its case; its index.
template <std::size_t N>
std::optional<std::size_t> read_word(std::string_view word, const std::array<std::string_view, N>& words) {
    const std::string lower = core::ascii_lower(word);
    for (std::size_t i = 0; i < N; ++i)
        if (core::ascii_lower(words[i]) == lower) return i;
    return std::nullopt;
}

// "a, b or c" of the words (names, never translated).
template <std::size_t N>
core::TemplateText either(const std::array<std::string_view, N>& words) {
    // Joins all words but the last with ", ", and the last goes into the second slot: "bar, 1/2 or
    // 1/4" for three words. Meant for two words or more, since a single one would leave the first
    // slot empty.
    std::string first;
    for (std::size_t i = 0; i + 1 < N; ++i) first += (i > 0 ? ", " : "") + std::string(words[i]);
    return {"{} or {}", {std::move(first), std::string(words[N - 1])}};
}

core::TemplateText number_range(float low, float high) {
    return {"a number from {} to {}", {fmt::format("{}", low), fmt::format("{}", high)}};
}

core::TemplateText fixed(std::string_view text) { return {text, {}}; }

// What the key takes, when the value does not read; an empty pattern: the key is nobody's.
using Unread = std::optional<core::TemplateText>;
// Three results have to be told apart: no text means the value was stored, a filled pattern means
// the key is known but its value did not read, and an empty pattern means that the next reader
// should try.
bool nobodys(const Unread& unread) { return unread && unread->pattern.empty(); }

// A number outside the range is no error but is moved to the nearest limit: 1000 for a range of 60
// to 600 stores 600. A text that is no finite number leaves the field as it was and returns the
// range for the notice.
Unread read_clamped(float& field, std::string_view text, float low, float high) {
    const auto value = read_number(text);
    if (!value) return number_range(low, high);
    field = std::clamp(*value, low, high);
    return std::nullopt;
}

Unread read_flag_into(bool& field, std::string_view word) {
    const auto flag = read_flag(word);
    if (!flag) return fixed("0 or 1");
    field = *flag;
    return std::nullopt;
}

// Either of two words, the first setting `field` true.
Unread read_choice(bool& field, std::string_view word, std::string_view yes, std::string_view no) {
    const auto found = read_word(word, std::array<std::string_view, 2>{yes, no});
    if (!found) return core::TemplateText{"{} or {}", {std::string(yes), std::string(no)}};
    field = *found == 0;
    return std::nullopt;
}

// Only the notice lists these two; read_language_setting also takes the languages' full names.
constexpr std::array<std::string_view, 2> kLanguageCodes{"en", "ru"};

Unread read_language_line(Settings& s, std::string_view word) {
    const auto language = read_language_setting(word);
    if (!language) return either(kLanguageCodes);
    s.language = *language;
    return std::nullopt;
}

Unread read_theme_line(Settings& s, std::string_view word) {
    // Built from theme_name at run time, so that the index found is the theme number and the
    // notice lists the names the reader accepts.
    std::array<std::string_view, kThemeCount> names{};
    for (unsigned i = 0; i < kThemeCount; ++i) names[i] = theme_name(i);
    const auto theme = read_word(word, names);
    if (!theme) return either(names);
    s.theme = static_cast<unsigned>(*theme);
    return std::nullopt;
}

Unread read_grid_line(std::uint8_t& grid, std::string_view word) {
    const auto found = read_word(word, kGridNames);
    if (!found) return either(kGridNames);
    grid = static_cast<std::uint8_t>(*found);
    return std::nullopt;
}

// Unknown names are passed over (the known ones still count) and named.
Unread read_inspector_line(Settings& s, std::string_view value) {
    s.inspector = read_inspector_setting(value);
    // Takes pieces apart just as read_inspector_setting does, so the notice and the stored list
    // agree on which names are known. It stops at the first unknown one: a line gives a single
    // notice however many names are wrong.
    for (std::string_view piece : split(value, ',')) {
        piece = trimmed(piece);
        if (piece.starts_with('-')) piece.remove_prefix(1);
        if (piece.empty()) continue;
        if (std::find(gui::kInspectorSectionKeys.begin(), gui::kInspectorSectionKeys.end(), piece) ==
            gui::kInspectorSectionKeys.end())
            return core::TemplateText{"the sections {}, parted by commas (- before a hidden one)",
                                      {either(gui::kInspectorSectionKeys).filled()}};
    }
    return std::nullopt;
}

// The fields after a port that does not read still count.
Unread read_phone_line(Settings& s, std::string_view value) {
    read_phone(s, value);
    if (!read_u16(split(value, '\t')[0])) return fixed("a port number, a code of digits and 0 or 1, parted by tabs");
    return std::nullopt;
}

// Expects the key in lower case, as apply_settings_text passes it. The limits here are the only
// ones applied on loading, and they also appear in the notice.
Unread read_display_line(Settings& s, std::string_view key, std::string_view value) {
    const std::string_view word = trimmed(value);
    if (key == "fullscreen") return read_flag_into(s.fullscreen, word);
    if (key == "follow") return read_flag_into(s.follow, word);
    if (key == "grid") return read_grid_line(s.grid, word);
    if (key == "time_base") {
        bool seconds = false;
        Unread unread = read_choice(seconds, word, "seconds", "bars");
        if (!unread) s.time_in_seconds = seconds;
        return unread;
    }
    if (key == "midi_lanes") return read_flag_into(s.midi_lanes, word);
    if (key == "midi_lanes_height") return read_clamped(s.midi_lanes_height, value, 60, 600);
    if (key == "midi_velocity_width") return read_clamped(s.midi_velocity_width, value, 2, 28);
    if (key == "grid_level") return read_clamped(s.grid_level, value, 0, 1);
    if (key == "overlap_opacity") return read_clamped(s.overlap_opacity, value, 0, 1);
    if (key == "wave_zoom") return read_clamped(s.wave_zoom, value, 1, 64);
    if (key == "ruler_height") return read_clamped(s.ruler_height, value, 40, 160);
    if (key == "track_list") return read_clamped(s.track_list, value, 150, 640);
    // An empty text, not nullopt: nullopt would tell apply_line that the line was read, and the
    // readers after this one would never see the key.
    return core::TemplateText{};
}

Unread read_other_line(Settings& s, std::string_view key, std::string_view value) {
    const std::string_view word = trimmed(value);
    if (key == "stop") return read_choice(s.stop_returns, word, "return", "stay");
    if (key == "quantize") {
        // Read into a local first, so a value that fails leaves the earlier quantize settings
        // whole. The metronome and input device below work the same way.
        const auto quantize = read_quantize(value);
        if (!quantize)
            return core::TemplateText{"a grid ({}), strength and swing in per cent, and 0 or 1, parted by tabs",
                                      {either(kGridNames).filled()}};
        s.quantize = *quantize;
        return std::nullopt;
    }
    if (key == "plugin_folders") return read_choice(s.plugin_folders_by_vendor, word, "vendor", "purpose");
    if (key == "metronome") {
        const auto metronome = read_metronome_setting(value);
        if (!metronome) return fixed("ten numbers parted by commas");
        s.metronome = *metronome;
        return std::nullopt;
    }
    if (key == "inspector") return read_inspector_line(s, value);
    if (key == "output_device") {
        // The empty value that settings_text writes when no device is chosen comes back as none,
        // not as a device with an empty name.
        s.output_device = word.empty() ? std::nullopt : std::optional<std::string>(word);
        return std::nullopt;
    }
    if (key == "input_device") {
        // Gets the whole value, not the trimmed word, because the tabs in it part the fields.
        auto input = read_input_device(value);
        if (!input) return fixed("a device name, then its first and second channel, parted by tabs");
        s.input_device = std::move(*input);
        return std::nullopt;
    }
    if (key == "phone") return read_phone_line(s, value);
    if (key == "phone_wrong_codes") {
        const auto count = core::parse_u32(word);
        if (!count) return fixed("a whole number");
        s.phone_wrong_codes = *count;
        return std::nullopt;
    }
    return core::TemplateText{};
}

// The keys of the lines the file holds, as a notice lists them.
constexpr std::array<std::string_view, 27> kKeys{
    "language",      "theme",         "fullscreen",        "follow",              "grid",         "time_base",
    "midi_lanes",    "midi_lanes_height", "midi_velocity_width", "grid_level",    "overlap_opacity", "wave_zoom",
    "ruler_height",  "track_list",    "stop",              "quantize",            "plugin_folders", "metronome",
    "inspector",     "output_device", "input_device",      "phone",               "phone_wrong_codes", "bar_top",
    "bar_project",   "bar_transport", "bar_pinned"};

// "bar_float" counts as a key here but is left out of the list the notice shows. A key missing
// from both still reads when a tab follows it, but not when only a blank does.
bool is_key(std::string_view key) {
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end() || key == "bar_float";
}

// An empty text: the key is nobody's.
Unread apply_line(Settings& s, std::string_view key, std::string_view value) {
    if (key == "language") return read_language_line(s, trimmed(value));
    if (key == "theme") return read_theme_line(s, trimmed(value));
    // The result is returned both when the value was stored and when it did not read; only an
    // empty pattern passes the line on to the next reader.
    if (Unread unread = read_display_line(s, key, value); !nobodys(unread)) return unread;
    if (Unread unread = read_other_line(s, key, value); !nobodys(unread)) return unread;
    if (read_bar_setting(s.bars, key, value)) return std::nullopt;
    return core::TemplateText{};
}

std::optional<std::uint8_t> read_count(std::string_view piece) {
    const auto value = core::parse_u64(piece);
    if (!value) return std::nullopt;
    // Clamped before narrowing: 300 becomes 4 and 0 becomes 1, while a cast of 300 alone would
    // give 44.
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(*value, 1, 4));
}

// A line break in a written value would start a line of its own: such a value is not stored.
bool fits_one_line(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

// Matches the name exactly, case included; the reader of the grid line goes through read_word,
// which ignores case.
std::optional<std::uint8_t> grid_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kGridNames.size(); ++i) {
        if (kGridNames[i] == name) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Numbers above kGridAdapt take its name, so the lookup cannot leave the array.
std::string_view grid_name(std::uint8_t grid) noexcept { return kGridNames[std::min<std::size_t>(grid, kGridAdapt)]; }

std::optional<MetronomeSettings> read_metronome_setting(std::string_view value) {
    auto pieces = split(value, ',');
    // Eight pieces are a value without the count-in; the added ones mean count-in off and one bar.
    // Other counts, such as nine, are refused.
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
    // One piece that is no number refuses the whole value, so a half-read metronome is never
    // returned. Numbers that read but lie out of range are clamped below instead.
    if (!level || !accent || !beat || !division || !bars) return std::nullopt;
    MetronomeSettings m;
    // Only the exact text "1" switches a flag on; anything else is off and is not reported.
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
    // The "d" format writes the flags as 1 and 0. Plain braces would write "true", which the
    // reader takes for off. Frequencies are rounded to whole hertz, so 440.6 is stored as 441, and
    // the level to a tenth of a decibel.
    return fmt::format("{:d},{:d},{:d},{:.1f},{:d},{:.0f},{:.0f},{},{:d},{}", m.on, m.while_playing, m.while_recording,
                       m.level_db, m.accent_first_beat, m.accent_hz, m.beat_hz, m.division, m.count_in, m.count_in_bars);
}

std::optional<Language> read_language_setting(std::string_view value) {
    // Uses core::to_lower because the accepted words include Cyrillic ones, whose capitals an
    // ASCII-only lowering would leave as they are.
    const std::string lower = core::to_lower(core::trim_white_space(value));
    if (lower == "en" || lower == "english" || lower == "английский") return Language::English;
    if (lower == "ru" || lower == "russian" || lower == "русский") return Language::Russian;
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
    // Keeps the order of the value. A section named twice counts once, with the place and the
    // hidden mark of its first mention; unknown names are skipped.
    for (std::string_view piece : split(value, ',')) {
        piece = trimmed(piece);
        const bool hidden = !piece.empty() && piece.front() == '-';
        if (hidden) piece.remove_prefix(1);
        const auto known = std::find(gui::kInspectorSectionKeys.begin(), gui::kInspectorSectionKeys.end(), piece);
        if (known == gui::kInspectorSectionKeys.end()) continue;
        const auto id = static_cast<std::uint8_t>(known - gui::kInspectorSectionKeys.begin());
        if (!listed(id)) sections.push_back({id, !hidden});
    }
    // Adds each section the value does not name, shown, before the first listed one with a higher
    // id. From 5, 2 the list grows to 0, 5, 2, then 0, 1, 5, 2, then 0, 1, 3, 4, 5, 2, and the ids
    // from 6 on go to the end. A value with no known name thus gives the same list as
    // default_inspector_sections.
    for (std::uint8_t id = 0; id < kInspectorSectionCount; ++id) {
        if (listed(id)) continue;
        const auto next = std::find_if(sections.begin(), sections.end(), [id](const InspectorSection& s) { return s.id > id; });
        sections.insert(next, {id, true});
    }
    return sections;
}

std::string_view inspector_section_name(std::uint8_t section) {
    // An id out of range shows the name of section 0 instead of reading past the array.
    return tr(kSectionNames[section < kInspectorSectionCount ? section : 0]);
}

namespace {

// The key and the value of a line: parted by its first tab, or, for a known key, by the blanks
// after it (a line typed by hand).
std::pair<std::string_view, std::string_view> key_and_value(std::string_view line) {
    const std::size_t tab = line.find('\t');
    // Cuts at the first tab only, so later tabs stay in the value for the readers that split it
    // into fields.
    if (tab != std::string_view::npos) return {line.substr(0, tab), line.substr(tab + 1)};
    const std::size_t blank = line.find(' ');
    // "fullscreen 1" is cut into key and value, but a line whose first word is no key stays whole,
    // so the notice can tell it from a line with an unknown key and a tab.
    if (blank != std::string_view::npos && is_key(core::ascii_lower(line.substr(0, blank))))
        return {line.substr(0, blank), trimmed(line.substr(blank + 1))};
    // A key on its own, such as "follow", gets an empty value, and the notice then says what that
    // key takes.
    return {trimmed(line), {}};
}

}  // namespace

// Lines are applied over the settings passed in: keys the text does not name keep their values,
// and of two lines with the same key the later readable one wins.
Settings apply_settings_text(Settings settings, std::string_view text) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank lines are skipped, so that the number in a notice matches the line
        // a text editor shows.
        ++number;
        // Files with CRLF line ends leave a "\r" here, which would otherwise become part of an
        // untrimmed value.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimmed(line).empty()) continue;
        if (!core::is_valid_utf8(line)) {
            // Recorded with an empty key but a filled allowed text, a pair that
            // unread_setting_text tells apart from an unknown key.
            settings.unread.push_back({number, core::lossy_utf8(line), {}, fixed("text (UTF-8)")});
            continue;
        }
        const auto [written_key, value] = key_and_value(line);
        const std::string key = core::ascii_lower(written_key);
        Unread unread = apply_line(settings, key, value);
        if (!unread) continue;
        const bool known = !unread->pattern.empty();
        // For an unknown key both the key and the allowed text stay empty; unknown_keys_text looks
        // for that pair.
        settings.unread.push_back({number, std::string(line), known ? key : std::string(), std::move(*unread)});
    }
    return settings;
}

std::string unread_setting_text(const UnreadSetting& unread, bool translated) {
    const auto text = [translated](const core::TemplateText& t) { return translated ? gui::tr_text(t) : t.filled(); };
    const std::string line = std::to_string(unread.line);
    // The tab shows as the sign for one, as a text editor would show it; bytes that are no text
    // show as U+FFFD, and a long line is cut, so that the notice stays readable and drawable.
    constexpr std::size_t kShownBytes = 80;
    const std::string valid = core::lossy_utf8(unread.text);
    // The cut falls on a character boundary at or below the limit; the comparison below then finds
    // out whether anything was dropped.
    const std::string_view shown = core::utf8_prefix(valid, kShownBytes);
    std::string written;
    for (char c : shown) written += c == '\t' ? std::string("\u21E5") : std::string(1, c);
    if (shown.size() < valid.size()) written += "\u2026";
    const std::string allowed = text(unread.allowed);
    // The order of the tests matters: a line that is not UTF-8 also has an empty key and may hold
    // a tab, so it must be sorted out before the two unknown-key cases.
    if (unread.key.empty() && !allowed.empty())
        return text({"settings.txt, line {}: \"{}\" is not {}", {line, written, allowed}});
    if (unread.key.empty() && unread.text.find('\t') != std::string::npos)
        return text({"settings.txt, line {}: \"{}\" is not a setting this version knows", {line, written}});
    if (unread.key.empty())
        return text({"settings.txt, line {}: \"{}\" is not a setting (a line is a key, a tab and a value)", {line, written}});
    return text({"settings.txt, line {}: \"{}\" is not understood; {} takes {}", {line, written, unread.key, allowed}});
}

std::optional<std::string> unknown_keys_text(const std::vector<UnreadSetting>& unread, bool translated) {
    // One text covers all unknown lines, so the key list appears once. Lines that failed as UTF-8
    // carry an allowed text and do not count.
    const bool any = std::ranges::any_of(unread, [](const UnreadSetting& u) { return u.key.empty() && u.allowed.pattern.empty(); });
    if (!any) return std::nullopt;
    std::string keys;
    for (std::string_view key : kKeys) keys += (keys.empty() ? "" : ", ") + std::string(key);
    const core::TemplateText t{"Lines that are no setting may come from another version; the keys this one knows are {}", {keys}};
    return translated ? gui::tr_text(t) : t.filled();
}

// Writes what apply_settings_text reads back, apart from rounding: a grid level of 0.333 is stored
// as 0.33. A new setting needs a line here, a branch in one of the readers and an entry in the key
// list.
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
    // Strength and swing are fractions in memory and per cent in the file: 0.75 is written as 75,
    // and read_quantize divides by 100 again.
    line("quantize", fmt::format("{}\t{:.0f}\t{:.0f}\t{}", grid_name(s.quantize.grid), s.quantize.strength * 100,
                                 s.quantize.swing * 100, flag(s.quantize.ends)));
    line("plugin_folders", s.plugin_folders_by_vendor ? "vendor" : "purpose");
    line("metronome", write_metronome_setting(s.metronome));
    line("inspector", gui::inspector_sections_text(s.inspector));
    line("output_device", s.output_device && fits_one_line(*s.output_device) ? *s.output_device : "");
    // A device that cannot be written leaves its line out altogether, and loading then keeps the
    // default.
    if (s.input_device && !s.input_device->name.empty() && fits_one_line(s.input_device->name)) {
        line("input_device", fmt::format("{}\t{}\t{}", s.input_device->name, s.input_device->first, s.input_device->second));
    }
    std::string phone = fmt::format("{}\t{}\t{}", s.phone_port, s.phone_code, flag(s.phone_enabled));
    // The OSC fields only when set, so a file that never used them reads as before.
    const bool senders = !s.phone_osc_senders.empty() && fits_one_line(s.phone_osc_senders) &&
                         s.phone_osc_senders.find('\t') == std::string::npos;
    // If only the edits flag is set, the senders field is written empty, so the flag keeps its
    // place as the fifth field.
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
    // Set before the file is read, so that even when there is no file yet, save_settings knows
    // where to create it.
    settings.path = std::move(path);
    if (!settings.path) return settings;
    const auto text = core::read_file(*settings.path, kMaxSettingsBytes);
    // A file that cannot be read gives the defaults and no notice.
    if (!text) return settings;
    return apply_settings_text(std::move(settings), *text);
}

void save_settings(const Settings& settings) {
    if (!settings.path) return;
    std::error_code ec;
    // The error code is not looked at here: if the folder could not be made, creating the file
    // below fails and nothing is saved.
    fs::create_directories(settings.path->parent_path(), ec);
    auto file = core::AtomicFile::create(*settings.path, {}, core::Replace::Allow, 0600);
    if (!file) return;
    // A file that was readable by others before keeps no such bits: it holds the pairing code.
    if (::chmod(file->temp_path().c_str(), 0600) != 0) return;
    // Written only after the mode is set, so the pairing code does not enter the file before that.
    // Each early return skips the commit, and the caller is not told that nothing was saved.
    if (!file->write(settings_text(settings))) return;
    (void)file->commit();
}

}  // namespace daw::shell
