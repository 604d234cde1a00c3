#pragma once
// What the bar items say: their hover texts, the edit tools' texts, and the readouts of the engine
// and the worker (the status pill, the engine status word with its buffer line, the load meter's
// value, overload memory and hover). Plain functions of what the last status record reports, so
// the items draw them and the tests read them without a window. Every text comes back translated.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daw::shell {

// The hover text of an item whose text does not depend on the window's state; empty for items
// without one or whose text does (those have their own functions below).
std::string bar_item_hover(std::uint8_t item);
// While the bars are unpinned: the hover text of an item's drag overlay (the pin item's pins the
// bars again) and of the top bar's grip, docked or floating.
std::string bar_handle_hover(std::uint8_t item);
std::string_view bar_grip_hover(bool floating);
std::string project_title_hover(std::string_view name, bool unsaved);  // empty while saved
std::string fullscreen_hover(bool fullscreen);
// `connected`: none while the remote is off.
std::string phone_hover(std::optional<std::size_t> connected);

// The edit tools in their order: 0 object selection, 1 time stretch, 2 scissors, 3 mute, 4 colour.
inline constexpr std::uint8_t kEditToolCount = 5;
std::string edit_tool_hover(std::uint8_t tool);

// The reference item's hover: "«name»" and, once its level is matched, by how much over how long.
std::string reference_hover(std::string_view name, std::optional<double> gain_db, double measured_sec);

// What the readouts read from the last status record.
struct EngineReading {
    bool idle = true;          // the worker has finished every command the window sent
    bool open = false;         // playback is open
    bool playing = false;
    bool counting_in = false;
    std::uint64_t buffer_frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t import_done = 0, import_files = 0;  // no import runs while files is 0
    std::optional<std::string> task;                  // a long operation's status text, while it runs
    double task_fraction = 0.0;
};

// Palette colour slots the readouts use (the theme's row, counted from 0).
inline constexpr int kSlotText = 12, kSlotTextSecondary = 13, kSlotTextWeak = 14, kSlotAccent = 16, kSlotWarn = 20,
                     kSlotAlert = 22;

struct StatusPill {
    std::string text;
    int slot = kSlotTextWeak;
    bool dimmed = false;  // the slot's colour brightened toward grey ("Ready")
    bool pulsing = false; // the dot pulses while playing
    bool operator==(const StatusPill&) const = default;
};
StatusPill status_pill(const EngineReading& r);

struct EngineStatus {
    std::string word;         // "PLAYING", "RENDERING 40%"...
    int slot = kSlotTextSecondary;
    std::string buffer_line;  // "Audio device idle" or "{} frames · {} ms"
    std::string cancel_row;   // "{} · Cancel" while a long operation runs, else empty
    bool operator==(const EngineStatus&) const = default;
};
EngineStatus engine_status(const EngineReading& r);

// The load meter's memory of overloads: a new one lights the warning for five seconds; a count
// that went down belongs to a new playback and lights nothing.
struct OverloadMemory {
    std::uint64_t count = 0;
    bool seen = false;
    double last = 0.0;  // seconds of the window's clock
    void observe(std::uint64_t overloads, double now);
    bool recent(double now) const { return seen && now - last < 5.0; }
};

struct LoadReading {
    float load = 0.0f, load_peak = 0.0f;  // fractions of the callback's time
    std::uint64_t buffer_frames = 0, overloads = 0;
    std::uint32_t sample_rate = 0;
};
// "37%" while playback is open, else "—".
std::string performance_value(const std::optional<LoadReading>& reading);
std::string performance_hover(const std::optional<LoadReading>& reading, float frame_ms);
// The large load body's WINDOW row: the bar's fill (a frame of 33.3 ms fills it, longer ones
// too) and the frame time written without decimals ("17 ms").
float window_load_fraction(float frame_ms);
std::string frame_time_text(float frame_ms);

}  // namespace daw::shell
