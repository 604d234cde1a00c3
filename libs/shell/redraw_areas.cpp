/*
 * Works out which parts of the window must be repainted by comparing the triangles of two ImGui
 * frames. drawn_shapes reduces each visible triangle to a 64-bit key and the pixel box it can
 * touch, in drawing order, copying the shapes of lists whose bytes did not change from the last
 * frame. changed_areas then matches the two runs of keys and gathers the boxes of unmatched shapes
 * into a few separate areas. When a list draws through a callback the frame is marked not
 * comparable, and its shapes are incomplete. Boxes are in framebuffer pixels with rows counted
 * from the top.
 */
#include "shell/redraw_areas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <imgui.h>

namespace daw::shell {

namespace {

// Boxes this close are repainted as one: a box's own passes cost more than the pixels between.
constexpr int kNear = 8;

// Spreads every input bit over the word; FirstPlaces depends on this, as it picks slots by the low
// bits alone. Each step can be undone, so two different inputs never become equal here.
std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

// The multiply and rotate make the result depend on the order of the values, so the same corners
// in another order give another key.
std::uint64_t mix(std::uint64_t h, std::uint64_t value) {
    return std::rotl((h ^ value) * 0x9e3779b97f4a7c15ull, 29);
}

// A vertex's position, texture coordinates and colour in one word: a vertex serves two or three
// triangles, so each is read once.
static_assert(sizeof(ImDrawVert) == 20);
// Compares bits, not numbers: 0.0 and -0.0 give different keys, which can only cause an extra
// repaint.
std::uint64_t vertex_key(const ImDrawVert& v) {
    std::uint32_t w[5];
    std::memcpy(w, &v, sizeof w);
    const std::uint64_t a = std::uint64_t(w[0]) << 32 | w[1], b = std::uint64_t(w[2]) << 32 | w[3];
    return finish(a * 0x9e3779b97f4a7c15ull ^ std::rotl(b * 0xc2b2ae3d27d4eb4full, 31) ^
                  std::rotl(std::uint64_t(w[4]) * 0x165667b19e3779f9ull, 17));
}

// True for overlapping boxes and for gaps under kNear: with a right edge at 10, a left edge at 17
// is near and one at 18 is not, provided the rows are near too.
bool near(const PixelBox& a, const PixelBox& b) {
    return a.left < b.right + kNear && b.left < a.right + kNear && a.top < b.bottom + kNear && b.top < a.bottom + kNear;
}

// Adds a box to a set of boxes that do not come near one another, at most `limit` of them.
void add_box(std::vector<PixelBox>& boxes, PixelBox box, std::size_t limit) {
    // A merged box is larger and may now come near boxes already passed, so the search starts over
    // after each merge. It ends because each merge takes one box out of the set.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t k = 0; k < boxes.size(); ++k)
            if (near(boxes[k], box)) {
                box = unite(box, boxes[k]);
                boxes.erase(boxes.begin() + std::ptrdiff_t(k));
                merged = true;
                break;
            }
    }
    boxes.push_back(box);
    if (boxes.size() <= std::max<std::size_t>(limit, 1)) return;
    // Too many: the two whose union adds the fewest pixels become one.
    std::size_t a = 0, b = 1;
    // Boxes in the set never overlap, so growth is never negative and -1 can stand for "none yet".
    // Two 10x10 boxes side by side with a gap of 10 grow by 300 - 100 - 100 = 100.
    long long best = -1;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const long long growth = unite(boxes[i], boxes[j]).area() - boxes[i].area() - boxes[j].area();
            if (best < 0 || growth < best) {
                best = growth;
                a = i;
                b = j;
            }
        }
    const PixelBox joined = unite(boxes[a], boxes[b]);
    // b is always greater than a, so it goes first; erasing a first would shift b's position.
    boxes.erase(boxes.begin() + std::ptrdiff_t(b));
    boxes.erase(boxes.begin() + std::ptrdiff_t(a));
    // The union may come near other boxes, so it goes through the same merging. Two boxes left and
    // one returns, so the recursion ends.
    add_box(boxes, joined, limit);
}

