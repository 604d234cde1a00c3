/*
 * Draws small panels of the shell in a Dear ImGui context that has no screen and judges them by
 * what they publish in an accessibility tree. A test wraps its panel calls in a lambda, runs one
 * frame so that the tree has nodes, then finds a node by role and text. Clicks go to the centre of
 * that node's rectangle and run the same lambda again, so the outcome shows in variables the
 * lambda captured by reference.
 */
#include "shell/small_panels.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <memory>

#include "script/progress.hpp"
#include "shell/a11y.hpp"
#include "shell/fonts.hpp"
#include "shell/themes.hpp"
#include "language_scope.hpp"

namespace daw::shell {
namespace {

// A toolkit context without a screen: each frame() runs the body in one window and publishes
// into the tree; the pointer can be placed and pressed between frames.
class HeadlessFrames {
public:
    HeadlessFrames() {
        auto built = Fonts::build();
        EXPECT_TRUE(built.has_value());
        fonts_ = std::move(*built);
        // The context borrows the atlas of fonts_ and does not own it. The destructor's body
        // destroys the context before the members go, so the atlas outlives its user.
        context_ = ImGui::CreateContext(fonts_->atlas());
        ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        fonts_->make_default();
    }
    ~HeadlessFrames() { ImGui::DestroyContext(context_); }

    const Fonts& fonts() const { return *fonts_; }
    A11yTree& tree() { return tree_; }

    // The tree is current just while the frame runs, so the body's widgets have somewhere to
    // publish and no pointer to the tree stays behind once the fixture is gone.
    void frame(const std::function<void()>& body) {
        tree_.begin_frame(++frame_);
        set_current_a11y_tree(&tree_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("panel");
        body();
        ImGui::End();
        ImGui::Render();
        set_current_a11y_tree(nullptr);
    }
    // Presses and releases the primary button at the centre of a node, one frame each.
    void click(const A11yNode& node, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        // The node is read before the first frame, so it may point into the tree that the frames
        // then refill. The first frame moves the pointer with the button up, the second presses,
        // and the third releases, which is when an ImGui button by default reports its click.
        io.MousePos = ImVec2(node.rect.x + node.rect.w / 2, node.rect.y + node.rect.h / 2);
        frame(body);
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
    }

private:
    std::unique_ptr<Fonts> fonts_;
    ImGuiContext* context_ = nullptr;
    A11yTree tree_;
    std::uint64_t frame_ = 0;
};

TEST(SmallPanels, SpokenRowsAreWideSelectableListRows) {
    HeadlessFrames frames;
    int clicked = -1;
    const auto body = [&] {
        ImGui::BeginChild("narrow", ImVec2(300, 200));
        for (int i = 0; i < 3; ++i) {
            if (spoken_list_row(frames.fonts(), "Track " + std::to_string(i + 1), i == 1, true)) clicked = i;
        }
        ImGui::EndChild();
    };
    frames.frame(body);
    const A11yNode* second = frames.tree().find(Role::ListRow, "Track 2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->state & node_state::kSelected, node_state::kSelected);
    EXPECT_FLOAT_EQ(second->rect.w, 460.0f) << "a 300-wide list still gets 460-wide rows";
    EXPECT_FLOAT_EQ(second->rect.h, 24.0f);
    const A11yNode third = *frames.tree().find(Role::ListRow, "Track 3");
    EXPECT_EQ(third.state & node_state::kSelected, 0u);
    // A 460-wide row has its centre 230 from its left edge, still inside the 300-wide child, so
    // the click meets the visible part.
    frames.click(third, body);
    EXPECT_EQ(clicked, 2);
}

TEST(SmallPanels, VideoJobCancelAsksTheJobToStop) {
    HeadlessFrames frames;
    script::TaskProgress progress;
    const auto body = [&] { draw_video_job_progress(frames.fonts(), "Exporting video", 0.5, 125.4, progress); };
    frames.frame(body);
    const A11yNode* bar = frames.tree().find(Role::ProgressBar, "Exporting video");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value, "50 %");
    EXPECT_GE(bar->rect.w, 380.0f);
    const A11yNode* cancel = frames.tree().find(Role::Button, "Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(progress.cancel_requested.load());
    frames.click(*cancel, body);
    EXPECT_TRUE(progress.cancel_requested.load());
}

TEST(SmallPanels, StepsAndQuantizeFooterInTheInterfaceLanguage) {
    HeadlessFrames frames;
    LanguageScope scope(Language::Russian);
    bool requested = false, controls_drawn = false;
    const auto body = [&] {
        section_caption(frames.fonts(), "NOTES");
        new_project_steps(frames.fonts(), 1);
        quantize_panel_body(frames.fonts(), [&] { controls_drawn = true; }, requested);
    };
    frames.frame(body);
    EXPECT_TRUE(controls_drawn);
    EXPECT_NE(frames.tree().find(Role::Heading, "NOTES"), nullptr);
    const A11yNode* name = frames.tree().find(Role::Label, "Название");
    const A11yNode* location = frames.tree().find(Role::Label, "Место");
    ASSERT_TRUE(name && location);
    // Steps count from 0: the name lies before the current index 1 and reads done, the location is
    // at it.
    EXPECT_EQ(name->value, "done");
    EXPECT_EQ(location->value, "current");
    const A11yNode quantize = *frames.tree().find(Role::Button, "Квантовать (Q)");
    frames.click(quantize, body);
    EXPECT_TRUE(requested);
}

}  // namespace
}  // namespace daw::shell
