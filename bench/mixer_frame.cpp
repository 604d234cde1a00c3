// One frame of the mixer console on the CPU: 64 tracks with two sends each, live meters and the
// master, laid out and turned into draw lists (no GPU). "Visible" draws the window the program
// opens (strips outside the scrolled view only take their room); "AllStrips" makes the view wide
// enough to draw every strip.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "mixer/bar_items.hpp"
#include "mixer/mixer_views.hpp"
#include "model/project.hpp"
#include "model/track.hpp"
#include "shell/a11y.hpp"
#include "shell/bars.hpp"
#include "shell/fonts.hpp"
#include "shell/input_queue.hpp"
#include "shell/themes.hpp"
#include "shell/view_host.hpp"
#include "shell/window_state.hpp"

namespace {

namespace engine = daw::engine;
namespace mixer = daw::mixer;
namespace model = daw::model;
namespace shell = daw::shell;

std::shared_ptr<const model::Project> mixer_project(std::size_t tracks) {
    model::Project p = model::project_new("bench", 48000, 120.0);
    for (std::size_t i = 1; i <= tracks; ++i) {
        model::Track t = model::track_new(model::TrackId{i}, "Track " + std::to_string(i));
        if (i > tracks - 2) t.bus = model::BusKind::Effect;
        p.tracks.push_back(std::move(t));
    }
    for (std::size_t i = 1; i + 2 <= tracks; ++i) {
        model::Track& t = p.tracks[i - 1];
        t.sends.push_back({model::TrackId{tracks - 1}, -6.0f, false, false});
        t.sends.push_back({model::TrackId{tracks}, -12.0f, true, false});
    }
    return std::make_shared<const model::Project>(std::move(p));
}

void frame(benchmark::State& st, float width) {
    auto fonts = shell::Fonts::build();
    if (!fonts) {
        st.SkipWithError(fonts.error().c_str());
        return;
    }
    ImGuiContext* context = ImGui::CreateContext((*fonts)->atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // The window's renderer draws lists of any length, as the OpenGL backend does.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.DisplaySize = ImVec2(width, 820.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(ImTextureID(1));

    shell::WindowState state;
    state.update.snapshot = mixer_project(64);
    engine::PlaybackState playback;
    playback.playing = true;
    playback.peak_left = 0.5f;
    playback.peak_right = 0.25f;
    state.update.playback = playback;
    for (std::uint64_t i = 1; i <= 64; ++i) state.peaks[model::TrackId{i}] = {0.3f, 0.6f};
    shell::A11yTree tree;
    shell::InputFrame input;
    shell::FrameContext ctx{state, tree, input, shell::palette(), **fonts, 1.0 / 60.0};
    shell::ViewHost host;
    mixer::register_bar_items(host);
    std::uint64_t n = 0;
    for (auto _ : st) {
        tree.begin_frame(++n);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 820.0f));
        ImGui::Begin("##mixer", nullptr, ImGuiWindowFlags_NoDecoration);
        // The transport bar's items in their large form, then the console.
        float x = 0;
        for (const std::uint8_t item : shell::default_bar_list(shell::BarKind::Transport))
            if (const shell::BarItemDrawFn* draw = host.bar_item(item)) x += (*draw)(ctx, shell::BarItemCell{x, 0, 60, true, true}) + 8;
        ImGui::SetCursorScreenPos(ImVec2(0, 70));
        mixer::draw_mixer_console(ctx, 700.0f);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    st.counters["nodes"] = static_cast<double>(tree.nodes().size());
    ImGui::DestroyContext(context);
}

void BM_MixerFrame64Visible(benchmark::State& st) { frame(st, 1400.0f); }
void BM_MixerFrame64AllStrips(benchmark::State& st) { frame(st, 64 * 190.0f + 400.0f); }

BENCHMARK(BM_MixerFrame64Visible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerFrame64AllStrips)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
