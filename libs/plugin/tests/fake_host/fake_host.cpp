// A stand-in for orvo_plugin_host in the client's tests: it speaks the protocol and runs the
// shared block like the real host, but "hosts" plug-ins of its own chosen by their ID:
//   gain      a stereo gain (parameter 0, 0..4, sample-accurate points) with a stepped
//             parameter 1 (Low Pass, High Pass, Band Pass) and its gain as state
//   latency   the gain reporting 64 frames of latency
//   *slow     (a bundle named "slow", say) the gain that answers Load only once the file $FAKE_HOST_RELEASE exists (at once
//             without it), so a test sees what the window shows while a plug-in starts
//   drift     the gain that, after its first block, reports 32 frames of latency and a changed
//             state, as a setting changed in its own editor would
//   late      the gain that holds the first block after each reset until the file
//             $FAKE_HOST_RELEASE exists, and removes it: a host on a machine too busy to start
//             in time, as late as a test wants
//   crash     the gain that dies with a message on its first block
//   crash-load  dies with a message while it loads, before it answers
//   stateless the gain that cannot save its state
//   ring-liar the gain whose ring read index, once loaded, runs 1000 entries ahead of the writer
//   hang      answers Load, then nothing (requests and blocks are left waiting)
//   garbage   answers the first request after Load with bytes that are no frame text
//   exit      on the first request after Load writes a line to its error stream and exits
//   noisy     writes 10000 bytes to its error stream when loaded
//   com.plovatek.*  the built-in instruments: the gain, keeping any state it is given as it is
//             (the last one loaded is what it saves)
//   test.Pro-*  (bundles named "Pro-...") every parameter the channel-effect export sets, taken
//             as text: it saves as its state each "name=text" line it was asked to read, in order
// `scan <bundle>` lists one plug-in per bundle; a bundle named with "hang", "crash" or "bad"
// hangs, dies or is refused. Each scan appends a line to $FAKE_HOST_SCAN_LOG when it is set.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugin/protocol.hpp"
#include "plugin/shared_block.hpp"

using namespace daw::plugin;

namespace {

[[noreturn]] void hang_forever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void say(const Response& r) {
    if (!write_host_frame(1, r)) std::exit(3);
}

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

int scan(const std::string& bundle) {
    if (const char* log = std::getenv("FAKE_HOST_SCAN_LOG")) std::ofstream(log, std::ios::app) << bundle << "\n";
    const std::filesystem::path path(bundle);
    const std::string stem = path.stem().string();
    if (contains(stem, "hang")) hang_forever();
    if (contains(stem, "crash")) {
        std::fputs("cannot scan this bundle\n", stderr);
        return 2;
    }
    if (contains(stem, "bad")) {
        say(responses::Error{"not a plugin bundle"});
        return 0;
    }
    PluginDescriptor d;
    d.format = is_vst3_bundle_path(path) ? PluginFormat::Vst3 : PluginFormat::Clap;
    d.path = path;
    d.id = "test." + stem;
    d.name = stem;
    d.vendor = contains(stem, "anon") ? "" : "Test";
    d.version = "1.0";
    d.features = {contains(stem, "synth") ? "instrument" : "audio-effect"};
    say(responses::Scanned{{d}});
    return 0;
}

const char* kModes[] = {"Low Pass", "High Pass", "Band Pass"};

std::vector<std::string> text_parameter_names() {
    std::vector<std::string> names;
    for (int band = 1; band <= 8; ++band)
        for (const char* name : {"Used", "Enabled", "Shape", "Frequency", "Gain", "Q", "Slope", "Stereo Placement"})
            names.push_back("Band " + std::to_string(band) + " " + name);
    for (const char* name : {"Output Invert Phase", "Output Level", "Style", "Threshold", "Ratio", "Attack", "Release",
                             "Knee", "Range", "Lookahead", "Stereo Link", "Auto Gain"})
        names.push_back(name);
    return names;
}

struct Plugin {
    std::string id;
    std::optional<std::vector<std::uint8_t>> raw_state;
    std::atomic<double> gain{1.0};
    std::atomic<double> mode{0.0};
    mutable std::vector<std::string> texts_read;  // request thread only

    bool keeps_texts() const { return id.starts_with("test.Pro-"); }

    // Plug-ins named "db..." are limiters: Input Gain (ID 0) in dB from -24 to 24 ("db-narrow":
    // -2 to 2), beside a "Gain " with a trailing space and a read-only "Gain", which a search for
    // a gain in dB must pass over.
    bool decibels() const { return id.starts_with("db"); }
    double db_limit() const { return id == "db-narrow" ? 2.0 : 24.0; }