// The first place of each key in a run of shapes (open addressing; a key seen again keeps its
// first place).
class FirstPlaces {
public:
    explicit FirstPlaces(std::span<const DrawnShape> shapes) {
        // At least twice as many slots as shapes, so a free slot always exists to stop a probe,
        // and a power of two, so the mask can replace a division. Ten shapes give max(16, 20) =
        // 20, rounded up to 32.
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, shapes.size() * 2));
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            std::size_t at = shapes[i].key & mask_;
            while (slots_[at].used && slots_[at].key != shapes[i].key) at = (at + 1) & mask_;
            if (!slots_[at].used) slots_[at] = Slot{shapes[i].key, i, true};
        }
    }
    // The first place of `key` at or after `from`, if its first place is there.
    std::optional<std::size_t> find(std::uint64_t key, std::size_t from) const {
        // Slots are never freed, so an unused one proves the key is absent. A later repeat of a
        // key whose first place lies before `from` is not reported; the shape then counts as
        // changed, which repaints more, not less.
        for (std::size_t at = key & mask_; slots_[at].used; at = (at + 1) & mask_)
            if (slots_[at].key == key) return slots_[at].place >= from ? std::optional(slots_[at].place) : std::nullopt;
        return std::nullopt;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::size_t place = 0;
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

// Every empty result becomes the same default box, so callers never see inverted edges.
PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    PixelBox r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? PixelBox{} : r;
}

