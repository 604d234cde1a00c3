/*
 * Words the results of imports, exports and the auto tempo for the user, and writes the file of a
 * new project. The report functions build translated text from the values they are given and touch
 * neither disk nor session. The auto tempo goes in two steps: auto_tempo_figures copies what the
 * report needs out of the tool's result, and auto_tempo_report picks the sentence from those
 * figures alone. create_project_file is the one function here that changes the disk, and it
 * answers with an error text or none.
 */
#include "gui/reports.hpp"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "gui/text.hpp"
#include "model/project_file.hpp"

namespace daw::gui {

namespace fs = std::filesystem;

namespace {

// Compares the last extension without its dot, so "song.old.CPR" matches "cpr". A file named just
// ".cpr" has no extension by the rules of std::filesystem and does not match.
bool has_extension(const fs::path& path, std::string_view wanted) {
    const std::string extension = path.extension().string();
    // A size below 2 is no extension or a lone dot, as in "song.", and leaves nothing to compare
    // after the dot is cut off.
    if (extension.size() < 2 || !core::is_valid_utf8(extension)) return false;
    return core::equal_ascii_nocase(std::string_view(extension).substr(1), wanted);
}

// Begins with the line break, so an item can be appended straight to a heading or to the item
// before it.
constexpr std::string_view kBullet = "\n• ";

}  // namespace

bool is_dawproject_path(const fs::path& path) { return has_extension(path, "dawproject"); }
bool is_cpr_path(const fs::path& path) { return has_extension(path, "cpr"); }
bool is_midi_path(const fs::path& path) { return has_extension(path, "mid") || has_extension(path, "midi"); }

std::optional<std::string> import_loss_notice(bool cubase, const std::vector<interchange::ImportNote>& losses) {
    if (losses.empty()) return std::nullopt;
    std::string text = cubase ? tr("The Cubase project is open. Not carried over:")
                              : tr("The DAWproject is open. Not carried over:");
    // With 15 losses this writes 12 bullets, and the line below adds "… and 3 more"; with exactly
    // 12 the extra line is left out. The limits in both lines have to change together.
    for (std::size_t i = 0; i < losses.size() && i < 12; ++i) text += std::string(kBullet) + tr_text(losses[i].parts());
    if (losses.size() > 12) text += tr_format("\n… and {} more", losses.size() - 12);
    return text;
}

std::string dawproject_export_report(const fs::path& path, const std::vector<interchange::ExportNote>& changes) {
    // A file name on disk need not be valid UTF-8, so it is converted before it goes into the
    // text.
    const std::string file = core::lossy_utf8(path.filename().string());
    std::string text = tr_format("Exported {}. In Cubase: File → Import → DAWproject.", file);
    if (changes.empty()) return text;
    text += "\n" + tr("Changed on the way:");
    for (const interchange::ExportNote& change : changes) text += std::string(kBullet) + tr_text(change.parts());
    return text;
}

AutoTempoFigures auto_tempo_figures(const tools::AutoTempoResult& result) {
    AutoTempoFigures f;
    const analysis::TempoEstimate& estimate = result.found.estimate;
    for (const analysis::TempoAlternative& a : estimate.alternatives) f.candidates.push_back({a.bpm, a.ratio});
    f.tempo = estimate.bpm;
    // This is the median distance of the hits from the beat, whatever the field is called; the
    // report words it as "on average".
    f.mean_offset_ms = estimate.median_off_ms;
    f.on_beat = estimate.on_beat_fraction;
    f.drift_ms = result.drift_ms;
    f.shift_sec = result.shift_sec;
    f.steady = result.steady;
    f.bar_aligned = result.to_downbeat;
    f.change = result.change;
    f.drifting = result.drifting;
    return f;
}

// The order of the tests matters: an unsteady result is explained by a tempo change first, then by
// a drift, and only then by the general "floats" text, which needs neither optional. A steady
// result passes all three and is reported as moved or already on the grid.
std::string auto_tempo_report(const AutoTempoFigures& f) {
    if (!f.steady && f.change) {
        return tr_format("The tempo changes near {} s: {} → {} BPM. One tempo does not hold through the song, so "
                         "nothing was moved.",
                         fmt::format("{:.0f}", f.change->at_sec), tools::tempo_text(f.change->before_bpm),
                         tools::tempo_text(f.change->after_bpm));
    }
    if (!f.steady && f.drifting) {
        return tr_format("The tempo drifts from {} to {} BPM over the song: one tempo does not hold through it, so "
                         "nothing was moved.",
                         tools::tempo_text(f.drifting->first), tools::tempo_text(f.drifting->second));
    }
    if (!f.steady) {
        // The share of hits on a beat is a fraction, so 0.62 is shown as 62%.
        return tr_format(
            "The tempo floats (near {} BPM): one tempo does not hold through the song, so nothing was moved. {}% of "
            "the hits are on a beat, {} ms off on average, drifting {} ms from start to end.",
            fmt::format("{:.1f}", f.tempo), fmt::format("{:.0f}", 100.0 * f.on_beat),
            fmt::format("{:.1f}", f.mean_offset_ms), fmt::format("{:.0f}", f.drift_ms));
    }
    const std::string tempo = fmt::format("{:.2f}", f.tempo);
    std::string text;
    if (f.shift_sec != 0.0 || std::isnan(f.shift_sec)) {
        const double ms = 1000.0 * f.shift_sec;
        // Sign and size are written apart so that a shift to the right gets a visible plus: 0.0123
        // s gives "+12" and -0.0123 s gives "-12".
        const std::string shift = fmt::format("{}{:.0f}", std::signbit(ms) ? "-" : "+", std::fabs(ms));
        text = f.bar_aligned
                   ? tr_format("Tempo {} BPM. Every track moved {} ms so the first beat of each bar lands on a bar line.",
                               tempo, shift)
                   : tr_format("Tempo {} BPM. Every track moved {} ms so the beats land on the grid's beats.", tempo,
                               shift);
    } else {
        text = tr_format("Tempo {} BPM. The beats were already on the grid; nothing was moved.", tempo);
    }
    std::string alternatives;
    // Starts at 1 because the first candidate is the chosen tempo. With 120 chosen and 60 (ratio
    // 0.5), 180 (1.5) and 240 (2.0) behind it, the text offers "60.00 or 240.00".
    for (std::size_t i = 1; i < f.candidates.size(); ++i) {
        if (f.candidates[i].ratio != 2.0 && f.candidates[i].ratio != 0.5) continue;
        if (!alternatives.empty()) alternatives += tr(" or ");
        alternatives += fmt::format("{:.2f}", f.candidates[i].bpm);
    }
    text += ' ';
    text += alternatives.empty() ? tr("Ctrl+Z undoes it.")
                                 : tr_format("If it counts double or half, type {} instead. Ctrl+Z undoes it.",
                                             alternatives);
    return text;
}

std::optional<std::string> create_project_file(const fs::path& path, const std::string& name) {
    std::error_code ec;
    // Looks at the path itself without following a link, so a link whose target is gone also
    // counts as existing. If the path cannot be examined, the steps below go on and report the
    // error they meet.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
        return tr_format("{} already exists.", core::display_path(path));
    const fs::path folder = path.parent_path();
    // Refuses a bare file name, which has no folder part, and a root such as "/", which is its own
    // parent.
    if (folder.empty() || path == folder) return tr("The project folder is missing.");
    fs::create_directories(folder, ec);
    if (ec) return tr_format("Could not create {}: {}", core::display_path(folder), ec.message());
    const model::Project project = model::project_new(name, 48000, 120.0);
    auto text = model::write_project_file(project);
    if (!text) return text.error().message();
    // Never replaces: a file made at the path after the check above is kept, and this one refused.
    if (auto written = core::write_file_atomic(path, *text, core::Replace::Never); !written) {
        // The file appeared after the first check; the user gets the same sentence as if it had
        // been there from the start.
        if (written.error().error_number == EEXIST) return tr_format("{} already exists.", core::display_path(path));
        return written.error().message();
    }
    return std::nullopt;
}

}  // namespace daw::gui
