// One frame of the arrange view, CPU side (the toolkit's frame without a renderer): 100 tracks of
// 50 stereo clips each with their waveforms from the peak pyramids, in a 1400 × 820 window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include <imgui.h>

#include "arrange/view.hpp"
#include "gui/gui_command.hpp"
#include "shell/a11y.hpp"
#include "shell/themes.hpp"

namespace {

namespace arrange = daw::arrange;
namespace graph = daw::graph;
namespace gui = daw::gui;
namespace model = daw::model;
namespace shell = daw::shell;

struct Scene {
    model::Project project = model::project_new("bench", 48000, 120.0);
    gui::GuiUpdate update;
    shell::Settings settings;
    arrange::ArrangeState state;
    std::optional<model::TrackId> selected_track;
    std::optional<model::ClipId> focused_clip;
    std::vector<model::ClipId> selected_clips;
    double idle = 0;
    arrange::Locators locators;

    Scene() {
        auto audio = std::make_shared<graph::DecodedAudio>();
        audio->sample_rate = 48000;
        audio->channels.assign(2, std::vector<float>(48000 * 8));
        for (std::size_t i = 0; i < audio->channels[0].size(); ++i) {
            audio->channels[0][i] = 0.7f * std::sin(float(i) * 0.031f) * std::sin(float(i) * 1e-4f);
            audio->channels[1][i] = 0.5f * std::sin(float(i) * 0.047f);
        }
        model::AudioSource source;
        source.id = model::AudioSourceId{1};
        source.path = "tone.wav";
        source.sample_rate = 48000;
        source.channels = 2;
        source.duration_frames = audio->channels[0].size();
        project.audio_sources.push_back(source);
        auto map = std::make_shared<gui::WaveformMap>();
        (*map)[source.id] = graph::build_overview(audio);
        update.waveforms = map;
        update.prepared_tracks = std::make_shared<gui::PreparedWaveformMap>();
        std::uint64_t clip_id = 1;
        for (std::uint64_t t = 0; t < 100; ++t) {
            model::Track track = model::track_new(model::TrackId{t + 1}, "Track " + std::to_string(t + 1));
            for (int c = 0; c < 50; ++c) {
                model::Clip clip;
                clip.id = model::ClipId{clip_id++};
                clip.name = "clip";
                clip.source_id = source.id;
                clip.timeline_start_sec = c * 8.5;
                clip.duration_sec = 8;
                track.clips.push_back(clip);
            }
            project.tracks.push_back(std::move(track));
        }
    }
};

// `zoom_steps`: every frame follows a zoom step (H, then G, and again), so none finds its
// waveform columns from the frame before.
void arrange_frames(benchmark::State& bench, bool zoom_steps) {
    Scene scene;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 820);
    io.DeltaTime = 1.0f / 60;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the window's renderer
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The default row height shows about a dozen rows; zoomed so each row shows several clips.
    scene.state.view.pixels_per_second = 24;
    bool zoomed_in = false;
    for (auto _ : bench) {
        if (zoom_steps) {
            zoomed_in = !zoomed_in;
            scene.state.view.pixels_per_second = zoomed_in ? 30 : 24;
        }
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({1400, 820});
        ImGui::Begin("arrange", nullptr, ImGuiWindowFlags_NoDecoration);
        arrange::ArrangeFrame frame{scene.state, scene.project, scene.update, scene.settings,
                                    shell::theme_palettes()[0], nullptr, [](gui::GuiCommand) { return true; },
                                    scene.selected_track, scene.focused_clip, scene.selected_clips, scene.idle,
                                    scene.locators, false, true, true, 0.0, std::nullopt, false, 0};
        arrange::draw_arrange(frame);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    bench.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    ImGui::DestroyContext();
}
void BM_ArrangeFrame_100Tracks50Clips(benchmark::State& bench) { arrange_frames(bench, false); }
void BM_ArrangeFrame_100Tracks50ClipsAfterZoomStep(benchmark::State& bench) { arrange_frames(bench, true); }
BENCHMARK(BM_ArrangeFrame_100Tracks50Clips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrangeFrame_100Tracks50ClipsAfterZoomStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
