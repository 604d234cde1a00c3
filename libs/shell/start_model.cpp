/*
 * Works out the texts, paths and numbers of the start screen, the new-project wizard and the
 * opening screen from the arguments alone, keeping no state between calls. Only wizard_target and
 * opening_summary touch the disk here by themselves. In the wizard, check_project_name has to pass
 * before new_project_path is used, since the latter builds a path from whatever it gets;
 * wizard_target then takes that path. The opening screen's values all follow from the phase
 * number, the counts and the seconds passed.
 */
#include "shell/start_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "model/project_load.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {
// check_project_name's message repeats this number as text, so the two have to change together.
constexpr std::size_t kMaxNameCharacters = 100;
constexpr std::string_view kEllipsis = "…";
}  // namespace

std::vector<StartRow> start_rows(const RecentProjects& recent) {
    std::vector<StartRow> rows;
    // The loop takes entries by reference so that each path can be moved out. An entry without a
    // time still becomes a row, with `exists` false.
    for (RecentEntry& entry : recent_entries(recent))
        rows.push_back({std::move(entry.path), entry.modified.has_value(), entry.modified.value_or(FileTime{})});
    return rows;
}

// Goes by the order of the rows, not by their times, and returns a copy that outlives the list.
std::optional<StartRow> continue_candidate(const std::vector<StartRow>& rows) {
    const auto it = std::ranges::find_if(rows, &StartRow::exists);
    if (it == rows.end()) return std::nullopt;
    return *it;
}

CalendarDate calendar_date(std::int64_t days) {
    // Days to a proleptic Gregorian date, counting in 400-year eras from 0000-03-01.
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down: -1 gives
    // era -1, not 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 0 (1970-01-01) has era 4 and doe 135080,
    // which gives year 369 of the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years start in March here, so the leap day comes last and the months follow a pattern of 153
    // days per five. For 1970-01-01 doy is 306 and mp 10, which gives day 1 of month 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a year counted from March, so they belong to the next calendar
    // year: 369 + 1600 + 1 = 1970.
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

AgeText time_ago(FileTime modified, FileTime now) {
    using namespace std::chrono;
    // A file time ahead of the clock counts as age 0 and reads "just now".
    const std::int64_t age = std::max<std::int64_t>(0, duration_cast<seconds>(now - modified).count());
    if (age < 60) return {"just now"};
    if (age < 3600) return {"{} min ago", age / 60};
    if (age < 86400) return {"{} h ago", age / 3600};
    // Goes by hours passed, not by calendar days: 24 to 48 hours. From 172800 seconds on it is "2
    // days ago", and from 30 days the date.
    if (age < 172800) return {"yesterday"};
    if (age < 30 * 86400) return {"{} days ago", age / 86400};
    const std::int64_t since_1970 = duration_cast<seconds>(modified.time_since_epoch()).count();
    // The day is counted in UTC, and times before 1970 show as 1970-01-01.
    const CalendarDate date = calendar_date(since_1970 < 0 ? 0 : since_1970 / 86400);
    return {fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day), 0, false};
}

// Only the last extension goes: "take.2.orvo" shows as "take.2".
std::string project_display_name(const fs::path& path) { return core::lossy_utf8(path.stem().native()); }

std::string cut_text(std::string_view text, std::size_t keep) {
    // A `keep` of 0 means no limit, which also stops `keep - 1` below from wrapping around. With
    // 4, "Guitar" becomes "Gui…".
    if (keep == 0 || core::utf8_length(text) <= keep) return std::string(text);
    std::string out(text.substr(0, core::utf8_offset(text, keep - 1)));
    out += kEllipsis;
    return out;
}

unsigned start_badge_colour(std::string_view name) {
    std::uint64_t sum = 0;
    // next_code_point moves `pos` on, so the loop needs no step of its own. "AB" sums to 131,
    // which gives colour 6; an empty name gives 1.
    for (std::size_t pos = 0; pos < name.size();) sum += core::next_code_point(name, pos);
    return static_cast<unsigned>(sum % 6) + 1;
}

