#pragma once
// The mixer's views in the window: the console with a strip per track and the master, the
// transport strip, and the metronome window. Registered once before the window opens.
#include <map>
#include <optional>
#include <string>

#include "mixer/insert_slots.hpp"
#include "mixer/metronome_settings.hpp"
#include "mixer/picker_pieces.hpp"
#include "mixer/strip_logic.hpp"
#include "shell/settings.hpp"
#include "shell/view_host.hpp"

namespace daw::shell {
class ViewHost;
struct FrameContext;
struct WindowState;
}  // namespace daw::shell

namespace daw::mixer {

// What the mixer keeps in the window state from frame to frame.
struct MixerWindow {
    PendingLevels pending;   // values under a gesture, by key
    bool show_inserts = true;
    bool show_sends = true;
    bool levels_by_part = false;  // the console shows the levels-by-part grid in place of the strips
    float fader_height = 150.0f;
    MetronomeSync metronome;
    // The metronome settings last written to the file; none before the first frame.
    std::optional<shell::MetronomeSettings> saved_metronome;
    // The insert slots' parameter windows and note field, and the picker an empty slot opened.
    SlotWindows slots;
    std::vector<model::InsertId> watched;  // the parameter windows the worker was last told of
    PickerMode picker_mode = PickerMode::Effects;
    bool picker_all = false;
    std::optional<model::TrackId> picker_target;  // kept between openings; an empty slot sets it
    PluginFormatFilter picker_format = PluginFormatFilter::All;
    // The inspector's rows' and the plug-in windows' typed values while a field is being edited, by
    // pending-value key, and the field that takes the keyboard in the next frame.
    std::map<std::string, std::string> row_typing;
    std::string typing_focus;
    // The inspector's note field and the track and note it was last filled from.
    std::string note_buffer;
    std::optional<std::pair<model::TrackId, std::string>> note_synced;
    // The settings window's input meter: its peak hold, falling while the section is drawn.
    float input_meter_hold = 0.0f;
};

// The window's settings record, read from the file once and shared by every view through the
// window state's typed slot.
shell::Settings& window_settings(shell::WindowState& state);

void register_mixer(shell::ViewHost& host);

// Drawn parts, for the registration and the benchmark.
void draw_mixer_console(shell::FrameContext& ctx, float console_height);
// The console fills the mixer's tab: shown while that tab is the current one.
bool console_shown(const shell::ViewHost& host, const shell::FrameContext& ctx);
void draw_metronome_panel(shell::FrameContext& ctx);
// `side_content`: the audio editor's side content, drawn under the title (none: not shown);
// `sample_editor_open`: the audio editor's tab is open (in the strip or in its own window).
void draw_inspector(shell::FrameContext& ctx, const shell::DrawFn* side_content = nullptr, bool sample_editor_open = false);
// The "Inspector sections" menu's body: which sections show, and their order. Opened from the
// inspector's title and from the top bar's Inspector item.
void draw_inspector_sections_menu(shell::FrameContext& ctx);
// The settings window's section of default devices.
void draw_audio_device_panel(shell::FrameContext& ctx);

// The phone remote: its tool window, the row of buttons, the status block, and the switch the
// transport strip and the row share (a start opens the window, a stop closes it).
inline constexpr const char* kPhoneWindow = "phone";
void draw_phone_controls(shell::FrameContext& ctx);
void draw_phone_panel(shell::FrameContext& ctx);
void toggle_phone_remote(shell::FrameContext& ctx);
bool phone_remote_on();
// Tells the user of each phone that paired since the last frame.
void notice_new_phones(shell::FrameContext& ctx);
// Puts the count of wrong typed codes into the settings as it grows, whichever window is open.
void keep_wrong_code_count(shell::FrameContext& ctx);
// Sends the click parameters when the settings or the recording state changed them.
void sync_metronome(shell::FrameContext& ctx);

}  // namespace daw::mixer
