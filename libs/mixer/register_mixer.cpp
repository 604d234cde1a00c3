// The mixer's registration into the window: the console below the arrange view, the transport
// strip above it, the "Metronome" window, the View menu's entries, and the metronome sync that
// runs every frame whether its window is open or not.
#include <imgui.h>

#include "mixer/mixer_views.hpp"
#include "shell/view_host.hpp"
#include "shell/window_state.hpp"

namespace daw::mixer {

namespace {
struct SettingsLoaded {
    bool done = false;
};
}  // namespace

shell::Settings& window_settings(shell::WindowState& state) {
    shell::Settings& settings = state.ext<shell::Settings>();
    if (SettingsLoaded& loaded = state.ext<SettingsLoaded>(); !loaded.done) {
        loaded.done = true;
        if (!settings.path) settings = shell::load_settings();
    }
    return settings;
}

void register_mixer(shell::ViewHost& host) {
    host.add_startup([](shell::WindowState& state) { window_settings(state); });
    host.add_panel({"transport", shell::PanelSide::Top, 64.0f, 10, [](shell::FrameContext& ctx) { draw_transport_strip(ctx); },
                    {}});
    host.add_panel({"mixer", shell::PanelSide::Bottom, 420.0f, 10,
                    [](shell::FrameContext& ctx) {
                        draw_mixer_console(ctx, ImGui::GetContentRegionAvail().y);
                    },
                    [](const shell::FrameContext& ctx) {
                        return const_cast<shell::WindowState&>(ctx.state).ext<MixerWindow>().console_open;
                    }});
    host.add_tool_window({"metronome", "Metronome", 340.0f, 420.0f, [](shell::FrameContext& ctx) { draw_metronome_panel(ctx); },
                          false});
    host.add_frame_hook([](shell::FrameContext& ctx) { sync_metronome(ctx); });
    host.add_menu_item({"View", "Mixer", "", 20, [](shell::FrameContext& ctx) {
                            auto& mw = ctx.state.ext<MixerWindow>();
                            mw.console_open = !mw.console_open;
                        },
                        {}, [](const shell::FrameContext& ctx) {
                            return const_cast<shell::WindowState&>(ctx.state).ext<MixerWindow>().console_open;
                        }});
    host.add_menu_item({"View", "Metronome settings", "", 21, [](shell::FrameContext& ctx) {
                            ctx.state.set_window_open("metronome", !ctx.state.window_open("metronome"));
                        },
                        {}, {}});
}

}  // namespace daw::mixer
