/*
 * Draws the shell's common pieces, from glows and meters to clip boxes, note blocks and panel
 * frames, by appending shapes to toolkit draw lists, and makes and deletes GL textures. Much of
 * the geometry and colour is worked out by helpers such as glow_mesh() and note_block_look(); the
 * functions here turn the results into draw calls, back to front. Texture work needs a current GL
 * context and is announced through note_textures_changed(). Brand textures stay in one map until
 * release_paint_textures(). begin_skin_panel_frame() and end_skin_panel_frame() work as a pair and
 * share the frame's start point.
 */
#include "shell/paint.hpp"

#include <cmath>
#include <map>

#include <GL/gl.h>
#include <imgui.h>

#include "shell/fonts.hpp"
#include "shell/kept_frame.hpp"

namespace daw::shell {

namespace {

ImU32 col(Colour c) { return c.packed(); }
ImVec2 v(float x, float y) { return ImVec2(x, y); }

// Texture per size bucket; GL objects are shared by every window's context.
std::map<int, unsigned>& brand_textures() {
    static std::map<int, unsigned> textures;
    return textures;
}

// The logo is made once for each size asked for; later calls find it in the map, which owns the
// texture.
unsigned brand_texture(int size) {
    auto& textures = brand_textures();
    if (auto it = textures.find(size); it != textures.end()) return it->second;
    // The image is unmultiplied; the renderer blends straight alpha.
    const std::vector<std::uint8_t> pixels = logo_image(size);
    const unsigned texture = make_texture(pixels.data(), size, size);
    textures[size] = texture;
    return texture;
}

}  // namespace

// `rgba` must hold width * height * 4 bytes. The caller owns the texture returned and gives it
// back through delete_texture(). The new texture is left bound.
unsigned make_texture(const std::uint8_t* rgba, int width, int height) {
    // GL may hand out a deleted name again, so the same id can stand for other pixels; the change
    // has to be announced and cannot be told from the id.
    note_textures_changed();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps. None are uploaded here, so without this line
    // the texture would be incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows are packed without padding; this holds whatever alignment earlier code left set.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return texture;
}

void delete_texture(unsigned texture) {
    note_textures_changed();
    GLuint id = texture;
    // An id of 0 deletes nothing, though the change is still announced.
    if (id) glDeleteTextures(1, &id);
}

void paint_vertical_gradient(ImDrawList* draw, ScreenRect r, Colour top, Colour bottom) {
    // The toolkit takes the corners clockwise from the top left, hence top twice and then bottom
    // twice.
    draw->AddRectFilledMultiColor(v(r.left, r.top), v(r.right, r.bottom), col(top), col(top), col(bottom), col(bottom));
}

void paint_glow(ImDrawList* draw, float cx, float cy, float radius, Colour colour) {
    const GlowMesh mesh = glow_mesh(cx, cy, radius, colour);
    if (mesh.points.empty()) return;
    // The white pixel of the font texture lets the vertex colours through unchanged, without a
    // switch of texture.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    draw->PrimReserve(int(mesh.indices.size()), int(mesh.points.size()));
    // Read after PrimReserve(), which may start a new vertex range and set the index back to 0.
    // The reserved counts must match exactly what is written below.
    const auto base = ImDrawIdx(draw->_VtxCurrentIdx);
    for (std::size_t i = 0; i < mesh.points.size(); ++i)
        draw->PrimWriteVtx(v(mesh.points[i][0], mesh.points[i][1]), uv, col(mesh.colours[i]));
    for (std::uint16_t index : mesh.indices) draw->PrimWriteIdx(ImDrawIdx(base + index));
}

// A fan of 40 triangles around the centre: one centre vertex and 40 on the rim make the 41
// reserved.
void draw_filled_ellipse(ImDrawList* draw, float cx, float cy, float rx, float ry, Colour colour) {
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const ImU32 c = col(colour);
    draw->PrimReserve(40 * 3, 41);
    const auto base = ImDrawIdx(draw->_VtxCurrentIdx);
    draw->PrimWriteVtx(v(cx, cy), uv, c);
    for (int k = 0; k < 40; ++k) {
        const float a = 6.2831853f * float(k) / 40.0f;
        draw->PrimWriteVtx(v(cx + rx * std::cos(a), cy + ry * std::sin(a)), uv, c);
    }
    for (int k = 0; k < 40; ++k) {
        draw->PrimWriteIdx(base);
        draw->PrimWriteIdx(ImDrawIdx(base + 1 + k));
        // The remainder closes the fan: for k = 39 it gives 0, so the last triangle ends at the
        // first rim vertex.
        draw->PrimWriteIdx(ImDrawIdx(base + 1 + (k + 1) % 40));
    }
}

void paint_window_backdrop(ImDrawList* draw, ScreenRect s) {
    const ThemePalette& p = palette();
    paint_vertical_gradient(draw, s, p.backdrop_top, p.backdrop_bottom);
    // Glow radii follow the longer side, their places both sides: in a 1000 by 500 window the
    // first glow sits at (160, 110) from the top left with radius 420.
    const float w = s.width(), h = s.height(), r = std::max(w, h);
    paint_glow(draw, s.left + 0.16f * w, s.top + 0.22f * h, 0.42f * r, scale_colour(p.accent, 0.05f));
    paint_glow(draw, s.right - 0.1f * w, s.bottom - 0.2f * h, 0.46f * r, scale_colour(p.blue, 0.05f));
    paint_glow(draw, (s.left + s.right) / 2 + 0.12f * w, s.top + 0.05f * h, 0.3f * r, scale_colour(p.accent, 0.03f));
}

void draw_level_meter(ImDrawList* draw, ScreenRect r, float level) {
    const ThemePalette& p = palette();
    draw->AddRectFilled(v(r.left, r.top), v(r.right, r.bottom), col(p.deep), 3.0f);
    draw->AddRect(v(r.left, r.top), v(r.right, r.bottom), col(p.border), 3.0f, 0, 1.0f);
    for (const MeterSegment& s : level_meter_segments(r, level, p))
        draw->AddRectFilled(v(s.rect.left, s.rect.top), v(s.rect.right, s.rect.bottom), col(s.colour), 0.5f);
    // A level above 1 is over full scale; the error outline goes on last so that it covers the
    // normal border.
    if (level > 1.0f) draw->AddRect(v(r.left, r.top), v(r.right, r.bottom), col(p.error), 3.0f, 0, 1.0f);
}

// Paints the box from its fill up to its name and returns the area left for the clip's content,
// cut to `clip`.
ScreenRect paint_clip_box(ImDrawList* draw, const Fonts& fonts, ScreenRect r, ScreenRect clip, std::string_view name, Colour colour,
                     bool selected, float opacity) {
    const ThemePalette& p = palette();
    draw->AddRectFilled(v(r.left, r.top), v(r.right, r.bottom), col(scale_colour(colour, 0.1f * opacity)), 6.0f);
    const ScreenRect shown = intersect(r, clip);
    // The body gradient needs a box more than 18 high, 15 for the header and 3 at the foot; a
    // lower one keeps just the plain fill.
    if (!is_empty(shown) && r.top + 15 < r.bottom - 3)
        paint_vertical_gradient(draw, {shown.left, r.top + 15, shown.right, r.bottom - 3}, scale_colour(colour, 0.2f * opacity),
                                scale_colour(colour, 0.06f * opacity));
    const float header = std::min(15.0f, r.height());
    draw->AddRectFilled(v(r.left, r.top), v(r.right, r.top + header), col(scale_colour(colour, 0.55f * opacity)), 6.0f,
                        ImDrawFlags_RoundCornersTop);
    if (selected)
        draw->AddRect(v(r.left, r.top), v(r.right, r.bottom), col(scale_colour(p.accent, std::max(opacity, 0.5f))), 6.0f, 0, 2.0f);
    else
        draw->AddRect(v(r.left, r.top), v(r.right, r.bottom), col(scale_colour(colour, 0.6f * opacity)), 6.0f, 0, 1.0f);
    if (!name.empty()) {
        const ScreenRect text_clip = intersect({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, clip);
        if (!is_empty(text_clip)) {
            const float size = fonts.pixel_size(FontFamily::Proportional, 10.5f);
            const Colour ink = scale_colour(mix_colour(colour, Colour{255, 255, 255, 255}, 0.85f), opacity);
            const ImVec4 clip_rect(text_clip.left, text_clip.top, text_clip.right, text_clip.bottom);
            draw->AddText(fonts.font(FontFamily::Proportional, 10.5f), size, v(r.left + 7, r.top + header / 2 - size / 2),
                          col(ink), name.data(), name.data() + name.size(), 0.0f, &clip_rect);
        }
    }
    // Can come out inverted: a box 10 high gives a top at 16 and a bottom at 8. Callers must treat
    // that as empty.
    return ScreenRect{shown.left, std::max(r.top + 16, clip.top), shown.right, std::min(r.bottom - 2, clip.bottom)};
}

void paint_pitch_grid(ImDrawList* draw, const Fonts& fonts, ScreenRect rect, int low, int high, bool labels) {
    const ThemePalette& p = palette();
    const float size = fonts.pixel_size(FontFamily::Monospace, 9.0f);
    for (const GridRow& row : pitch_grid_rows(rect, low, high, labels)) {
        if (row.is_c) {
            draw->AddRectFilled(v(row.rect.left, row.rect.top), v(row.rect.right, row.rect.bottom), col(scale_colour(p.border, 0.35f)));
            if (row.label)
                draw->AddText(fonts.font(FontFamily::Monospace, 9.0f), size,
                              v(row.rect.left + 4, (row.rect.top + row.rect.bottom) / 2 - size / 2), col(p.text_faint),
                              row.label->c_str());
        }
        if (row.line)
            draw->AddLine(v(row.rect.left, row.rect.bottom), v(row.rect.right, row.rect.bottom), col(scale_colour(p.border, 0.6f)), 1.0f);
    }
}

void paint_note_block(ImDrawList* draw, ScreenRect r, int style, bool emphasised) {
    const NoteBlockLook look = note_block_look(style, emphasised, palette());
    // Low blocks get ends rounded by half their height: 4 high gives radius 2, and from 6 up it
    // stays 3.
    const float radius = std::min(r.height() / 2, 3.0f);
    draw->AddRectFilled(v(r.left, r.top), v(r.right, r.bottom), col(look.fill), radius);
    draw->AddRect(v(r.left, r.top), v(r.right, r.bottom), col(look.outline), radius, 0, look.width);
}

void paint_brand_mark(ImDrawList* draw, ScreenRect r) {
    const float side = std::min(r.width(), r.height());
    // Written this way round, the test also turns away a side that is not a number.
    if (!(side > 0)) return;
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    // The texture is chosen for the size in framebuffer pixels, so the mark stays sharp on scaled
    // displays. The square is then centred: in 100 by 40 it starts 30 from the left.
    const unsigned texture = brand_texture(brand_texture_size(side, scale));
    const float x = (r.left + r.right - side) / 2, y = (r.top + r.bottom - side) / 2;
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), v(x, y), v(x + side, y + side));
}