// An empty box must not contribute its coordinates, or the union would stretch to reach them.
PixelBox unite(const PixelBox& a, const PixelBox& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

PixelBox command_scissor(const ImDrawCmd& command, const ImDrawData& data) {
    // The renderer's own arithmetic, truncations included, turned back into rows from the top.
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    // Truncation decides which rows count. With a height of 150, a scale of 1.5 and clip rows 1 to
    // 4, min.y is 1.5 and max.y is 6, so y = 144 and h = int(4.5) = 4. That gives rows 2 to 6 from
    // the top, where rounding the edges separately could give row 1.
    const int height = int(data.DisplaySize.y * scale.y);
    const ImVec2 min((command.ClipRect.x - off.x) * scale.x, (command.ClipRect.y - off.y) * scale.y);
    const ImVec2 max((command.ClipRect.z - off.x) * scale.x, (command.ClipRect.w - off.y) * scale.y);
    if (max.x <= min.x || max.y <= min.y) return {};
    const int x = int(min.x), y = int(float(height) - max.y), w = int(max.x - min.x), h = int(max.y - min.y);
    const PixelBox framebuffer{0, 0, int(data.DisplaySize.x * scale.x), height};
    return intersect({x, height - y - h, x + w, height - y}, framebuffer);
}

namespace {

// One list's triangles, appended to `frame`; false when a command draws by a callback.
bool read_list(const ImDrawData& data, const ImDrawList& list, std::uint32_t l, std::vector<std::uint64_t>& vertices,
               FrameShapes& frame) {
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    // A pixel more on each side than the corners reach, for the rasterizer's rounding.
    const auto low = [](float v) { return int(std::clamp(std::floor(v), -1e8f, 1e8f)) - 1; };
    // The clamp comes before the cast because converting a float beyond int's range is undefined;
    // 1e8 leaves room for the extra pixel. A right edge at 12.3 becomes 14.
    const auto high = [](float v) { return int(std::clamp(std::ceil(v), -1e8f, 1e8f)) + 1; };
    vertices.resize(std::size_t(list.VtxBuffer.Size));
    for (int v = 0; v < list.VtxBuffer.Size; ++v) vertices[std::size_t(v)] = vertex_key(list.VtxBuffer.Data[v]);
    for (int n = 0; n < list.CmdBuffer.Size; ++n) {
        const ImDrawCmd& command = list.CmdBuffer.Data[n];
        // What a callback draws cannot be told from the buffers. Shapes already appended stay in
        // `frame`, so the caller must mark it as not comparable.
        if (command.UserCallback) return false;
        const PixelBox scissor = command_scissor(command, data);
        if (scissor.empty()) continue;
        // The scissor and texture are part of each key, so the same triangle clipped or textured
        // differently counts as changed. The casts through 32 bits keep a negative edge from
        // overwriting the other half of its word.
        const std::uint64_t base =
            mix(mix(mix(0x6a09e667f3bcc908ull, std::uint64_t(std::uint32_t(scissor.left)) << 32 | std::uint32_t(scissor.top)),
                    std::uint64_t(std::uint32_t(scissor.right)) << 32 | std::uint32_t(scissor.bottom)),
                reinterpret_cast<std::uintptr_t>(command.TextureId));
        const ImDrawIdx* index = list.IdxBuffer.Data + command.IdxOffset;
        // Indices count from the command's own vertex offset, so the corners and their keys must
        // be shifted by the same amount.
        const ImDrawVert* corner = list.VtxBuffer.Data + command.VtxOffset;
        const std::uint64_t* corner_key = vertices.data() + command.VtxOffset;
        for (unsigned k = 0; k + 2 < command.ElemCount; k += 3) {
            const ImDrawVert &a = corner[index[k]], &b = corner[index[k + 1]], &c = corner[index[k + 2]];
            const std::uint64_t key = finish(mix(mix(mix(base, corner_key[index[k]]), corner_key[index[k + 1]]), corner_key[index[k + 2]]));
            const float x0 = std::min({a.pos.x, b.pos.x, c.pos.x}), x1 = std::max({a.pos.x, b.pos.x, c.pos.x});
            const float y0 = std::min({a.pos.y, b.pos.y, c.pos.y}), y1 = std::max({a.pos.y, b.pos.y, c.pos.y});
            // One infinite or NaN coordinate makes the whole sum non-finite, so a single test
            // covers all six. A sum that overflows takes the scissor as well, which is merely a
            // larger box.
            const bool finite = std::isfinite(a.pos.x + b.pos.x + c.pos.x + a.pos.y + b.pos.y + c.pos.y);
            // A corner that is not a number may reach anywhere in the scissor.
            const PixelBox touched = finite ? PixelBox{low((x0 - off.x) * scale.x), low((y0 - off.y) * scale.y),
                                                       high((x1 - off.x) * scale.x), high((y1 - off.y) * scale.y)}
                                            : scissor;
            const PixelBox box = intersect(touched, scissor);
            // Besides the key and box, the shape records its list, its command and its first
            // index, so the triangle can be found again in the draw data.
            if (!box.empty()) frame.shapes.push_back({key, box, l, std::uint32_t(n), command.IdxOffset + k});
        }
    }
    return true;
}

// The element count goes in front of the bytes, so buffers joined one after another cannot compare
// equal with their boundaries in different places.
template <class T>
void append_bytes(std::vector<std::uint8_t>& bytes, const ImVector<T>& items) {
    const auto* from = reinterpret_cast<const std::uint8_t*>(items.Data);
    const std::size_t size = std::size_t(items.Size) * sizeof(T), count = std::size_t(items.Size);
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&count), reinterpret_cast<const std::uint8_t*>(&count + 1));
    if (size) bytes.insert(bytes.end(), from, from + size);
}

}  // namespace

