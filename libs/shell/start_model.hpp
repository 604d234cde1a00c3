#pragma once
// What the start screen and the new-project wizard show and decide, without drawing: the rows of
// recent projects, their age texts and badges, the name rules of a new project and where its file
// goes, and the values of the opening-project screen.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/window_shapes.hpp"
#include "shell/recent.hpp"

namespace daw::shell {

using FileTime = std::chrono::system_clock::time_point;

// One recent project as the start screen shows it.
struct StartRow {
    std::filesystem::path path;
    bool exists = false;  // its metadata could be read when the rows were built
    FileTime modified{};  // meaningful only when `exists`
    bool operator==(const StartRow&) const = default;
};
std::vector<StartRow> start_rows(const RecentProjects& recent);
// The first row whose file exists: the "Continue" card's project.
std::optional<StartRow> continue_candidate(const std::vector<StartRow>& rows);

// An age text in English: its key and the number for its placeholder, or the date itself.
struct AgeText {
    std::string key;  // "just now", "{} min ago", "{} h ago", "yesterday", "{} days ago", or a date
    std::int64_t count = 0;
    bool translated = true;  // false for the date
    bool operator==(const AgeText&) const = default;
};
AgeText time_ago(FileTime modified, FileTime now);
struct CalendarDate {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1;
    bool operator==(const CalendarDate&) const = default;
};
CalendarDate calendar_date(std::int64_t days_since_1970);

// The file name without extension (empty when the path has none).
std::string project_display_name(const std::filesystem::path& path);
// At most `keep` characters; longer texts keep `keep - 1` and get "…".
std::string cut_text(std::string_view text, std::size_t keep);
// The track colour entry (1 to 6) of a row's badge: the name's code points summed, modulo 6, plus 1.
unsigned start_badge_colour(std::string_view name);
// The badge letters: the name's first character upper-cased (possibly several characters).
std::string start_badge_letters(std::string_view name);
// Every entry equal to `path` (compared as paths) leaves the list.
void remove_recent_entry(std::vector<std::filesystem::path>& recent, const std::filesystem::path& path);

// The wizard's name rules: the English message of the first rule the trimmed name breaks.
std::optional<std::string> check_project_name(std::string_view text);
// folder/name/name.orvo with the name trimmed.
std::filesystem::path new_project_path(const std::filesystem::path& folder, std::string_view text);
std::string trimmed_project_name(std::string_view text);

struct NewProjectRequest {
    std::filesystem::path path;
    std::string name;
    std::filesystem::path folder;
    bool operator==(const NewProjectRequest&) const = default;
};

// The status line under "WILL BE CREATED".
enum class WizardTarget { FileExists, FolderMissing, FolderExists };
WizardTarget wizard_target(const std::filesystem::path& project_path);
std::string_view wizard_target_text(WizardTarget target);

// The start picture as shown in a column `available` points high: at most its own height, at
// least 150 high, leaving 430 points for the devices below it; the width keeps its proportions.
struct StartPictureSize {
    float width = 0, height = 0;
    bool operator==(const StartPictureSize&) const = default;
};
StartPictureSize start_picture_size(float picture_width, float picture_height, float available);

// The opening-project screen's values.
struct OpeningPhase {
    std::string_view label;
    double start, end;  // its band of the progress bar
};
const OpeningPhase& opening_phase(int phase);  // 1 to 4; anything else reads as 1
// The fraction shown: within the phase's band, never past 97 % of it before the next phase. In
// phases 2 and 3 with a count (plug-ins started, audio sources checked), the count's share of it.
double opening_fraction(int phase, std::uint32_t done, std::uint32_t total, double seconds_in_phase);
// The summary's name trimmed, else the file name, else "" (shown as "Project").
std::string opening_display_name(const std::optional<std::string>& summary_name, std::string_view file_name);
// "{}  ·  {}/{}": the plug-in being started or the audio file being read (cut to 26 characters),
// and the count of the one at hand.
std::string opening_item_line(std::string_view name, std::uint32_t started, std::uint32_t total);
// "{}:{:02}" of whole seconds.
std::string opening_elapsed_text(double seconds);
// The hint that large plug-in libraries take long: after six seconds of starting the plug-ins.
bool opening_hint_shown(int phase, double seconds_in_phase);
// The artwork frame shown after `seconds`: 24 a second over 122 frames.
int opening_artwork_frame(double seconds);

struct OpeningSummary {
    std::string project_name;
    std::size_t tracks = 0, plugins = 0, audio_files = 0, videos = 0;
    double length_sec = 0, tempo_bpm = 0;
    bool operator==(const OpeningSummary&) const = default;
};
std::optional<OpeningSummary> opening_summary(const std::filesystem::path& path);

// The three waves across the start artwork between `top` and `bottom`, 181 points each, their base
// line 12 % of the height above the bottom.
std::array<std::vector<graph::PointF>, 3> start_art_waves(float left, float top, float right, float bottom);

// The versions window: a list number as shown ("007") and the label a save sends.
std::string version_number_text(std::uint32_t number);
std::string version_label_to_save(std::string_view typed);

}  // namespace daw::shell
