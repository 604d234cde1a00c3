// The host as plug-ins see it. The CLAP probe reports what happened as read-only parameters:
// main-thread callbacks, timers, the log, render-mode switches, side-chain input, and embedded and
// floating editors. The split VST3 gain has its edit controller in a class of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "orvo_plugin_host/tests/host_process.hpp"
#include "orvo_plugin_host/tests/virtual_display.hpp"
#include "plugin/shared_block.hpp"
#include "testsupport/plugin_probe.hpp"
#include "testsupport/wait.hpp"

// Last: Xlib defines short names as macros.
#include <X11/Xlib.h>

namespace daw::host::test {
namespace {

using namespace std::chrono_literals;
namespace requests = plugin::requests;
namespace responses = plugin::responses;
using testsupport::eventually;

constexpr std::uint32_t kFrames = 64;
const std::filesystem::path kProbe = TEST_PROBE_BUNDLE;
const std::filesystem::path kSplit = kProbe.parent_path() / "orvo_test_split.vst3";
const std::string kSplitId = "0A1B2C3D000000104F52565453504C43";

// The probe's parameter ids.
std::uint32_t id_of(orvo_probe::Seen what) { return what + 1; }
using namespace orvo_probe;

struct Probe {
    plugin::SharedBlockPtr block = *plugin::SharedBlock::create(kFrames);
    HostProcess host;
    std::atomic<bool> alive{true};
    std::optional<plugin::Response> loaded;

    explicit Probe(const std::string& id = "org.orvo.test.probe", bool sidechain = false,
                   std::vector<std::string> env = {}, plugin::PluginFormat format = plugin::PluginFormat::Clap)
        : host({"serve"}, env) {
        requests::Load load;
        load.format = format;
        load.path = format == plugin::PluginFormat::Clap ? kProbe : kSplit;
        load.plugin_id = id;
        load.sample_rate = 48000;
        load.max_frames = kFrames;
        load.block = block->base_name();
        load.sidechain = sidechain;
        loaded = host.ask(load);
        block->unlink_names();
    }
    std::map<std::uint32_t, double> seen() {
        std::map<std::uint32_t, double> values;
        const auto answer = host.ask(requests::Params{});
        if (answer && std::holds_alternative<responses::Params>(*answer))
            for (const auto& p : std::get<responses::Params>(*answer).params) values[p.id] = p.value;
        return values;
    }
    // Polls the probe's report until `done` holds for it.
    bool seen_until(const std::function<bool(std::map<std::uint32_t, double>&)>& done) {
        return eventually([&] {
            auto values = seen();
            return done(values);
        });
    }
    plugin::BlockOutcome run(std::span<float> left, std::span<float> right, plugin::BlockInput in = {}) {
        in.end = static_cast<std::uint32_t>(left.size());
        return plugin::exchange_block(*block, left, right, in, 60s, alive);
    }
    std::string shut_down() {
        (void)host.ask(requests::Shutdown{});
        EXPECT_EQ(host.wait_exit().code, 0);
        return host.error_text();
    }
};

// What a user does to a top-level window, done through Xlib as a window manager would pass it on.
class UserAtWindow {
public:
    UserAtWindow(const std::string& display, const std::string& title) : display_(XOpenDisplay(display.c_str())) {
        if (display_) window_ = find(DefaultRootWindow(display_), title);
    }
    ~UserAtWindow() {
        if (display_) XCloseDisplay(display_);
    }
    bool found() const { return window_ != 0; }
    void resize(unsigned width, unsigned height) {
        XResizeWindow(display_, window_, width, height);
        XSync(display_, False);
    }
    void press_close() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window_, False, NoEventMask, &e);
        XSync(display_, False);
    }

private:
    Window find(Window at, const std::string& title) {
        char* name = nullptr;
        if (XFetchName(display_, at, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match) return at;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window hit = 0;
        if (XQueryTree(display_, at, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !hit; ++i) hit = find(children[i], title);
            if (children) XFree(children);
        }
        return hit;
    }
    Display* display_ = nullptr;
    Window window_ = 0;
};

bool done(const std::optional<plugin::Response>& r) { return r && std::holds_alternative<responses::Done>(*r); }

TEST(HostClapCallbacks, CallbacksTimersAndTheLogReachThePlugin) {
    Probe probe;
    ASSERT_TRUE(probe.loaded && std::holds_alternative<responses::Loaded>(*probe.loaded)) << probe.host.error_text();
    // Three requests made before the first idle each get their own call on the main thread; the
    // 0 ms timer runs as a 1 ms timer and fires until the probe unregisters it.
    EXPECT_TRUE(probe.seen_until([](auto& s) { return s[id_of(MainThreadCalls)] == 3 && s[id_of(TimerFires)] == 3; }));
    auto s = probe.seen();
    EXPECT_EQ(s[id_of(FirstTimerId)], 1);
    EXPECT_EQ(s[id_of(SecondTimerId)], 2);
    EXPECT_EQ(s[id_of(UnknownTimerAnswer)], 0);
    // The host offers only its own six extensions.
    EXPECT_EQ(s[id_of(HostOffersRender)], 0);
    EXPECT_EQ(s[id_of(HostOffersAudioPorts)], 0);

    const std::string log = probe.shut_down();
    EXPECT_EQ(log.find("probe quiet"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] unknown timer\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[WARN] probe odd level\n[PLUGIN_MISBEHAVING] Plugin logged with unknown log level: 9\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[INFO] probe \uFFFD bytes\n[PLUGIN_MISBEHAVING] Plugin logged invalid UTF-8 data. Some "
                       "characters may be invalid.\n"),
              std::string::npos)
        << log;
}