// `memory` and `last` belong together: `last` must be the shapes returned by the call that filled
// `memory`, since the ranges kept there index into it. Without `memory` every list is read afresh.
FrameShapes drawn_shapes(const ImDrawData& data, ListMemory* memory, std::span<const DrawnShape> last) {
    FrameShapes frame;
    frame.shapes.reserve(std::size_t(std::max(data.TotalIdxCount, 0)) / 3);
    const float view[6] = {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x,
                           data.DisplaySize.y, data.FramebufferScale.x, data.FramebufferScale.y};
    // Boxes are computed from the display position, size and scale, so remembered shapes hold only
    // while all six values are the same.
    const bool same_view = memory && std::equal(std::begin(view), std::end(view), std::begin(memory->view));
    std::vector<ListMemory::List> lists;
    std::vector<std::uint64_t> vertices;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        ListMemory::List seen;
        const std::size_t first = frame.shapes.size();
        if (memory) {
            append_bytes(seen.bytes, list.VtxBuffer);
            append_bytes(seen.bytes, list.IdxBuffer);
            append_bytes(seen.bytes, list.CmdBuffer);
        }
        const ListMemory::List* before =
            same_view && std::size_t(l) < memory->lists.size() ? &memory->lists[std::size_t(l)] : nullptr;
        // Lists are matched by position and by their full bytes, so the list, command and index
        // numbers in the copied shapes still hold. The range check keeps a shorter `last` from
        // being read past its end.
        if (before && before->bytes == seen.bytes && before->first + before->count <= last.size()) {
            frame.shapes.insert(frame.shapes.end(), last.begin() + std::ptrdiff_t(before->first),
                                last.begin() + std::ptrdiff_t(before->first + before->count));
        } else if (!read_list(data, list, std::uint32_t(l), vertices, frame)) {
            frame.comparable = false;
            // Forgetting everything makes the next call read each list anew instead of relying on
            // an incomplete frame.
            if (memory) *memory = ListMemory{};
            return frame;
        }
        // The range refers to this frame's shapes, which the next call receives as `last`.
        seen.first = first;
        seen.count = frame.shapes.size() - first;
        if (memory) lists.push_back(std::move(seen));
    }
    if (memory) {
        // Replaced only after the loop, because `before` points into the old lists while it runs.
        memory->lists = std::move(lists);
        std::copy(std::begin(view), std::end(view), std::begin(memory->view));
    }
    return frame;
}

std::vector<PixelBox> changed_areas(std::span<const DrawnShape> before, std::span<const DrawnShape> after,
                                    std::size_t limit) {
    // Skips the equal start and end, which leaves little to match when few shapes changed: A B C D
    // against A X C D has head 1 and tail 2, leaving B and X.
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head].key == after[head].key) ++head;
    std::size_t tail = 0;
    // Subtracting head keeps a shape from counting in both ends. For A A against A A A, head is 2
    // and tail must stay 0; otherwise the lengths below would wrap around.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail].key == after[after.size() - 1 - tail].key)
        ++tail;
    const std::span<const DrawnShape> a = before.subspan(head, before.size() - head - tail);
    const std::span<const DrawnShape> b = after.subspan(head, after.size() - head - tail);
    std::vector<PixelBox> boxes;
    // Used for shapes of both frames: the place a shape left needs repainting as much as the place
    // it now takes.
    const auto changed = [&](const DrawnShape& s) { add_box(boxes, s.box, limit); };
    if (a.empty() || b.empty()) {
        for (const DrawnShape& s : a) changed(s);
        for (const DrawnShape& s : b) changed(s);
        return boxes;
    }
    // A walk along both runs matching equal keys in order: the matched ones are a common
    // subsequence, so they keep their order, and every other one is repainted.
    const FirstPlaces in_a(a), in_b(b);
    std::size_t i = 0, j = 0;
    // For P Q R against Q R S, Q is found one place ahead in a, so P is repainted; Q and R match,
    // and S is left for the last loop. For P Q against Q P, P is repainted in both places, which
    // covers a change of drawing order.
    while (i < a.size() && j < b.size()) {
        if (a[i].key == b[j].key) {
            ++i;
            ++j;
            continue;
        }
        const auto next_in_a = in_a.find(b[j].key, i);
        const auto next_in_b = in_b.find(a[i].key, j);
        // Takes the shorter skip, and the one in a on a tie. The keys at i and j differ, so a
        // place found lies strictly ahead and the walk always advances.
        if (next_in_a && (!next_in_b || *next_in_a - i <= *next_in_b - j)) {
            for (; i < *next_in_a; ++i) changed(a[i]);
        } else if (next_in_b) {
            for (; j < *next_in_b; ++j) changed(b[j]);
        } else {
            // Neither shape was found ahead in the other run, so both are repainted and both sides
            // move on.
            changed(a[i++]);
            changed(b[j++]);
        }
    }
    // At most one of these loops has work: whatever the longer remainder holds has no partner
    // left.
    for (; i < a.size(); ++i) changed(a[i]);
    for (; j < b.size(); ++j) changed(b[j]);
    return boxes;
}

}  // namespace daw::shell
