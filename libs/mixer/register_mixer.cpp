// The mixer's registration into the window: the console below the arrange view while the mixer's
// tab is the current one, the bars' transport, readout and editing items, the "Metronome"
// window, the settings window's device and phone sections, the View menu's entries, and the
// metronome sync that runs every frame whether its window is open or not.
#include <algorithm>

#include <imgui.h>

#include "mixer/bar_items.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/strip_parts.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::mixer {

// One record for the whole window: a second copy would write its stale fields over the
// other's changes in the same file.
shell::Settings& window_settings(shell::WindowState& state) { return state.settings; }

bool console_shown(const shell::ViewHost& host, const shell::FrameContext& ctx) {
    return host.editor_tab_current(ctx, shell::kTabMixer);
}

void register_mixer(shell::ViewHost& host) {
    // Wider while it holds the audio editor's side content.
    host.add_panel({"inspector", shell::PanelSide::Left, 270.0f, 10,
                    [&host](shell::FrameContext& ctx) {
                        draw_inspector(ctx, host.inspector_side_shown(ctx) ? host.inspector_side() : nullptr,
                                       host.editor_tab_open(ctx, shell::kEditorTabAudio));
                    },
                    [](const shell::FrameContext& ctx) { return ctx.state.inspector_shown; },
                    [&host](const shell::FrameContext& ctx) { return host.inspector_side_shown(ctx) ? 300.0f : 270.0f; }});
    host.add_overlay({"plugin-parameters", 10, [](shell::FrameContext& ctx) {
                          if (ctx.state.screen == shell::Screen::Project) draw_parameter_windows(ctx);
                      }});
    register_bar_items(host);
    host.set_bar_item_menu(17, draw_inspector_sections_menu);
    host.add_panel({"mixer", shell::PanelSide::Bottom, 420.0f, 10,
                    [](shell::FrameContext& ctx) {
                        draw_mixer_console(ctx, ImGui::GetContentRegionAvail().y);
                    },
                    [&host](const shell::FrameContext& ctx) { return console_shown(host, ctx); }, {}, true});
    // The console torn off the tab strip fills its own window under the chip.
    host.set_tab_body(shell::kTabMixer, [](shell::FrameContext& ctx) {
        draw_mixer_console(ctx, std::max(ImGui::GetContentRegionAvail().y - 8.0f, 106.0f));
    });
    host.add_tool_window({"metronome", "Metronome", 340.0f, 420.0f, [](shell::FrameContext& ctx) { draw_metronome_panel(ctx); },
                          false, std::nullopt, {}, true});
    host.add_tool_window({kPhoneWindow, "Phone remote", 300.0f, 560.0f, [](shell::FrameContext& ctx) {
                              draw_phone_controls(ctx);
                              ImGui::Dummy(ImVec2(0, 8));
                              draw_phone_panel(ctx);
                          },
                          false});
    host.add_settings_section({std::string(shell::kAudioDevicesSection), 10, [](shell::FrameContext& ctx) { draw_audio_device_panel(ctx); }});
    host.add_settings_section({"phone", 20,
                               [](shell::FrameContext& ctx) {
                                   shell::ui::framed_card("phone-remote", ImGui::GetContentRegionAvail().x, 12, 10, [&](float) {
                                       draw_phone_controls(ctx);
                                       ImGui::Dummy(ImVec2(0, 8));
                                       draw_phone_panel(ctx);
                                   });
                                   ImGui::Dummy(ImVec2(0, 6));
                               },
                               "REMOTE CONTROL"});
    host.add_frame_hook([](shell::FrameContext& ctx) { sync_metronome(ctx); });
    host.add_frame_hook([](shell::FrameContext& ctx) { notice_new_phones(ctx); });
    host.add_frame_hook([](shell::FrameContext& ctx) { keep_wrong_code_count(ctx); });
    host.add_action(shell::kActionTogglePhoneRemote, [](shell::FrameContext& ctx) { toggle_phone_remote(ctx); });
    host.add_menu_item({"View", "Mixer", "", 20,
                        [&host](shell::FrameContext& ctx) { host.run_action(shell::kActionToggleVodadovevu, ctx); }, {},
                        [&host](const shell::FrameContext& ctx) { return console_shown(host, ctx); }});
    host.add_menu_item({"Window", "Phone remote", "", 47, [](shell::FrameContext& ctx) {
                            ctx.state.set_window_open(kPhoneWindow, !ctx.state.window_open(kPhoneWindow));
                        },
                        {}, {}});
    host.add_menu_item({"View", "Metronome settings", "", 21, [](shell::FrameContext& ctx) {
                            ctx.state.set_window_open("metronome", !ctx.state.window_open("metronome"));
                        },
                        {}, {}});
}

}  // namespace daw::mixer