TEST(HostClapCallbacks, RenderModeFollowsTheOfflineFlagOfTheBlocks) {
    Probe probe;
    ASSERT_TRUE(probe.loaded && std::holds_alternative<responses::Loaded>(*probe.loaded)) << probe.host.error_text();
    std::vector<float> left(kFrames, 0.25f), right(kFrames, -0.25f);
    plugin::BlockInput offline;
    offline.offline = true;
    ASSERT_EQ(probe.run(left, right, offline), plugin::BlockOutcome::Done);
    EXPECT_TRUE(probe.seen_until([](auto& s) { return s[id_of(RenderSets)] == 1; }));
    EXPECT_EQ(probe.seen()[id_of(RenderMode)], 1);
    // A second offline block changes nothing; the first real-time one switches back once.
    ASSERT_EQ(probe.run(left, right, offline), plugin::BlockOutcome::Done);
    ASSERT_EQ(probe.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_TRUE(probe.seen_until([](auto& s) { return s[id_of(RenderSets)] == 2; }));
    EXPECT_EQ(probe.seen()[id_of(RenderMode)], 0);
    ASSERT_EQ(probe.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_EQ(probe.seen()[id_of(RenderSets)], 2);
    probe.shut_down();
}

TEST(HostClapCallbacks, SideChainReachesTheSecondInputPort) {
    Probe probe("org.orvo.test.probe", true);
    ASSERT_TRUE(probe.loaded && std::holds_alternative<responses::Loaded>(*probe.loaded)) << probe.host.error_text();
    EXPECT_EQ(std::get<responses::Loaded>(*probe.loaded).plugin.sidechain_channels, 2u);
    std::vector<float> left(kFrames), right(kFrames), side_l(kFrames), side_r(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        left[i] = 0.01f * static_cast<float>(i);
        right[i] = -0.02f * static_cast<float>(i);
        side_l[i] = 0.5f;
        side_r[i] = 0.125f * static_cast<float>(i % 4);
    }
    std::vector<float> want_l(kFrames), want_r(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) want_l[i] = left[i] + side_l[i], want_r[i] = right[i] + side_r[i];
    const std::vector<float> plain_l = left, plain_r = right;

    plugin::BlockInput with_side;
    with_side.sidechain_left = side_l;
    with_side.sidechain_right = side_r;
    ASSERT_EQ(probe.run(left, right, with_side), plugin::BlockOutcome::Done);
    EXPECT_EQ(left, want_l);
    EXPECT_EQ(right, want_r);
    // A block without side-chain audio gives the plug-in silence on that port.
    left = plain_l, right = plain_r;
    ASSERT_EQ(probe.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_EQ(left, plain_l);
    EXPECT_EQ(right, plain_r);
    probe.shut_down();

    // Without asking for a side chain the plug-in gets none.
    Probe plain;
    ASSERT_TRUE(plain.loaded && std::holds_alternative<responses::Loaded>(*plain.loaded));
    EXPECT_EQ(std::get<responses::Loaded>(*plain.loaded).plugin.sidechain_channels, 0u);
    plain.shut_down();
}

TEST(HostClapEditor, EmbeddedEditorGrowsOnRequestAndFloatingEditorShowsItself) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps adds it)";
    const std::vector<std::string> env{"DISPLAY=" + display.name()};
    {
        Probe probe("org.orvo.test.probe", false, env);
        ASSERT_TRUE(probe.loaded && std::holds_alternative<responses::Loaded>(*probe.loaded)) << probe.host.error_text();
        ASSERT_TRUE(done(probe.host.ask(requests::OpenEditor{"Probe editor", std::nullopt, false})))
            << probe.host.error_text();
        // The editor asked for 400 by 300 when it was shown; the host's next idle resizes the window.
        EXPECT_TRUE(eventually([&] {
            return std::get<responses::Editor>(*probe.host.ask(requests::EditorState{})) ==
                   responses::Editor{true, 400, 300};
        }));
        const std::string tree = display.tree();
        const auto top = tree.find("\"Probe editor\"");
        ASSERT_NE(top, std::string::npos) << tree;
        EXPECT_NE(tree.substr(top, 200).find("400x300"), std::string::npos) << tree;

        // A user's resize to 643 by 401 becomes the editor's nearest size, and the window follows it.
        UserAtWindow user(display.name(), "Probe editor");
        ASSERT_TRUE(user.found()) << tree;
        user.resize(643, 401);
        EXPECT_TRUE(eventually([&] {
            return std::get<responses::Editor>(*probe.host.ask(requests::EditorState{})) ==
                   responses::Editor{true, 640, 400};
        }));
        auto s = probe.seen();
        EXPECT_EQ(s[id_of(SetWidth)], 640);
        EXPECT_EQ(s[id_of(SetHeight)], 400);

        // The close button leaves the window to the host, whose next idle closes the editor.
        user.press_close();
        EXPECT_TRUE(eventually([&] {
            return std::get<responses::Editor>(*probe.host.ask(requests::EditorState{})) == responses::Editor{};
        }));
        EXPECT_EQ(display.tree().find("orvo test probe editor"), std::string::npos);
        // Opening again makes a new window.
        ASSERT_TRUE(done(probe.host.ask(requests::OpenEditor{"Probe editor", std::nullopt, false})));
        EXPECT_NE(display.tree().find("orvo test probe editor"), std::string::npos);
        EXPECT_TRUE(done(probe.host.ask(requests::CloseEditor{})));
        EXPECT_EQ(display.tree().find("orvo test probe editor"), std::string::npos);
        probe.shut_down();
    }
    {
        // A plug-in with only a floating editor: even a hidden request shows its own window, and a
        // second request answers without calling it again.
        Probe probe("org.orvo.test.probe.floating", false, env);
        ASSERT_TRUE(probe.loaded && std::holds_alternative<responses::Loaded>(*probe.loaded)) << probe.host.error_text();
        ASSERT_TRUE(done(probe.host.ask(requests::OpenEditor{"Floating probe", std::uint64_t{0x1234}, true})));
        EXPECT_EQ(std::get<responses::Editor>(*probe.host.ask(requests::EditorState{})), (responses::Editor{true, 0, 0}));
        EXPECT_TRUE(done(probe.host.ask(requests::OpenEditor{"Floating probe", std::nullopt, false})));
        auto s = probe.seen();
        EXPECT_EQ(s[id_of(EditorShows)], 1);
        EXPECT_EQ(s[id_of(TitleSuggested)], 1);
        EXPECT_EQ(s[id_of(TransientSet)], 1);
        EXPECT_TRUE(done(probe.host.ask(requests::CloseEditor{})));
        EXPECT_EQ(std::get<responses::Editor>(*probe.host.ask(requests::EditorState{})), (responses::Editor{false, 0, 0}));
        // A title holding a zero character is not suggested.
        ASSERT_TRUE(done(probe.host.ask(requests::OpenEditor{std::string("odd\0title", 9), std::nullopt, false})));
        s = probe.seen();
        EXPECT_EQ(s[id_of(EditorShows)], 2);
        EXPECT_EQ(s[id_of(TitleSuggested)], 1);
        EXPECT_EQ(s[id_of(TransientSet)], 1);
        probe.shut_down();
    }
}

TEST(HostVst3Split, TheSeparateControllerIsConnectedAndFollowsTheComponent) {
    {
        // The controller's class is not a plug-in of its own.
        HostProcess scan({"scan", kSplit.string()});
        const auto scanned = scan.receive();
        ASSERT_TRUE(scanned && std::holds_alternative<responses::Scanned>(*scanned)) << scan.error_text();
        const auto& list = std::get<responses::Scanned>(*scanned).plugins;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, kSplitId);
        EXPECT_EQ(list[0].name, "Test Split Gain");
        EXPECT_EQ(scan.wait_exit().code, 0);
    }
    Probe split(kSplitId, false, {}, plugin::PluginFormat::Vst3);
    ASSERT_TRUE(split.loaded && std::holds_alternative<responses::Loaded>(*split.loaded)) << split.host.error_text();
    const auto& loaded = std::get<responses::Loaded>(*split.loaded).plugin;
    std::vector<std::string> names;
    for (const auto& p : loaded.params) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Split Gain", "Connected", "Messages"}));
    // Connected both ways, and the component's message on activation came through the host's
    // message object with its attribute.
    auto s = split.seen();
    EXPECT_EQ(s[2], 1.0);
    EXPECT_EQ(s[3], 0.01);

    // A parameter point reaches the component's processing.
    std::vector<float> left(kFrames, 0.5f), right(kFrames, -0.25f);
    const std::vector<graph::ParamEvent> points{{0.25, 0, 1}};
    plugin::BlockInput in;
    in.params = points;
    ASSERT_EQ(split.run(left, right, in), plugin::BlockOutcome::Done);
    EXPECT_EQ(left, std::vector<float>(kFrames, 0.25f));
    EXPECT_EQ(right, std::vector<float>(kFrames, -0.125f));

    // A state loaded into the component reaches the controller too, and the audio follows it.
    const auto saved = split.host.ask(requests::SaveState{});
    ASSERT_TRUE(saved && std::holds_alternative<responses::State>(*saved));
    std::vector<std::uint8_t> state = std::get<responses::State>(*saved).state;
    ASSERT_GE(state.size(), 24u);  // container, then the component's 12 bytes: magic and the gain
    const double gain = 0.75;
    std::memcpy(state.data() + 8 + 4, &gain, 8);
    ASSERT_TRUE(done(split.host.ask(requests::LoadState{state})));
    EXPECT_EQ(split.seen()[1], 0.75);
    left.assign(kFrames, 0.5f), right.assign(kFrames, -0.25f);
    ASSERT_EQ(split.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_EQ(left, std::vector<float>(kFrames, 0.75f));
    split.shut_down();
}

}  // namespace
}  // namespace daw::host::test
