#pragma once
// The texts window commands show after imports, exports and the auto tempo, and the new project
// file the create command writes.
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "interchange/interchange_notes.hpp"
#include "tools/timing_grid.hpp"

namespace daw::gui {

// Whole extension, ASCII letters without case: "dawproject" and "cpr".
bool is_dawproject_path(const std::filesystem::path& path);
bool is_cpr_path(const std::filesystem::path& path);
// "mid" or "midi", the same way.
bool is_midi_path(const std::filesystem::path& path);

// The notice after opening a foreign project: the heading and the first 12 losses, then
// "… and {} more"; none when nothing was lost.
std::optional<std::string> import_loss_notice(bool cubase, const std::vector<interchange::ImportNote>& losses);
// "Exported {file}. In Cubase: …" and every change made on the way.
std::string dawproject_export_report(const std::filesystem::path& path, const std::vector<interchange::ExportNote>& changes);

// The auto tempo result in words. The fields the report reads, taken from the result.
struct AutoTempoFigures {
    struct Candidate {
        double bpm = 0.0;
        double ratio = 1.0;
    };
    std::vector<Candidate> candidates;  // the chosen one first
    double tempo = 0.0;
    double mean_offset_ms = 0.0;
    double on_beat = 0.0;
    double drift_ms = 0.0;
    double shift_sec = 0.0;
    bool steady = false;
    bool bar_aligned = false;
    std::optional<tools::TempoChange> change;
    std::optional<std::pair<double, double>> drifting;  // the slowest and fastest stretch's tempo
};
AutoTempoFigures auto_tempo_figures(const tools::AutoTempoResult& result);
std::string auto_tempo_report(const AutoTempoFigures& figures);

// Writes a new empty project file named `name` at `path`, making the missing folders; never
// replaces a file, also not one that appears while it writes. None on success, else the text.
std::optional<std::string> create_project_file(const std::filesystem::path& path, const std::string& name);

}  // namespace daw::gui
