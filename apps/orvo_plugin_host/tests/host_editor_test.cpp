// Editor windows on a virtual X display: the host's titled window holds the plug-in's own child
// window, for the CLAP and the VST3 test gain.
#include <gtest/gtest.h>

#include "orvo_plugin_host/host_editor.hpp"
#include "orvo_plugin_host/tests/host_process.hpp"
#include "orvo_plugin_host/tests/virtual_display.hpp"
#include "plugin/shared_block.hpp"

namespace daw::host::test {
namespace {

namespace requests = plugin::requests;
namespace responses = plugin::responses;

struct EditorCase {
    plugin::PluginFormat format;
    std::string id;
    std::string child_name;
    std::uint32_t width, height;
};

TEST(HostEditor, TitledWindowHoldsThePluginsChildWindow) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps adds it)";
    for (const EditorCase& c : std::vector<EditorCase>{
             {plugin::PluginFormat::Clap, "org.orvo.test.gain", "orvo test gain editor", 320, 200},
             {plugin::PluginFormat::Vst3, "0A1B2C3D000000014F52565447414E31", "orvo test vst3 editor", 300, 150},
         }) {
        auto block = *plugin::SharedBlock::create(256);
        HostProcess host({"serve"}, {"DISPLAY=" + display.name()});
        requests::Load load;
        load.format = c.format;
        load.path = c.format == plugin::PluginFormat::Clap ? test_clap_bundle() : test_vst3_bundle();
        load.plugin_id = c.id;
        load.sample_rate = 48000;
        load.max_frames = 256;
        load.block = block->base_name();
        auto loaded = host.ask(load);
        ASSERT_TRUE(loaded && std::holds_alternative<responses::Loaded>(*loaded)) << host.error_text();

        const std::string title = "Editor of " + c.child_name;
        auto opened = host.ask(requests::OpenEditor{title, std::nullopt, false});
        ASSERT_TRUE(opened && std::holds_alternative<responses::Done>(*opened))
            << c.child_name << ": " << (opened ? plugin::message_text(*opened).value_or("") : "") << host.error_text();
        EXPECT_EQ(std::get<responses::Editor>(*host.ask(requests::EditorState{})),
                  (responses::Editor{true, c.width, c.height}));

        const std::string tree = display.tree();
        const auto top = tree.find("\"" + title + "\"");
        ASSERT_NE(top, std::string::npos) << tree;
        const auto child = tree.find("\"" + c.child_name + "\"", top);
        ASSERT_NE(child, std::string::npos) << tree;
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_NE(tree.substr(child, 200).find(size), std::string::npos) << tree;

        // A second open only shows the window again; closing removes it with the plug-in's child.
        EXPECT_TRUE(std::holds_alternative<responses::Done>(*host.ask(requests::OpenEditor{title, std::nullopt, false})));
        EXPECT_TRUE(std::holds_alternative<responses::Done>(*host.ask(requests::CloseEditor{})));
        EXPECT_EQ(std::get<responses::Editor>(*host.ask(requests::EditorState{})), (responses::Editor{false, 0, 0}));
        EXPECT_EQ(display.tree().find(c.child_name), std::string::npos);

        // Hidden first, then asked for again: the same window becomes visible.
        EXPECT_TRUE(std::holds_alternative<responses::Done>(*host.ask(requests::OpenEditor{title, std::nullopt, true})));
        EXPECT_TRUE(std::holds_alternative<responses::Done>(*host.ask(requests::OpenEditor{title, std::nullopt, false})));
        EXPECT_NE(display.tree().find(c.child_name), std::string::npos);
        EXPECT_TRUE(std::holds_alternative<responses::Done>(*host.ask(requests::Shutdown{})));
        EXPECT_EQ(host.wait_exit().code, 0);
    }
}

TEST(HostEditor, ShownWindowsOpenBesideTheirOwner) {
    struct Case {
        ScreenBox owner;
        std::uint32_t width, height;
        ScreenPoint expected;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0, 1400, 820}, 320, 200, {1408, 0}},       // right of it
             {{600, 100, 1200, 820}, 320, 200, {272, 100}},  // no room on the right: left of it
             {{100, 900, 1400, 820}, 320, 200, {1508, 880}}, // kept on the screen
             {{0, 0, 1920, 1080}, 640, 400, {1256, 140}},    // no room beside: below the owner's bars
             {{0, 0, 1920, 1080}, 3000, 2000, {0, 0}},
         })
        EXPECT_EQ(editor_window_origin(c.owner, c.width, c.height, 1920, 1080), c.expected) << c.owner.x << "," << c.owner.y;
}

}  // namespace
}  // namespace daw::host::test