std::string start_badge_letters(std::string_view name) {
    if (name.empty()) return {};
    return core::to_upper(name.substr(0, std::max<std::size_t>(1, core::utf8_offset(name, 1))));
}

void remove_recent_entry(std::vector<fs::path>& recent, const fs::path& path) {
    // Compares the paths as text after removing "." and ".." parts, without asking the disk, so
    // entries of deleted files match too and links are not followed.
    std::erase_if(recent, [&](const fs::path& p) { return p.lexically_normal() == path.lexically_normal(); });
}

std::string trimmed_project_name(std::string_view text) { return std::string(core::trim_white_space(text)); }

std::optional<std::string> check_project_name(std::string_view text) {
    // The rules judge the trimmed name, the same one new_project_path uses.
    const std::string_view name = core::trim_white_space(text);
    if (name.empty()) return "Type a name for the project.";
    if (core::utf8_length(name) > kMaxNameCharacters) return "The name is too long (100 characters at most).";
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = core::next_code_point(name, pos);
        // Control characters, U+007F to U+009F among them, get the same message, although it lists
        // only the printable ones.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos)
            return "A name cannot contain < > : \" / \\ | ? *";
    }
    if (name.back() == '.') return "A name cannot end with a dot.";
    // Names the other platform's file system refuses stay refused, so a project folder can travel.
    std::string stem(core::trim_white_space(name.substr(0, name.find('.'))));
    // Only the part before the first dot counts, in any case of letters: "con.v2" and "com1" are
    // refused, while "COM10" passes for its five characters.
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool device_with_digit = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                                   stem[3] >= '0' && stem[3] <= '9';
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || device_with_digit)
        return "Windows reserves this name; choose another.";
    return std::nullopt;
}

fs::path new_project_path(const fs::path& folder, std::string_view text) {
    const std::string name = trimmed_project_name(text);
    // The extension is appended rather than replaced, so a dot in the name survives: "Demo 1.2" in
    // /music gives /music/Demo 1.2/Demo 1.2.orvo.
    return folder / name / (name + ".orvo");
}

WizardTarget wizard_target(const fs::path& project_path) {
    std::error_code ec;
    (void)fs::status(project_path, ec);
    // An error here counts as no project file, and the folder decides. The overloads taking `ec`
    // report errors there instead of throwing.
    if (!ec && fs::exists(project_path, ec)) return WizardTarget::FileExists;
    ec.clear();
    if (!fs::exists(project_path.parent_path(), ec)) return WizardTarget::FolderMissing;
    return WizardTarget::FolderExists;
}

std::string_view wizard_target_text(WizardTarget target) {
    switch (target) {
        case WizardTarget::FileExists: return "A project with this name is already in this folder.";
        case WizardTarget::FolderMissing: return "Recordings and analysis files will be kept next to it.";
        case WizardTarget::FolderExists: break;
    }
    return "The folder already exists; the project file goes into it.";
}

const OpeningPhase& opening_phase(int phase) {
    // Each band starts where the one before ends, so the bar does not jump back between phases.
    static const std::array<OpeningPhase, 4> phases{{
        {"Reading the project", 0.0, 0.08},
        {"Starting the plugins", 0.08, 0.62},
        {"Reading the audio", 0.62, 0.9},
        {"Drawing the waveforms", 0.9, 1.0},
    }};
    return phases[phase >= 1 && phase <= 4 ? static_cast<std::size_t>(phase - 1) : 0];
}

double opening_fraction(int phase, std::uint32_t done, std::uint32_t total, double seconds_in_phase) {
    const OpeningPhase& band = opening_phase(phase);
    const bool counted = (phase == 2 || phase == 3) && total > 0;
    // With a count, 3 of 6 in phase 2 gives 0.08 + 0.54 * 0.5 = 0.35. Without one, the time closes
    // in on the band's end ever more slowly: 2 seconds fill about 63 % of it.
    const double f = counted ? static_cast<double>(done) / total : 1.0 - std::exp(-0.5 * std::max(0.0, seconds_in_phase));
    // The cap holds in the last phase too, so the result stays at or below 0.997.
    return band.start + (band.end - band.start) * std::min(std::max(f, 0.0), 0.97);
}

