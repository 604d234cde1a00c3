#include "editors/piano_edit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "shell/translation.hpp"

namespace daw::editors {

namespace {
constexpr std::uint8_t kSustain = 64;
bool is_pedal(const MidiControl& c) { return c.controller == kSustain && c.channel == 0; }
}  // namespace

KeyRange automatic_key_range(const NoteList& notes) {
    if (notes.empty()) return {48, 72};
    int lowest = 127, highest = 0;
    for (const MidiNote& n : notes) {
        lowest = std::min<int>(lowest, n.key);
        highest = std::max<int>(highest, n.key);
    }
    int low = std::max(lowest, 1) - 1;
    int high = std::min(highest + 1, 127);
    if (high - low <= 23) {
        low = std::clamp(low - (24 - (high - low)) / 2, 0, 103);
        high = low + 24;
    }
    return {low, high};
}

double RollGeometry::time_at(double x, double duration) const {
    return std::clamp(view_start + (x - left) / (right - left) * view_span, 0.0, duration);
}

int RollGeometry::key_at(double y) const {
    return std::clamp(keys.low + static_cast<int>(std::floor((bottom - y) / row_height())), 0, 127);
}

Rect note_block(const RollGeometry& g, const MidiNote& note) {
    const double x0 = g.x_of(note.start_sec);
    const double x1 = std::max(g.x_of(note.start_sec + note.duration_sec), x0 + 3.0);
    const double top = g.key_top(note.key), h = g.row_height();
    // Rows under 4 px would leave the block no height to see or hit: it keeps 2 px about the row's middle.
    if (h < 4.0) return {x0, top + 0.5 * h - 1.0, x1, top + 0.5 * h + 1.0};
    return {x0, top + 1.0, x1, top + h - 1.0};
}

std::optional<std::pair<std::size_t, NotePart>> note_at(const RollGeometry& g, const NoteList& notes,
                                                         double x, double y) {
    for (std::size_t i = notes.size(); i-- > 0;) {
        const Rect r = note_block(g, notes[i]);
        if (!r.contains(x, y)) continue;
        const double edge = std::min(0.25 * r.width(), 6.0);
        if (x - r.x0 <= edge) return std::make_pair(i, NotePart::StartEdge);
        if (r.x1 - x <= edge) return std::make_pair(i, NotePart::EndEdge);
        return std::make_pair(i, NotePart::Body);
    }
    return std::nullopt;
}

std::vector<MidiNote> rebuild_notes(const NoteList& notes, const Selection& removed,
                                    std::span<const MidiNote> added) {
    std::vector<MidiNote> out = remove_notes_at(notes, removed);
    out.insert(out.end(), added.begin(), added.end());
    std::stable_sort(out.begin(), out.end(), [](const MidiNote& a, const MidiNote& b) { return a.start_sec < b.start_sec; });
    return out;
}

std::string key_name(int key) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return fmt::format("{}{}", kNames[((key % 12) + 12) % 12], key / 12 - 1);
}

double snap_time(double t, double grid_step) {
    if (!(grid_step > 0.0)) return t;
    const double snapped = std::round(t / grid_step) * grid_step;
    return std::isfinite(snapped) ? snapped : t;
}

std::vector<MidiNote> drag_notes(std::span<const MidiNote> notes, std::size_t grabbed, DragMode mode,
                                 double press_time, double dt, int dkey, double grid_step) {
    std::vector<MidiNote> out(notes.begin(), notes.end());
    if (grabbed >= out.size()) return out;
    const double m = grid_step > 0.0 ? grid_step : 0.01;
    const double s0 = notes[grabbed].start_sec, d0 = notes[grabbed].duration_sec;
    const double o = snap_time(s0 + dt, grid_step);
    switch (mode) {
        case DragMode::Move: {
            double earliest = s0;
            int low = 127, high = 0;
            for (const MidiNote& n : notes) {
                earliest = std::min(earliest, n.start_sec);
                low = std::min<int>(low, n.key);
                high = std::max<int>(high, n.key);
            }
            const double shift = std::max(std::max(o, 0.0) - s0, -earliest);
            const int keys = std::clamp(dkey, -low, 127 - high);
            for (MidiNote& n : out) {
                n.start_sec += shift;
                n.key = static_cast<std::uint8_t>(n.key + keys);
            }
            break;
        }
        case DragMode::StretchStart:
            for (MidiNote& n : out) {
                const double end = n.start_sec + n.duration_sec;
                const double start = std::max(std::min(n.start_sec + (std::max(o, 0.0) - s0), end - m), 0.0);
                n.start_sec = start;
                n.duration_sec = end - start;
            }
            break;
        case DragMode::StretchEnd: {
            const double e = snap_time(s0 + d0 + dt, grid_step);
            for (MidiNote& n : out) n.duration_sec = std::max(n.duration_sec + (std::max(e, 0.0) - (s0 + d0)), m);
            break;
        }
        case DragMode::Draw: {
            const double e = snap_time(press_time + dt, grid_step);
            out[grabbed].duration_sec = std::max(std::max(e, 0.0) - out[grabbed].start_sec, m);
            break;
        }
    }
    return out;
}

