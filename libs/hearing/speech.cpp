#include "hearing/speech.hpp"

#include "core/white_space.hpp"
#include "gui/status.hpp"
#include "gui/text.hpp"
#include "gui/worker.hpp"

namespace daw::hearing {

void AnnouncementQueue::announce(std::string_view text) {
    if (core::trim_white_space(text).empty()) return;
    std::string copy(text);
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    try {
        texts_.push_back(std::move(copy));
    } catch (...) {
        // A failed append may leave the list in any state the vector guarantees; keep it, as a
        // poisoned lock would, and stop taking texts.
        poisoned_ = true;
        return;
    }
    if (window_) window_->request_repaint();
}

void AnnouncementQueue::take_into(std::vector<std::string>& out, const std::shared_ptr<gui::RepaintSink>& window) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    if (!window_ && window) window_ = window;
    for (std::string& text : texts_) out.push_back(std::move(text));
    texts_.clear();
}

void AnnouncementQueue::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

AnnouncementQueue& announcement_queue() {
    static AnnouncementQueue queue;
    return queue;
}

void announce(std::string_view text) { announcement_queue().announce(text); }

void say_now(SpeechState& speech, std::string text) { speech.pending.push_back(std::move(text)); }

void say_after_command(SpeechState& speech, std::uint64_t command_number, std::string text) {
    speech.waiting.emplace_back(command_number, std::move(text));
}

TransportObservation observation_of(const gui::GuiUpdate& update) {
    TransportObservation out;
    out.playing = update.playback && update.playback->playing;
    out.recording = update.midi_recording_armed || update.audio_recorder_open;
    out.error = update.status_text;
    out.notice = update.notice_text;
    out.processed_commands = update.finished_commands;
    return out;
}

void observe_transport(SpeechState& speech, const TransportObservation& update,
                       const std::optional<std::string>& window_error) {
    std::vector<std::string> out;
    const std::uint8_t recording = update.recording ? SpeechState::kYes : SpeechState::kNo;
    const std::uint8_t playing = update.playing ? SpeechState::kYes : SpeechState::kNo;
    if (speech.last_recording != SpeechState::kUnset && speech.last_recording != recording)
        out.push_back(gui::tr(update.recording ? "Recording" : "Recording stopped"));
    if (speech.last_playing != SpeechState::kUnset && speech.last_playing != playing) {
        // A recording that starts also starts playback; one word for both.
        if (out.empty()) {
            if (update.playing) out.push_back(gui::tr("Play"));
            else out.push_back(gui::tr(speech.pause_requested ? "Pause" : "Stop"));
        }
        speech.pause_requested = false;
    }
    speech.last_playing = playing;
    speech.last_recording = recording;

    const std::optional<std::string>& error = window_error ? window_error : update.error;
    bool error_spoken = false;
    if (error && (!speech.last_error || *speech.last_error != *error)) {
        out.push_back(gui::tr_format("Error: {}", gui::tr_message(*error)));
        error_spoken = true;
    }
    speech.last_error = error;

    if (update.notice) {
        if (!speech.last_notice || *speech.last_notice != *update.notice) {
            out.push_back(*update.notice);
            speech.last_notice = update.notice;
        }
    } else {
        speech.last_notice.reset();
    }

    // A confirmation released together with a new error would claim a success the error denies.
    std::vector<std::pair<std::uint64_t, std::string>> still_waiting;
    for (auto& [number, text] : speech.waiting) {
        if (number <= update.processed_commands) {
            if (!error_spoken) out.push_back(std::move(text));
        } else {
            still_waiting.emplace_back(number, std::move(text));
        }
    }
    speech.waiting = std::move(still_waiting);
    for (std::string& text : out) speech.pending.push_back(std::move(text));
}

std::uint64_t live_node_id(std::uint64_t serial) {
    // FNV-1a over "speech" and the serial's bytes: stable across runs, distinct per serial.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (char c : std::string_view("speech")) mix(static_cast<unsigned char>(c));
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(serial >> (8 * i)));
    return hash;
}

std::optional<LiveNode> drain_announcements(SpeechState& speech, AnnouncementQueue& queue,
                                            const std::shared_ptr<gui::RepaintSink>& window) {
    std::vector<std::string> taken = std::move(speech.pending);
    speech.pending.clear();
    queue.take_into(taken, window);
    if (!taken.empty()) {
        ++speech.serial;
        std::string joined;
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (i) joined += ". ";
            joined += taken[i];
        }
        speech.live_text = std::move(joined);
    }
    if (speech.live_text.empty()) return std::nullopt;
    return LiveNode{live_node_id(speech.serial), speech.live_text};
}

}  // namespace daw::hearing
