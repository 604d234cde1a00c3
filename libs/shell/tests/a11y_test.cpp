#include <gtest/gtest.h>

#include "shell/a11y.hpp"

namespace daw::shell {
namespace {

TEST(A11yTree, GroupsGiveParentsAndRepeatedKeysStayUnique) {
    A11yTree tree;
    tree.begin_frame(7);
    tree.push(Role::Window, "Mixer", "Mixer", {10, 20, 300, 200});
    tree.publish(Role::Button, "Mute", "Mute", {12, 30, 40, 20});
    tree.publish(Role::Button, "Mute", "Mute", {12, 60, 40, 20});
    tree.pop();
    tree.publish(Role::Button, "Mute", "Mute", {0, 0, 1, 1});

    const auto& nodes = tree.nodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[1].id, "Mixer/Mute");
    EXPECT_EQ(nodes[2].id, "Mixer/Mute#2");
    EXPECT_EQ(nodes[1].parent, "Mixer");
    EXPECT_EQ(nodes[3].id, "Mute");
    EXPECT_EQ(nodes[3].parent, "");
    EXPECT_EQ(tree.find(Role::Button, "Mute"), &nodes[1]);
    EXPECT_EQ(tree.find(Role::Slider, "Mute"), nullptr);

    tree.begin_frame(8);
    EXPECT_TRUE(tree.nodes().empty());
    tree.publish(Role::Button, "Mute", "Mute", {});
    EXPECT_EQ(tree.nodes()[0].id, "Mute");  // a new frame forgets the old ids
}

TEST(A11yTree, DumpCarriesFrameTitleScreenAndNodeFields) {
    A11yTree tree;
    tree.begin_frame(3);
    tree.publish(Role::Slider, "Gain", "Gain \"main\"", {1.5f, 2, 3, 4}, "-6.0 dB",
                 node_state::kFocused | node_state::kDisabled);
    EXPECT_EQ(tree.to_json("Song — Plovatek Sonavel", "project"),
              "{\"frame\":3,\"title\":\"Song — Plovatek Sonavel\",\"screen\":\"project\",\"nodes\":[{\"id\":\"Gain\","
              "\"role\":\"slider\",\"name\":\"Gain \\\"main\\\"\",\"value\":\"-6.0 dB\",\"states\":[\"disabled\","
              "\"focused\"],\"rect\":[1.5,2.0,3.0,4.0],\"parent\":\"\"}]}");
}

TEST(A11yTree, ValueRequestsReachTheNextFrameOnly) {
    A11yTree tree;
    tree.begin_frame(1);
    request_node_value("Settings/overlap", 0.75);
    // Asked during frame 1: the control drawn in frame 1 had its turn already.
    EXPECT_FALSE(take_node_value_request("Settings/overlap"));
    tree.begin_frame(2);
    EXPECT_FALSE(take_node_value_request("Settings/other"));
    EXPECT_EQ(take_node_value_request("Settings/overlap"), 0.75);
    EXPECT_FALSE(take_node_value_request("Settings/overlap"));  // taken once

    // A request whose control is no longer drawn goes after one frame; a newer one replaces it.
    request_node_value("gone", 1.0);
    tree.begin_frame(3);
    tree.begin_frame(4);
    EXPECT_FALSE(take_node_value_request("gone"));
    request_node_value("a", 1.0);
    request_node_value("b", 2.0);
    tree.begin_frame(5);
    EXPECT_FALSE(take_node_value_request("a"));
    EXPECT_EQ(take_node_value_request("b"), 2.0);

    // Asked between two windows' frames of one pass: every window of the next pass is offered it.
    tree.begin_frame(6);
    request_node_value("c", 3.0);
    tree.begin_frame(6);
    EXPECT_FALSE(take_node_value_request("c"));
    tree.begin_frame(7);
    EXPECT_EQ(take_node_value_request("c"), 3.0);

    // The dump carries a slider's number with its range and a field's caret.
    tree.begin_frame(8);
    tree.publish(Role::Slider, "s", "Level", {}, "75 %");
    tree.node("s")->number = NodeNumber{0.75, 0.0, 1.0};
    tree.publish(Role::TextField, "f", "Folder", {}, "ab");
    tree.node("f")->caret = 1;
    const std::string json = tree.to_json("t", "project");
    EXPECT_NE(json.find(R"("number":[0.75,0.0,1.0])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("caret":1)"), std::string::npos) << json;
}

TEST(A11yTree, RoleNamesRoundTrip) {
    for (int r = 0; r <= static_cast<int>(Role::Status); ++r) {
        const auto role = static_cast<Role>(r);
        EXPECT_EQ(role_from_name(role_name(role)), role) << role_name(role);
    }
    EXPECT_EQ(role_from_name("widget"), std::nullopt);
}

}  // namespace
}  // namespace daw::shell
