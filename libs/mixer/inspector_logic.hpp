#pragma once
// What the inspector shows for the selected track, worked out without drawing: the header card's
// caption, which sections become cards and which live inside the header, the section menu's edits,
// the channel-strip card's switches and read-only lines, and the events and pool texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/project.hpp"
#include "shell/settings.hpp"

namespace daw::mixer {

// The section ids of the settings' inspector list.
enum class Section : std::uint8_t { Editor, Routing, Level, Strip, Inserts, Sends, Note, Events, Pool };

// "FOLDER", "GROUP CHANNEL", "FX CHANNEL", or "TRACK {n} · AUDIO" / "… · INSTRUMENT" (translated).
std::string inspector_caption(const model::Track& track, std::size_t index);

// The visible sections drawn as cards below the header card, in list order. A folder shows only
// the editor, note and pool cards; routing and level live inside the header card instead.
std::vector<Section> card_sections(const std::vector<shell::InspectorSection>& list, bool folder);
// The visible routing and level sections in list order (none for a folder): the header card's groups.
std::vector<Section> header_sections(const std::vector<shell::InspectorSection>& list, bool folder);
// With no track selected, only the editor and pool cards show.
std::vector<Section> empty_state_sections(const std::vector<shell::InspectorSection>& list);

// The tracks that lie anywhere inside the folder.
std::size_t tracks_inside_folder(const model::Project& project, model::TrackId folder);

// The section menu's row edits: swapping neighbours (nothing past either end) and the visibility
// of the entry that holds a section, found by section so a moved row still changes its own.
void move_section_up(std::vector<shell::InspectorSection>& list, std::size_t index);
void move_section_down(std::vector<shell::InspectorSection>& list, std::size_t index);
void set_section_shown(std::vector<shell::InspectorSection>& list, Section section, bool shown);

// ---- the channel strip card
struct PrepSwitches {
    bool polarity = false, high_pass = false, low_pass = false, mono_low_end = false;
    bool operator==(const PrepSwitches&) const = default;
};
PrepSwitches prep_switches(const model::SignalPrep& prep);
// The preparation after the switches changed to `to`; switches turned on start at their fixed
// values (80 Hz and 12 dB/oct; 0.45 of the rate capped at 18 kHz; mono below 120 Hz).
model::SignalPrep apply_prep_switches(model::SignalPrep prep, const PrepSwitches& to, std::uint32_t sample_rate);

std::string high_pass_label(const model::SignalPrep& prep);
std::string low_pass_label(const model::SignalPrep& prep);
std::string mono_label(const model::SignalPrep& prep);
// The delay lines; none when the delay shows nothing (a delay of 0 or less, a right delay of 0).
std::optional<std::string> delay_line(const model::SignalPrep& prep, std::uint32_t sample_rate);
std::optional<std::string> right_delay_line(const model::SignalPrep& prep, std::uint32_t sample_rate);
std::string eq_band_line(const model::EqBand& band);
std::string compressor_line(const model::CompressorSettings& compressor);

// ---- events and pool
// "1.50s → 3.75s".
std::string clip_span_text(const model::Clip& clip);
struct PoolRow {
    std::string label, value;
    bool operator==(const PoolRow&) const = default;
};
std::vector<PoolRow> pool_rows(const model::Project& project);

}  // namespace daw::mixer
