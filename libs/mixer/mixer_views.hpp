#pragma once
// The mixer's views in the window: the console with a strip per track and the master, the
// transport strip, and the metronome window. Registered once before the window opens.
#include <map>
#include <optional>
#include <string>

#include "mixer/strip_logic.hpp"
#include "mixer/metronome_settings.hpp"
#include "shell/settings.hpp"

namespace daw::shell {
class ViewHost;
struct FrameContext;
struct WindowState;
}  // namespace daw::shell

namespace daw::mixer {

// What the mixer keeps in the window state from frame to frame.
struct MixerWindow {
    PendingLevels pending;   // values under a gesture, by key
    bool console_open = false;  // the arrange view keeps the room until the mixer is asked for
    bool show_inserts = false;
    bool show_sends = true;
    float fader_height = 150.0f;
    MetronomeSync metronome;
    // A typed pan being edited, by track: the field's text.
    std::map<std::uint64_t, std::string> pan_typing;
    // The metronome settings last written to the file; none before the first frame.
    std::optional<shell::MetronomeSettings> saved_metronome;
};

// The window's settings record, read from the file once and shared by every view through the
// window state's typed slot.
shell::Settings& window_settings(shell::WindowState& state);

void register_mixer(shell::ViewHost& host);

// Drawn parts, for the registration and the benchmark.
void draw_mixer_console(shell::FrameContext& ctx, float console_height);
void draw_transport_strip(shell::FrameContext& ctx);
void draw_metronome_panel(shell::FrameContext& ctx);
// Sends the click parameters when the settings or the recording state changed them.
void sync_metronome(shell::FrameContext& ctx);

}  // namespace daw::mixer
