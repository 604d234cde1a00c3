/*
 * Checks how two frames are compared to find the pixels that need repainting. The Frames fixture
 * paints Dear ImGui draw lists, drawn_shapes reduces them to shapes with a key and a pixel box,
 * and changed_areas turns the shapes of two frames into boxes. Nothing is rendered: the tests work
 * on the draw lists alone, so they need neither a window nor a graphics device. The fixture keeps
 * one ImGui frame open for the whole of a test, however many frames of its own the test paints.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <imgui.h>

#include "shell/redraw_areas.hpp"

namespace daw::shell {
namespace {

// Frames drawn with the toolkit's painter into lists of our own, 200 × 100 pixels.
class Frames : public ::testing::Test {
protected:
    Frames() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so no earlier run can
        // influence a test.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(200, 100);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // The pixels are not used. The call builds the font atlas, which has to exist before
        // NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
    }
    ~Frames() override {
        ImGui::EndFrame();
        ImGui::DestroyContext(context_);
    }

    // The shapes of one frame of `layers` lists, each painted by its function.
    FrameShapes shapes(const std::vector<std::function<void(ImDrawList&)>>& layers, ListMemory* memory = nullptr,
                       std::span<const DrawnShape> last = {}) {
        // The lists of the previous call are destroyed here, so a test may keep the returned
        // shapes but no pointer to a list.
        lists_.clear();
        std::vector<ImDrawList*> pointers;
        for (const auto& paint : layers) {
            // Each list has its own allocation, so the addresses gathered in pointers stay valid
            // while lists_ grows.
            lists_.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
            ImDrawList& list = *lists_.back();
            // The reset gives the list its first, empty draw command, which the clip rectangle and
            // the shapes then fill in; painting before it would have no command to write to.
            list._ResetForNewFrame();
            list.PushClipRect(ImVec2(0, 0), ImVec2(200, 100));
            paint(list);
            list.PopClipRect();
            // Restoring the clip rectangle can leave an empty command at the end, which is removed
            // as ImGui does for its own lists.
            list._PopUnusedDrawCmd();
            pointers.push_back(&list);
        }
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = pointers.data();
        data.CmdListsCount = int(pointers.size());
        data.DisplaySize = ImVec2(200, 100);
        data.FramebufferScale = ImVec2(1, 1);
        // The draw data is put together by hand, so the index total has to be summed here as well.
        for (ImDrawList* list : pointers) data.TotalIdxCount += list->IdxBuffer.Size;
        return drawn_shapes(data, memory, last);
    }

    static std::function<void(ImDrawList&)> rect(float x0, float y0, float x1, float y1, ImU32 colour) {
        // The coordinates and the colour are captured by value because the painter runs after this
        // function has returned.
        return [=](ImDrawList& l) { l.AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), colour); };
    }

private:
    ImGuiContext* context_ = nullptr;
    std::vector<std::unique_ptr<ImDrawList>> lists_;
};

// Blue is half transparent, so where it overlaps another shape the order of painting changes the
// resulting colour.
constexpr ImU32 kRed = IM_COL32(255, 0, 0, 255), kBlue = IM_COL32(0, 0, 255, 128), kGrey = IM_COL32(90, 90, 90, 255);

TEST_F(Frames, ChangesAreTheBoxesOfTheShapesEitherFrameLacks) {
    const auto background = rect(0, 0, 200, 100, kGrey);
    const auto button = rect(10, 10, 30, 20, kRed);
    const auto lit = rect(10, 10, 30, 20, kBlue);
    const auto far_button = rect(150, 70, 170, 80, kRed);
    const auto before = shapes({background, [&](ImDrawList& l) { button(l); far_button(l); }}).shapes;
    struct Case {
        const char* what;
        std::vector<std::function<void(ImDrawList&)>> after;
        // The edges are left, top, right and bottom. The pixel of margin stops at the framebuffer:
        // a shape from 100, 0 to 110, 5 gives 99, 0, 111, 6, with the top at 0 and not at -1.
        std::vector<PixelBox> changed;
    };
    for (const Case& c : std::vector<Case>{
             {"the same frame", {background, [&](ImDrawList& l) { button(l); far_button(l); }}, {}},
             // A pixel around each shape for the rasterizer's rounding.
             {"a recoloured button", {background, [&](ImDrawList& l) { lit(l); far_button(l); }}, {{9, 9, 31, 21}}},
             {"a button gone", {background, far_button}, {{9, 9, 31, 21}}},
             {"a shape added between", {background, [&](ImDrawList& l) { button(l); rect(60, 40, 70, 50, kBlue)(l); far_button(l); }},
              {{59, 39, 71, 51}}},
             // The same shapes in another order blend the other way round where they overlap: the
             // one that moved is repainted, the overlap with it.
             {"two shapes swapped", {background, [&](ImDrawList& l) { far_button(l); button(l); }}, {{9, 9, 31, 21}}},
             {"an overlapping shape put under", {background, [&](ImDrawList& l) { rect(20, 15, 40, 25, kBlue)(l); button(l); far_button(l); }},
              {{19, 14, 41, 26}}},
             {"a list of its own at the top", {background, [&](ImDrawList& l) { button(l); far_button(l); }, rect(100, 0, 110, 5, kBlue)},
              {{99, 0, 111, 6}}},
         }) {
        std::vector<PixelBox> changed = changed_areas(before, shapes(c.after).shapes);
        // Sorting by the left edge keeps the comparison independent of the order in which the
        // areas are returned.
        std::sort(changed.begin(), changed.end(), [](const PixelBox& a, const PixelBox& b) { return a.left < b.left; });
        EXPECT_EQ(changed, c.changed) << c.what;
    }
}

TEST_F(Frames, ManyChangesBecomeAtMostTheLimitOfBoxesThatDoNotOverlap) {
    const auto row = [](ImU32 colour) {
        return [=](ImDrawList& l) {
            // Twelve squares of 4 pixels step 16 to the right and 8 down; the last spans 176, 88
            // to 180, 92, still inside the frame. They stay apart even with a pixel of margin, so
            // twelve separate changes exceed each limit tried below and have to be merged.
            for (int i = 0; i < 12; ++i) l.AddRectFilled(ImVec2(float(i * 16), float(i * 8)), ImVec2(float(i * 16 + 4), float(i * 8 + 4)), colour);
        };
    };
    const auto before = shapes({row(kRed)}).shapes;
    const auto after = shapes({row(kBlue)}).shapes;
    for (std::size_t limit : {1u, 3u, 8u}) {
        const std::vector<PixelBox> changed = changed_areas(before, after, limit);
        ASSERT_LE(changed.size(), limit);
        for (std::size_t i = 0; i < changed.size(); ++i)
            for (std::size_t j = i + 1; j < changed.size(); ++j) EXPECT_TRUE(intersect(changed[i], changed[j]).empty());
        // Every changed shape lies inside a box.
        for (const DrawnShape& s : after) {
            bool covered = false;
            // The intersection equals the shape's box only if b contains all of it, so a shape
            // split between two boxes does not count as covered.
            for (const PixelBox& b : changed) covered = covered || intersect(b, s.box) == s.box;
            EXPECT_TRUE(covered) << limit;
        }
    }
}

TEST_F(Frames, ShapesKeepToTheirScissorAndTheFramebuffer) {
    const FrameShapes frame = shapes({[](ImDrawList& l) {
        // The fractional edges 20.5 and 60.7 become 20 and 60. The shape is larger than the
        // scissor, and its margin must not reach beyond it.
        l.PushClipRect(ImVec2(20.5f, 10), ImVec2(60.7f, 30));
        l.AddRectFilled(ImVec2(0, 0), ImVec2(100, 100), kRed);
        l.PopClipRect();
        l.AddRectFilled(ImVec2(190, 90), ImVec2(400, 300), kBlue);  // past the corner
        l.PushClipRect(ImVec2(50, 50), ImVec2(50, 60));
        l.AddRectFilled(ImVec2(0, 0), ImVec2(100, 100), kRed);  // an empty scissor draws nothing
        l.PopClipRect();
    }});
    ASSERT_TRUE(frame.comparable);
    // A filled rectangle is drawn as two triangles and each is a shape, so the two visible
    // rectangles give four. Index 2 is therefore the first triangle of the blue one, whose box
    // already spans the whole rectangle.
    ASSERT_EQ(frame.shapes.size(), 4u);
    EXPECT_EQ(frame.shapes[0].box, (PixelBox{20, 10, 60, 30}));  // the renderer's truncated scissor
    EXPECT_EQ(frame.shapes[2].box, (PixelBox{189, 89, 200, 100}));
}

TEST_F(Frames, AnUnchangedListKeepsItsShapesFromMemory) {
    ListMemory memory;
    const auto first = shapes({rect(0, 0, 200, 100, kGrey), rect(10, 10, 30, 20, kRed)}, &memory);
    // The background list is the same as before, while the second list has its right edge at 40
    // and not 30, so one call meets both an unchanged and a changed list. The memory goes in
    // together with the shapes of the frame that filled it.
    const auto again = shapes({rect(0, 0, 200, 100, kGrey), rect(10, 10, 40, 20, kRed)}, &memory, first.shapes);
    // Without a memory the same frame is worked out from nothing, which gives the reference for
    // the remembered result.
    const auto fresh = shapes({rect(0, 0, 200, 100, kGrey), rect(10, 10, 40, 20, kRed)});
    ASSERT_EQ(again.shapes.size(), fresh.shapes.size());
    for (std::size_t i = 0; i < fresh.shapes.size(); ++i) {
        EXPECT_EQ(again.shapes[i].key, fresh.shapes[i].key);
        EXPECT_EQ(again.shapes[i].box, fresh.shapes[i].box);
    }
    // A remembered shape that differed from a fresh one would show up here as a change in a frame
    // that has none.
    EXPECT_TRUE(changed_areas(fresh.shapes, again.shapes).empty());
}

}  // namespace
}  // namespace daw::shell