std::string opening_display_name(const std::optional<std::string>& summary_name, std::string_view file_name) {
    if (summary_name) {
        const std::string_view trimmed = core::trim_white_space(*summary_name);
        // A name of white space alone falls through to the file name.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::string(file_name);
}

std::string opening_item_line(std::string_view name, std::uint32_t started, std::uint32_t total) {
    // With 2 of 8 started the third is at hand, "3/8"; the minimum keeps the end at "8/8".
    return fmt::format("{}  ·  {}/{}", cut_text(name, 26), std::min(started + 1, total), total);
}

std::string opening_elapsed_text(double seconds) {
    // Negative, infinite and NaN times read as 0:00. Minutes are not split into hours: 3725
    // seconds give "62:05".
    const auto whole = static_cast<std::int64_t>(std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0);
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

StartPictureSize start_picture_size(float picture_width, float picture_height, float available) {
    if (picture_height <= 0) return {};
    // A picture 300 high gets 270 of 700 available and 150 of 500. The picture's own height is
    // applied last, so one 100 high stays 100.
    const float g = std::min(picture_height, std::max(150.0f, available - 430.0f));
    return {picture_width * g / picture_height, g};
}

bool opening_hint_shown(int phase, double seconds_in_phase) { return phase == 2 && seconds_in_phase > 6.0; }

int opening_artwork_frame(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    // The remainder is taken before the cast, so a long time cannot overflow the int. After 6
    // seconds, 144 wraps to frame 22.
    return static_cast<int>(std::fmod(std::floor(seconds * 24), 122.0));
}

std::optional<OpeningSummary> opening_summary(const fs::path& path) {
    // Checked before loading, so a file of another kind is not read; ".ORVO" passes too.
    if (!core::equal_ascii_nocase(path.extension().native(), ".orvo")) return std::nullopt;
    auto project = model::load_project_file(path);
    if (!project) return std::nullopt;
    OpeningSummary s;
    s.project_name = project->name;
    s.tracks = project->tracks.size();
    s.audio_files = project->audio_sources.size();
    s.videos = project->video_sources.size();
    s.tempo_bpm = project->tempo_bpm;
    for (const model::Track& track : project->tracks) {
        // An instrument counts as one plug-in beside the inserts.
        s.plugins += track.inserts.size() + (track.instrument ? 1 : 0);
        // The length is the latest end of any audio, MIDI or video clip: one starting at 10 and
        // lasting 5 makes it at least 15. Without clips it stays 0.
        for (const auto& c : track.clips) s.length_sec = std::max(s.length_sec, c.timeline_start_sec + c.duration_sec);
        for (const auto& c : track.midi_clips) s.length_sec = std::max(s.length_sec, c.timeline_start_sec + c.duration_sec);
        for (const auto& c : track.video_clips) s.length_sec = std::max(s.length_sec, c.timeline_start_sec + c.duration_sec);
    }
    return s;
}

// Three digits are the least, not the most: 1000 stays "1000".
std::string version_number_text(std::uint32_t number) { return fmt::format("{:03}", number); }

std::string version_label_to_save(std::string_view typed) {
    // Trimming only decides whether anything was typed; the label itself keeps its outer spaces.
    return core::trim_white_space(typed).empty() ? std::string("version") : std::string(typed);
}

std::array<std::vector<graph::PointF>, 3> start_art_waves(float left, float top, float right, float bottom) {
    const graph::RectF rect{{left, top}, {right, bottom}};
    // y grows downward, so the base is subtracted from the bottom: from 0 to 200 it lies at 176.
    const float base = bottom - 0.12f * (bottom - top);
    return {graph::start_wave_points(rect, 0, base, 0, 180), graph::start_wave_points(rect, 1, base, 0, 180),
            graph::start_wave_points(rect, 2, base, 0, 180)};
}

}  // namespace daw::shell