MidiNote new_note_at(double time, int key, double clip_duration, double grid_step, double tempo_bpm, float velocity) {
    MidiNote note;
    note.key = static_cast<std::uint8_t>(std::clamp(key, 0, 127));
    note.start_sec = std::clamp(snap_time(std::clamp(time, 0.0, clip_duration), grid_step), 0.0,
                                std::max(clip_duration - 0.01, 0.0));
    note.duration_sec = grid_step > 0.0 ? grid_step : 0.25 * 60.0 / tempo_bpm;
    note.velocity = velocity;
    note.channel = 0;
    return note;
}

bool note_in_box(const RollGeometry& g, const MidiNote& note, const Rect& box) {
    const Rect block = note_block(g, note);
    const Rect b{std::min(box.x0, box.x1), std::min(box.y0, box.y1), std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
    return block.x0 <= b.x1 && block.x1 >= b.x0 && b.y1 >= block.y0 && b.y0 <= block.y1;
}

std::optional<double> paste_position(const NoteList& clip_notes, double playhead_in_clip,
                                     double clip_duration, double grid_step) {
    const double p = playhead_in_clip;
    if (p >= 0.0 && p < clip_duration) {
        const double snapped = grid_step > 0.0 ? std::round(p / grid_step) * grid_step : p;
        return std::max(snapped, 0.0);
    }
    if (clip_notes.empty()) return std::nullopt;
    double first = std::numeric_limits<double>::infinity(), last_end = -std::numeric_limits<double>::infinity();
    for (const MidiNote& n : clip_notes) {
        first = std::min(first, n.start_sec);
        last_end = std::max(last_end, n.start_sec + n.duration_sec);
    }
    const double span = last_end - first;
    const double step = grid_step > 0.0 ? grid_step : std::max(span, 0.01);
    return first + std::max(std::ceil(std::max(span, 0.0) / step), 1.0) * step;
}

std::vector<MidiNote> pasted_notes(std::span<const MidiNote> clipboard, double position, double clip_duration) {
    std::vector<MidiNote> out;
    if (clipboard.empty()) return out;
    double earliest = clipboard.front().start_sec;
    for (const MidiNote& n : clipboard) earliest = std::min(earliest, n.start_sec);
    for (MidiNote n : clipboard) {
        n.start_sec += position - earliest;
        if (n.start_sec < clip_duration) out.push_back(n);
    }
    return out;
}

std::string clipboard_text(std::size_t count) { return fmt::format("Plovatek Sonavel: {} MIDI notes", count); }

std::optional<std::vector<MidiNote>> transpose_selection(const NoteList& notes, const Selection& selection,
                                                         int semitones) {
    std::vector<MidiNote> moved = copy_notes(notes, selection);
    if (moved.empty()) return std::nullopt;
    int low = 127, high = 0;
    for (const MidiNote& n : moved) {
        low = std::min<int>(low, n.key);
        high = std::max<int>(high, n.key);
    }
    const int shift = std::clamp(semitones, -low, 127 - high);
    if (shift == 0) return std::nullopt;
    for (MidiNote& n : moved) n.key = static_cast<std::uint8_t>(n.key + shift);
    return moved;
}

std::optional<std::size_t> step_selection(std::size_t note_count, const Selection& selection, bool next) {
    if (note_count == 0) return std::nullopt;
    if (selection.empty()) return next ? 0 : note_count - 1;
    if (next) {
        const std::size_t last = *std::max_element(selection.begin(), selection.end());
        if (last + 1 < note_count) return last + 1;
        return std::nullopt;
    }
    const std::size_t first = *std::min_element(selection.begin(), selection.end());
    if (first > 0 && first - 1 < note_count) return first - 1;
    return std::nullopt;
}

KeyRange follow_key_range(KeyRange range, int new_key, int old_key, bool follow) {
    const int size = range.high - range.low;
    const int margin = size > 3 ? 1 : 0;
    int high = range.high;
    if (follow) high += new_key - old_key;
    high = std::max(high, new_key + margin);
    high = std::min(high, new_key + size - margin);
    high = std::clamp(high, size, 127);
    return {high - size, high};
}

float stroke_velocity(double lane_bottom, double lane_height, double pointer_y) {
    return static_cast<float>(std::clamp((lane_bottom - pointer_y) / lane_height, 1.0 / 127.0, 1.0));
}

double stroke_tolerance(double bar_width) { return std::max(2.0 + bar_width / 2.0, 3.0); }

bool velocity_stroke_affects(const NoteList& notes, std::size_t index, const Selection& selected) {
    if (selected.empty() || std::find(selected.begin(), selected.end(), index) != selected.end()) return true;
    // A chord whose selected notes are being set keeps its unselected notes.
    for (std::size_t s : selected)
        if (s < notes.size() && std::abs(notes[s].start_sec - notes[index].start_sec) <= 1e-6) return false;
    return true;
}

void velocity_stroke_step(VelocityStroke& stroke, const NoteList& notes, const Selection& selected,
                          std::span<const double> bar_centres, double pointer_x, float value, double bar_width) {
    const double tolerance = stroke_tolerance(bar_width);
    const double from = std::min(stroke.last_x, pointer_x) - tolerance;
    const double to = std::max(stroke.last_x, pointer_x) + tolerance;
    for (std::size_t i = 0; i < notes.size() && i < bar_centres.size(); ++i) {
        if (bar_centres[i] < from || bar_centres[i] > to || !velocity_stroke_affects(notes, i, selected)) continue;
        std::erase_if(stroke.values, [&](const auto& entry) { return entry.first == i; });
        stroke.values.emplace_back(i, value);
    }
    stroke.last_x = pointer_x;
}

std::vector<Stretch> sustain_stretches(const ControlList& controls, double clip_duration) {
    std::vector<Stretch> out;
    bool down = false;
    double pressed = 0.0;
    for (const MidiControl& c : controls) {
        if (!is_pedal(c)) continue;
        if (!down && c.value >= 0.5f) {
            down = true;
            pressed = c.time_sec;
        } else if (down && c.value < 0.5f) {
            if (c.time_sec > pressed) out.emplace_back(pressed, c.time_sec);
            down = false;
        }
    }
    if (down && clip_duration > pressed) out.emplace_back(pressed, clip_duration);
    return out;
}

std::vector<MidiControl> sustain_controls(const ControlList& controls, std::vector<Stretch> stretches) {
    std::stable_sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    std::vector<Stretch> kept;
    for (const Stretch& s : stretches) {
        if (!(s.second > s.first)) continue;
        if (!kept.empty() && s.first <= kept.back().second) kept.back().second = std::max(kept.back().second, s.second);
        else kept.push_back(s);
    }
    std::vector<MidiControl> out;
    for (const MidiControl& c : controls)
        if (!is_pedal(c)) out.push_back(c);
    for (const Stretch& s : kept) {
        out.push_back(MidiControl{s.first, kSustain, 1.0f, 0});
        out.push_back(MidiControl{s.second, kSustain, 0.0f, 0});
    }
    std::stable_sort(out.begin(), out.end(), [](const MidiControl& a, const MidiControl& b) { return a.time_sec < b.time_sec; });
    return out;
}

std::optional<std::vector<Stretch>> add_stretch(std::vector<Stretch> stretches, double from, double to) {
    const double a = std::min(from, to), b = std::max(from, to);
    if (!(b - a > 0.01)) return std::nullopt;
    stretches.emplace_back(a, b);
    return stretches;
}

std::optional<std::vector<Stretch>> remove_stretches_at(std::vector<Stretch> stretches, double t) {
    const std::size_t before = stretches.size();
    std::erase_if(stretches, [&](const Stretch& s) { return s.first <= t && t <= s.second; });
    if (stretches.size() == before) return std::nullopt;
    return stretches;
}

KeyChange hear_key(std::optional<SoundingKey>& sounding, std::uint8_t key, double length_sec, double now) {
    KeyChange change;
    if (sounding) change.release = sounding->key;
    change.press = key;
    const double length = std::isfinite(length_sec) ? std::clamp(length_sec, 0.12, 1.5) : 0.12;
    sounding = SoundingKey{key, now + length};
    return change;
}

std::optional<std::uint8_t> release_due(std::optional<SoundingKey>& sounding, double now) {
    if (!sounding || now < sounding->release_at) return std::nullopt;
    const std::uint8_t key = sounding->key;
    sounding.reset();
    return key;
}

shell::Colour lerp_colour(shell::Colour colour, shell::Colour text, float level) {
    const float f = level >= 0.0f ? std::min(level, 1.0f) : 0.0f;  // NaN as 0
    if (f <= 0.5f) return shell::scale_colour(colour, 2.0f * f);
    return shell::mix_colour(colour, text, (f - 0.5f) * 2.0f * 0.8f);
}

int toolbar_velocity(const NoteList& notes, const Selection& selected, float new_velocity) {
    float velocity = new_velocity;
    if (!selected.empty()) {
        const std::size_t first = *std::min_element(selected.begin(), selected.end());
        if (first < notes.size()) velocity = notes[first].velocity;
    }
    return std::clamp(static_cast<int>(std::lround(velocity * 127.0f)), 1, 127);
}

std::string midi_clip_summary(std::size_t note_count, double duration_sec, const Meter& meter) {
    return shell::tr_format("{} notes · {} s · {} bars", note_count, fmt::format("{:.2f}", duration_sec),
                            fmt::format("{:.1f}", duration_sec / meter.bar_sec()));
}

std::span<const GridEntry> quantize_grid_entries() {
    static constexpr GridEntry kEntries[] = {{"As the editor's grid", 9}, {"Bar", 0},  {"1/2", 1},  {"1/4", 2},
                                             {"1/8", 3},                  {"1/16", 4}, {"1/32", 5}, {"1/4T", 6},
                                             {"1/8T", 7},                 {"1/16T", 8}};
    return kEntries;
}

std::string_view quantize_grid_text(std::uint8_t grid) {
    for (const GridEntry& e : quantize_grid_entries())
        if (e.grid == grid) return e.text;
    return quantize_grid_entries().front().text;
}

}  // namespace daw::editors