void paint_modal_dim(ScreenRect s) {
    // A layer of its own between the panels and the floating windows.
    ImGui::SetNextWindowPos(v(s.left, s.top));
    // Position and size apply to the next Begin() only, so they must come right before it. The
    // window takes no input and no focus, and the fill is drawn by hand because its own background
    // is off.
    ImGui::SetNextWindowSize(v(s.width(), s.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##modal-dim", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
    ImGui::GetWindowDrawList()->AddRectFilled(v(s.left, s.top), v(s.right, s.bottom), IM_COL32(0, 0, 0, 130));
    ImGui::End();
    ImGui::PopStyleVar();
}

void paint_short_error(ImDrawList* draw, const Fonts& fonts, ScreenRect r, std::string_view text) {
    const std::string_view shown = short_error_text(text);
    if (shown.empty()) return;
    const float size = fonts.pixel_size(FontFamily::Monospace, 10.0f);
    // Both ends of the text are passed because a string_view need not end in a null character.
    draw->AddText(fonts.font(FontFamily::Monospace, 10.0f), size, v(r.left + 6, r.bottom - 4 - size), col(palette().error),
                  shown.data(), shown.data() + shown.size());
}

namespace {
ImVec2 g_frame_start;  // the open frame's top left (frames do not nest)
}  // namespace

// Content goes into channel 1 first, since the frame's size is known only once it is laid out;
// end_skin_panel_frame() then paints the background into channel 0, beneath it. Both calls must
// come in the same toolkit window.
void begin_skin_panel_frame(const char* id, float width) {
    ImGui::PushID(id);
    g_frame_start = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(v(g_frame_start.x + 12, g_frame_start.y + 5));
    ImGui::BeginGroup();
    // An empty item sets the least width: 300 gives 276 inside, plus 12 of padding on each side.
    // Wider content still stretches the frame, and a width of 0 fits it to the content.
    if (width > 0) ImGui::Dummy(v(width - 24, 0));
}

void end_skin_panel_frame() {
    ImGui::EndGroup();
    // Must follow EndGroup() directly: the group is then the last item, and its corner marks the
    // extent of the content.
    const ImVec2 inner = ImGui::GetItemRectMax();
    const ThemePalette& p = palette();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSetCurrent(0);
    const ImVec2 end(inner.x + 12, inner.y + 5);
    draw->AddRectFilled(g_frame_start, end, col(scale_colour(p.deep, 0.85f)), 10.0f);
    draw->AddRect(g_frame_start, end, col(p.border), 10.0f, 0, 1.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(v(g_frame_start.x, end.y));
    // Tells the layout the frame's full width, padding included, and leaves the cursor below it.
    ImGui::Dummy(v(end.x - g_frame_start.x, 0));
    ImGui::PopID();
}

// Needs a current GL context. Clearing the map lets a later paint_brand_mark() make its texture
// anew and not draw with a deleted one.
void release_paint_textures() {
    for (auto& [size, texture] : brand_textures()) delete_texture(texture);
    brand_textures().clear();
}

}  // namespace daw::shell
