// One frame of the window's shell without the GPU (the toolkit's NewFrame to Render) on a project
// of 100 tracks and 5,000 audio clips: the menu bar, the panels, the prompts and a project view
// that paints every clip box and track header and publishes every one of them to the
// accessibility tree, as the arrange view does.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "large_project.hpp"
#include "shell/fonts.hpp"
#include "shell/frame.hpp"
#include "shell/gui_main.hpp"
#include "shell/paint.hpp"
#include "shell/widgets.hpp"

namespace {

namespace shell = daw::shell;

constexpr std::uint64_t kTracks = 100;
constexpr std::uint64_t kClipsPerTrack = 50;

void register_project_view(shell::ViewHost& host) {
    host.add_panel({"arrange", shell::PanelSide::Centre, 0, 0, [](shell::FrameContext& ctx) {
                        const daw::model::Project* project = ctx.project();
                        if (!project) return;
                        ImDrawList* draw = ImGui::GetWindowDrawList();
                        const ImVec2 origin = ImGui::GetCursorScreenPos();
                        const float row = 7.0f, px_per_sec = 0.25f;
                        float y = origin.y;
                        std::size_t position = 0;
                        for (const daw::model::Track& track : project->tracks) {
                            ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
                            shell::ui::button(track.name, 120, row - 1);
                            const shell::Colour colour = ctx.palette.channel_colour(position++);
                            for (const daw::model::Clip& clip : track.clips) {
                                const float x = origin.x + 130 + float(clip.timeline_start_sec) * px_per_sec;
                                const shell::ScreenRect box{x, y, x + float(clip.duration_sec) * px_per_sec, y + row - 1};
                                shell::paint_clip_box(draw, ctx.fonts, box, box, clip.name, colour, false, 1.0f);
                                ctx.a11y.publish(shell::Role::Clip, clip.name, clip.name, {box.left, box.top, box.width(), box.height()});
                            }
                            y += row;
                        }
                    }, {}});
}

void BM_ShellFrame(benchmark::State& bench) {
    auto fonts = shell::Fonts::build();
    ImGuiContext* context = ImGui::CreateContext((*fonts)->atlas());
    ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 820);
    io.DeltaTime = 1.0f / 60.0f;
    // As the GL 3 renderer does: meshes past 65,536 vertices are drawn in parts.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    (*fonts)->make_default();

    shell::ViewHost host;
    shell::register_shell(host);
    register_project_view(host);
    shell::WindowState state;
    state.update.snapshot =
        std::make_shared<const daw::model::Project>(bench::large_project(kTracks, kClipsPerTrack, false));
    state.screen = shell::Screen::Project;
    shell::InputFrame input;
    shell::A11yTree tree;
    std::size_t vertices = 0;
    for (auto _ : bench) {
        ImGui::NewFrame();
        shell::FrameSurface surface;
        shell::draw_frame(state, host, **fonts, input, tree, surface, 1.0 / 60.0);
        ImGui::Render();
        vertices = std::size_t(ImGui::GetDrawData()->TotalVtxCount);
    }
    bench.counters["vertices"] = double(vertices);
    bench.counters["nodes"] = double(tree.nodes().size());
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMillisecond);

// The shared font atlas of the three families, baked once at start-up.
void BM_FontAtlas(benchmark::State& bench) {
    for (auto _ : bench) benchmark::DoNotOptimize(shell::Fonts::build());
}
BENCHMARK(BM_FontAtlas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
