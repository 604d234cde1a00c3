#pragma once
// What each hearing screen lists, its title, and the frame cycle that moves through the list,
// speaks it and chooses an entry. Drawing is left to a ListView, so the cycle runs the same under
// the toolkit and in tests.
#include <optional>
#include <string>
#include <vector>

#include "hearing/screens.hpp"
#include "hearing/window.hpp"

namespace daw::hearing {

std::string screen_title(const HearingWindow& window, const HearingScreen& screen);
std::string setting_text(const HearingWindow& window, HearingSetting setting);
// The screen's entries from the current snapshot and window state, filtered by its text.
std::vector<ListEntry> build_entries(const HearingWindow& window, const HearingScreen& screen);

// The catalog sorted by lower-cased name (stable), with its list labels.
std::vector<ListEntry> sorted_plugin_catalog(const HearingWindow& window);
// A catalog entry as the lists keep it: an instrument is a plug-in whose features hold exactly
// "instrument".
CatalogPlugin catalog_plugin(const plugin::PluginDescriptor& descriptor);
// "{name}, {vendor}" as they are, then ", instrument" (translated) for an instrument.
ListEntry plugin_row(const CatalogPlugin& plugin);
// "{label} — {key}" (the key not translated), or the label alone without a key.
ListEntry menu_row(std::string label, std::string_view key, MenuCommand command);
// Whether the label, lower-cased by the full Unicode mapping, holds the already lower-cased filter;
// an empty filter matches every label.
bool row_matches(std::string_view label, std::string_view lowered_filter);
// An audio clip's notes by start time; none when no note has a pitch.
std::vector<model::PitchNote> sorted_clip_notes(const model::Clip& clip);
// A MIDI clip's notes by start time, then key.
std::vector<model::MidiNote> sorted_midi_notes(const model::MidiClip& clip);
// A parameter as its list line shows it: "{name}: {value}", + "read-only".
std::string parameter_label(const CachedParameter& parameter);

// Where an audio or MIDI clip lies in the snapshot.
struct FoundClip {
    const model::Track* track = nullptr;
    const model::Clip* audio = nullptr;
    const model::MidiClip* midi = nullptr;
};
FoundClip find_clip(const model::Project& project, model::ClipId id);
const model::PluginInsert* find_insert(const model::Project& project, model::InsertId id);

// The drawing side of one frame of the hearing view.
class ListView {
public:
    virtual ~ListView() = default;
    // The text field takes this frame's typing into `text` (screens with a text field only).
    virtual void text_field(HearingScreen& screen, std::vector<InputEvent>& events) = 0;
    // Draws the rows; returns the row clicked with the primary button, if any.
    virtual std::optional<std::size_t> rows(const std::string& title, const std::vector<ListEntry>& entries,
                                            std::size_t selected, bool scroll_to_selected) = 0;
    // The floating window's close button was used.
    virtual bool close_clicked() = 0;
};

// One frame of the hearing view; nothing without an open screen.
void hearing_frame(HearingWindow& window, std::vector<InputEvent>& events, ListView& view);

// The plain text field: typed text appended, Backspace removes the last character.
void apply_typing(std::string& text, std::vector<InputEvent>& events);

}  // namespace daw::hearing