    std::vector<ParamInfo> params() const {
        if (keeps_texts()) {
            std::vector<ParamInfo> out;
            const std::vector<std::string> names = text_parameter_names();
            for (std::uint32_t i = 0; i < names.size(); ++i) {
                ParamInfo p;
                p.id = i;
                p.name = names[i];
                p.max = 1.0;
                out.push_back(p);
            }
            return out;
        }
        if (decibels()) {
            std::vector<ParamInfo> out;
            for (auto [pid, name, read_only] : {std::tuple{2u, "Gain ", false}, std::tuple{3u, "Gain", true}, std::tuple{0u, "Input Gain", false}}) {
                ParamInfo p;
                p.id = pid;
                p.name = name;
                p.min = -db_limit();
                p.max = db_limit();
                p.value = pid == 0 ? gain.load() : 0.0;
                p.automatable = true;
                p.read_only = read_only;
                p.text = *text(pid, p.value);
                out.push_back(p);
            }
            return out;
        }
        ParamInfo g;
        g.id = 0;
        g.name = "Gain";
        g.max = 4.0;
        g.default_value = 1.0;
        g.value = gain.load();
        g.automatable = true;
        ParamInfo m;
        m.id = 1;
        m.name = "Mode";
        m.max = 2.0;
        m.value = mode.load();
        m.stepped = true;
        return {g, m};
    }
    std::optional<std::string> text(std::uint32_t id, double v) const {
        if (decibels()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.2f dB", v);
            return buffer;
        }
        if (id == 1 && v >= 0 && v <= 2 && v == static_cast<int>(v)) return kModes[static_cast<int>(v)];
        if (id == 0) return std::to_string(v);
        return std::nullopt;
    }
    std::optional<double> from_text(std::uint32_t id, const std::string& t) const {
        if (keeps_texts()) {
            const std::vector<std::string> names = text_parameter_names();
            if (id >= names.size()) return std::nullopt;
            texts_read.push_back(names[id] + "=" + t);
            return 0.5;
        }
        if (decibels()) {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (end == t.c_str() || (*end != 0 && std::string(end) != " dB")) return std::nullopt;
            return std::clamp(v, -db_limit(), db_limit());
        }
        if (id == 1)
            for (int i = 0; i < 3; ++i)
                if (t == kModes[i]) return i;
        if (id == 0) {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (end && *end == 0 && !t.empty()) return v;
        }
        return std::nullopt;
    }
    void set(std::uint32_t id, double v) {
        if (id == 0) gain = decibels() ? std::clamp(v, -db_limit(), db_limit()) : v;
        if (id == 1) mode = v;
    }
};

void hold_until_released() {
    const char* release = std::getenv("FAKE_HOST_RELEASE");
    if (!release) return;
    for (int i = 0; i < 60000 && !std::filesystem::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::error_code ec;
    std::filesystem::remove(release, ec);
}

void audio_thread(HostBlock& block, Plugin& plugin) {
    bool drifted = false;
    const bool liar = plugin.id == "ring-liar";
    while (!block.quit_requested()) {
        block.wait_request(std::chrono::milliseconds(10));
        while (!liar)
            if (auto e = block.next_ring_entry())
                plugin.set(e->id, e->value);
            else
                break;
        auto request = block.take_request();
        if (!request) continue;
        if (plugin.id == "crash") {
            std::fputs("fatal: the plugin crashed\n", stderr);
            std::fflush(stderr);
            std::_Exit(7);
        }
        if (plugin.id == "abort") {
            std::fputs("[WARN] the plugin says hello\n", stderr);
            std::fflush(stderr);
            std::abort();
        }
        if (plugin.id == "late" && request->reset) hold_until_released();
        const auto& v = block.view();
        const float* in_l = v.plane(0);
        const float* in_r = v.plane(1);
        float* out_l = v.plane(2);
        float* out_r = v.plane(3);
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < request->frames; ++i) {
            while (next < request->param_count && block.param_event_at(next).frame <= i) {
                const auto p = block.param_event_at(next++);
                plugin.set(p.id, p.value);
            }
            const double gain = plugin.gain.load(std::memory_order_relaxed);
            const auto g = static_cast<float>(plugin.decibels() ? std::pow(10.0, gain / 20.0) : gain);
            out_l[i] = in_l[i] * g;
            out_r[i] = in_r[i] * g;
        }
        while (next < request->param_count) {
            const auto p = block.param_event_at(next++);
            plugin.set(p.id, p.value);
        }
        block.complete_request(request->sequence, true);
        if (plugin.id == "drift" && !drifted) {
            block.set_latency(32);
            block.mark_state_dirty();
            drifted = true;
        }
    }
}

int serve() {
    FdByteSource input(0);
    auto first = read_host_frame(input);
    if (!first || !*first || !std::holds_alternative<requests::Load>(**first)) {
        std::fputs("the first request must be Load\n", stderr);
        return 1;
    }
    const auto& load = std::get<requests::Load>(**first);
    if (load.version != kProtocolVersion) {
        say(responses::Error{"protocol not supported"});
        return 1;
    }
    auto block = HostBlock::open(load.block);
    if (!block) {
        say(responses::Error{"shared block: " + block.error()});
        return 1;
    }
    if ((*block)->capacity() != load.max_frames) {
        say(responses::Error{"shared block size does not match the request"});
        return 1;
    }
    Plugin plugin;
    plugin.id = load.plugin_id;
    if (plugin.decibels()) plugin.gain = 0.0;
    if (plugin.id == "missing") {
        say(responses::Error{"the bundle has no plugin missing"});
        return 1;
    }
    if (plugin.id == "noisy") {
        const std::string noise(10000, 'n');
        std::fputs(noise.c_str(), stderr);
        std::fputs("\nlast words\n", stderr);
    }
    if (const char* release = std::getenv("FAKE_HOST_RELEASE"); release && plugin.id.ends_with("slow"))
        while (!std::filesystem::exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (plugin.id == "crash-load") {
        std::fputs("fatal: the plugin crashed while loading\n", stderr);
        std::fflush(stderr);
        std::_Exit(7);
    }
    (*block)->set_latency(plugin.id == "latency" ? 64 : 0);
    // Before the answer, so that the client meets the nonsense from its first change on.
    if (plugin.id == "ring-liar")
        (*block)->view().word<std::uint32_t>(block::kRingReadAt).store((*block)->ring_written() + 1000);
    LoadedPlugin loaded;
    loaded.descriptor.format = load.format;
    loaded.descriptor.path = load.path;
    loaded.descriptor.id = load.plugin_id;
    loaded.descriptor.name = "Fake " + load.plugin_id;
    loaded.params = plugin.params();
    loaded.input_channels = 2;
    loaded.output_channels = 2;
    loaded.latency = plugin.id == "latency" ? 64 : 0;
    loaded.sidechain_channels = load.sidechain ? 2 : 0;
    say(responses::Loaded{loaded});
    if (plugin.id == "hang") hang_forever();

    std::thread audio([&] { audio_thread(**block, plugin); });
    bool first_request = true;
    for (;;) {
        auto frame = read_host_frame(input);
        if (!frame || !*frame) break;
        const Request& request = **frame;
        if (first_request && plugin.id == "garbage") {
            const char junk[] = {5, 0, 0, 0, 'x', '(', '(', '(', ')'};
            [[maybe_unused]] auto n = ::write(1, junk, sizeof junk);
            continue;
        }
        if (first_request && plugin.id == "exit") {
            std::fputs("host: lost the plot\n\n", stderr);
            std::fflush(stderr);
            std::_Exit(4);
        }
        first_request = false;
        if (std::holds_alternative<requests::Shutdown>(request)) break;
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, requests::Load>) {
                    say(responses::Error{"a plugin is already loaded"});
                } else if constexpr (std::is_same_v<T, requests::Params>) {
                    say(responses::Params{plugin.params()});
                } else if constexpr (std::is_same_v<T, requests::ParamsOf>) {
                    std::vector<ParamInfo> out;
                    for (auto& p : plugin.params())
                        if (std::ranges::find(r.ids, p.id) != r.ids.end()) out.push_back(p);
                    say(responses::Params{out});
                } else if constexpr (std::is_same_v<T, requests::ParamTexts>) {
                    if (r.values.size() > kMaxTextValues) {
                        say(responses::Error{"at most 8193 values at a time"});
                        return;
                    }
                    std::vector<std::optional<std::string>> texts;
                    for (double v : r.values) texts.push_back(plugin.text(r.id, v));
                    say(responses::Texts{texts});
                } else if constexpr (std::is_same_v<T, requests::ParamFromText>) {
                    say(responses::Value{plugin.from_text(r.id, r.text)});
                } else if constexpr (std::is_same_v<T, requests::SaveState>) {
                    if (plugin.id == "stateless") {
                        say(responses::Error{"the plugin cannot save its state"});
                        return;
                    }
                    if (plugin.raw_state) {
                        say(responses::State{*plugin.raw_state});
                        return;
                    }
                    if (plugin.keeps_texts()) {
                        std::string lines;
                        for (const std::string& line : plugin.texts_read) lines += line + "\n";
                        say(responses::State{std::vector<std::uint8_t>(lines.begin(), lines.end())});
                        return;
                    }
                    const double g = plugin.gain.load();
                    std::vector<std::uint8_t> bytes(8);
                    std::memcpy(bytes.data(), &g, 8);
                    say(responses::State{bytes});
                } else if constexpr (std::is_same_v<T, requests::LoadState>) {
                    if (plugin.id.starts_with("com.plovatek.")) {
                        plugin.raw_state = r.state;
                        say(responses::Done{});
                        return;
                    }
                    if (r.state.size() != 8) {
                        say(responses::Error{"the state is not a gain"});
                        return;
                    }
                    double g = 0;
                    std::memcpy(&g, r.state.data(), 8);
                    plugin.gain = g;
                    say(responses::Done{});
                } else if constexpr (std::is_same_v<T, requests::OpenEditor>) {
                    say(responses::Error{"no editor"});
                } else if constexpr (std::is_same_v<T, requests::CloseEditor>) {
                    say(responses::Done{});
                } else if constexpr (std::is_same_v<T, requests::EditorState>) {
                    say(responses::Editor{false, 0, 0});
                }
            },
            request);
    }
    (*block)->request_quit();
    audio.join();
    say(responses::Done{});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "scan") return scan(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "serve") return serve();
    std::fputs("usage: fake_host serve | scan <bundle>\n", stderr);
    return 2;
}
