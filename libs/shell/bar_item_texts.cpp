#include "shell/bar_item_texts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "shell/bars.hpp"
#include "shell/translation.hpp"

namespace daw::shell {
namespace {

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::string buffer_ms(std::uint64_t frames, std::uint32_t rate) {
    return one_decimal(double(frames) * 1000.0 / double(rate == 0 ? 1 : rate));
}

// Whole percent of a fraction, never negative.
std::uint64_t percent_floor(double fraction) {
    const double p = std::floor(fraction * 100.0);
    return p > 0 ? static_cast<std::uint64_t>(std::min(p, 1e15)) : 0;
}

std::string whole(double value) { return fmt::format("{:.0f}", value); }

}  // namespace

std::string bar_handle_hover(std::uint8_t item) {
    if (item == 20) return std::string(tr("Pin the bars: controls stop moving"));
    const BarItemInfo& info = bar_item_info(item);
    return tr_format("{}\nDrag along the bar, onto the other bar or off it to put away",
                     info.translated ? tr(info.label) : info.label);
}

std::string_view bar_grip_hover(bool floating) {
    return tr(floating ? "Drag the bar; drop it at the window's top edge to dock it"
                       : "Drag the bar off the top to float it over the window");
}

std::string bar_item_hover(std::uint8_t item) {
    std::string_view text;
    switch (item) {
        case 0: text = "Start screen: recent and new projects"; break;
        case 2: text = "New project… · Ctrl+N"; break;
        case 3: text = "Open project · Ctrl+O"; break;
        case 4: text = "Save · Ctrl+S"; break;
        case 5: text = "Save as · Ctrl+Shift+S"; break;
        case 6: text = "Export for Cubase (DAWproject) · Ctrl+E"; break;
        case 7: text = "Export the mix or the video: WAV, FLAC, MP3, M4A, MP4 · Ctrl+Alt+E"; break;
        case 8: text = "Ctrl+I · WAV / FLAC / MP3 / OGG / MID, several at once"; break;
        case 9: text = "Add an empty audio track"; break;
        case 10: text = "Undo · Ctrl+Z"; break;
        case 11: text = "Redo · Ctrl+Y"; break;
        case 14: text = "Plugin browser"; break;
        case 15: text = "Settings · Ctrl+,"; break;
        case 16: text = "Versions of the project and its files"; break;
        case 17: text = "Show / hide the inspector · Alt+I\nRight click: which sections show, and their order"; break;
        case 18: text = "Mixer tab · F3 (drag the tab out for its own window)"; break;
        case 20:
            text = "Unpin the bars: then drag any control along a bar, onto the other bar or off it to put away; drag "
                   "the top bar by its grip to float it. Right-click a bar for more";
            break;
        case 23: text = "Split the selected clips into stems (vocals and the rest…) on new tracks"; break;
        case 24: text = "Video window · F8 · right-click: video track, export"; break;
        case 30: text = "A four-bar MIDI clip on the selected track at the cursor"; break;
        case 31: text = "The selected clip's position, volume and transposition"; break;
        case 32: text = "Snap to the grid; hold Ctrl for free movement · Alt+drag copies clips and notes"; break;
        case 33: text = "Zoom to individual samples"; break;
        case 35: text = "Metronome · C"; break;
        case 37: text = "Return to start · Home"; break;
        case 38: text = "Stop and return to start"; break;
        case 39: text = "Play / Pause · Ctrl+Space"; break;
        case 41: text = "Loop the full arrangement"; break;
        case 42: text = "Auto-scroll: the view follows the playhead and Pitch Tune's arrow keys · F"; break;
        default: return {};
    }
    return std::string(tr(text));
}

std::string project_title_hover(std::string_view name, bool unsaved) {
    const std::string line = unsaved ? tr_format("{} · unsaved changes (Ctrl+S)", name) : std::string(name);
    return line + "\nPlovatek Sonavel v0.1";
}

std::string fullscreen_hover(bool fullscreen) {
    return std::string(tr(fullscreen ? "Leave full screen · F11" : "Full screen: no window frame or taskbar · F11"));
}

std::string phone_hover(std::optional<std::size_t> connected) {
    if (!connected)
        return std::string(tr("Phone remote: play and mix from a phone on the same Wi-Fi. Click to switch on and show the QR code"));
    return tr_format("Phone remote is on ({} connected). Click to switch it off, right-click for the QR code", *connected);
}

std::string edit_tool_hover(std::uint8_t tool) {
    static constexpr std::array<std::string_view, kEditToolCount> kTexts{
        "Object selection · 1 (again: time stretch)",
        "Time stretch: drag a clip's edge to stretch or squeeze it in time · 1 again or 2",
        "Scissors: click a clip to split it · 3",
        "Mute: click a clip to mute or unmute it · 7",
        "Color: click a clip to paint it · 8",
    };
    return std::string(tr(kTexts[std::min<std::size_t>(tool, kEditToolCount - 1)]));
}

std::string reference_hover(std::string_view name, std::optional<double> gain_db, double measured_sec) {
    const std::string level = gain_db ? tr_format("matched to the mix: {} dB over the last {} s heard", one_decimal(*gain_db),
                                                  whole(measured_sec))
                                      : std::string(tr("its level is matched once the mix plays"));
    return tr_format("Hear the reference «{}» instead of the mix, past the master, without stopping · Alt+R\n{}", name, level);
}

StatusPill status_pill(const EngineReading& r) {
    if (r.import_files > 0)
        return {tr_format("Importing {} / {}", std::min(r.import_done, r.import_files), r.import_files), kSlotWarn};
    if (!r.idle) return {std::string(tr("Preparing…")), kSlotWarn};
    if (r.open && r.playing) return {std::string(tr("Playing")), kSlotAccent, false, true};
    if (r.open) return {std::string(tr("Ready")), kSlotAccent, true};
    return {std::string(tr("Audio idle")), kSlotTextWeak};
}

EngineStatus engine_status(const EngineReading& r) {
    EngineStatus s;
    s.buffer_line = r.open ? tr_format("{} frames · {} ms", r.buffer_frames, buffer_ms(r.buffer_frames, r.sample_rate))
                           : std::string(tr("Audio device idle"));
    if (r.task) {
        const std::string_view t = *r.task;
        const std::uint64_t p = percent_floor(r.task_fraction);
        const std::string_view word = t.starts_with("separate")       ? "SEPARATING {}%"
                                      : t.starts_with("video export") ? "EXPORTING VIDEO {}%"
                                      : t.starts_with("video")        ? "CONVERTING VIDEO {}%"
                                                                      : "RENDERING {}%";
        s.word = tr_format(word, p);
        s.slot = kSlotAccent;
        s.cancel_row = tr_format("{} · Cancel", t);
        return s;
    }
    if (r.import_files > 0) s.word = tr_format("IMPORTING {}/{}", std::min(r.import_done, r.import_files), r.import_files);
    else if (!r.idle) s.word = std::string(tr("PREPARING…"));
    else if (r.open && r.counting_in) s.word = std::string(tr("COUNT-IN"));
    else if (r.open && r.playing) s.word = std::string(tr("PLAYING"));
    else s.word = std::string(tr("READY"));
    s.slot = r.open && r.playing ? kSlotAccent : kSlotTextSecondary;
    return s;
}

void OverloadMemory::observe(std::uint64_t overloads, double now) {
    if (overloads < count) {
        count = overloads;
    } else if (overloads > count) {
        count = overloads;
        seen = true;
        last = now;
    }
}

std::string performance_value(const std::optional<LoadReading>& reading) {
    if (!reading) return "\u2014";
    return whole(double(reading->load) * 100.0) + "%";
}

std::string performance_hover(const std::optional<LoadReading>& reading, float frame_ms) {
    if (!reading) return tr_format("Audio: the load shows once playback opens.\nWindow: {} ms per frame", one_decimal(frame_ms));
    const LoadReading& r = *reading;
    return tr_format(
        "Audio: rendering takes {}% of the time its sound lasts, at most {}% lately; past 100% the sound breaks up.\n"
        "Buffer {} frames ({} ms) · overloads since playback opened: {}\nWindow: {} ms per frame",
        whole(double(r.load) * 100.0), whole(double(r.load_peak) * 100.0), r.buffer_frames,
        buffer_ms(r.buffer_frames, r.sample_rate), r.overloads, one_decimal(frame_ms));
}

float window_load_fraction(float frame_ms) {
    if (!(frame_ms > 0.0f)) return 0.0f;
    return std::min(frame_ms / 33.333332f, 1.0f);
}

std::string frame_time_text(float frame_ms) { return tr_format("{} ms", whole(frame_ms)); }

}  // namespace daw::shell
