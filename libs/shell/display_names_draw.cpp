/*
 * Draws the mark that track_kind_mark places, so the choice of kind and position stays in code
 * that needs no ImGui. Every shape is laid out symmetrically around the anchor and added to the
 * caller's draw list. The caller's colour reaches only the audio strokes; the other two kinds use
 * the palette.
 */
#include <imgui.h>

#include "shell/display_names.hpp"

namespace daw::shell {

void draw_track_kind_mark(ImDrawList& painter, const model::Track& track, float left, float top, float right,
                          float bottom, Colour colour) {
    const TrackKindMark mark = track_kind_mark(track, left, top, right, bottom);
    const float x = mark.x, y = mark.y;
    switch (mark.kind) {
        case TrackKindMark::Kind::None: return;
        case TrackKindMark::Kind::Video: {
            const ImU32 blue = palette().blue.packed();
            painter.AddRect(ImVec2(x - 7, y - 5.5f), ImVec2(x + 7, y + 5.5f), blue, 1.5f, 0, 1.4f);
            for (float dx : {-4.0f, 0.0f, 4.0f}) {
                for (float dy : {-3.5f, 3.5f}) painter.AddCircleFilled(ImVec2(x + dx, y + dy), 0.9f, blue);
            }
            return;
        }
        case TrackKindMark::Kind::Notes: {
            static constexpr const char* kNote = "♪";
            ImFont* font = ImGui::GetFont();
            const float size = 14;
            // Measured at the same size as it is drawn, so that half the extent on each side
            // centres the note on the anchor.
            const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, kNote);
            painter.AddText(font, size, ImVec2(x - extent.x / 2, y - extent.y / 2), palette().violet.packed(), kNote);
            return;
        }
        case TrackKindMark::Kind::Audio: {
            const ImU32 stroke = scale_colour(colour, 0.85f).packed();
            static constexpr float kOffsets[] = {-6, -3, 0, 3, 6};
            // Half-heights, paired by index with kOffsets: the first stroke stands at x - 6 and
            // runs from y - 2 to y + 2. Both arrays and the loop bound must keep the same length.
            static constexpr float kReach[] = {2, 4.5f, 3, 5.5f, 2.5f};
            for (int i = 0; i < 5; ++i) {
                painter.AddLine(ImVec2(x + kOffsets[i], y - kReach[i]), ImVec2(x + kOffsets[i], y + kReach[i]), stroke, 1.6f);
            }
            return;
        }
    }
}

}  // namespace daw::shell
