/*
 * Lets tests drive a HearingWindow with no worker running. The sender appends each command to a
 * list and reports success, and tests either inspect the last command or play the worker's part by
 * feeding in an observation that counts the sent commands as processed. The free functions build
 * the key events, tracks, clips, parameters and plugin inserts that such tests start from.
 */
#pragma once
// A window over a small project whose commands are recorded instead of sent to a worker.
#include <memory>
#include <string>
#include <vector>

#include "hearing/window.hpp"
#include "model/project.hpp"
#include "model/track.hpp"

namespace daw::hearing::test {

struct RecordedWindow {
    HearingWindow window;
    // Shared with the sender, which holds its own pointer to the list instead of one to this
    // struct, so recording goes on working if the struct is moved. A copy of the struct would
    // record into the same list.
    std::shared_ptr<std::vector<gui::GuiCommand>> sent = std::make_shared<std::vector<gui::GuiCommand>>();

    explicit RecordedWindow(model::Project project) {
        window.update.snapshot = std::make_shared<const model::Project>(std::move(project));
        window.key_bindings = default_key_bindings();
        window.sender = [sent = sent](gui::GuiCommand command) -> std::optional<std::string> {
            sent->push_back(std::move(command));
            // No text means the command was accepted; a returned string would be an error.
            return std::nullopt;
        };
    }
    const model::Project& project() const { return *window.update.snapshot; }
    void set_project(model::Project project) {
        // The snapshot is const and is replaced as a whole. A reference taken earlier from
        // project() lasts only as long as something still holds the old snapshot.
        window.update.snapshot = std::make_shared<const model::Project>(std::move(project));
    }
    // What the next drain would publish, and forget it.
    std::vector<std::string> said() { return std::exchange(window.speech.pending, {}); }
    // The worker has run everything sent so far: the waiting confirmations are released.
    std::vector<std::string> worker_caught_up() {
        TransportObservation update;
        // Uses the window's own count of sent commands, so confirmations waiting for a number up
        // to that count become due.
        update.processed_commands = window.sent_commands;
        observe_transport(window.speech, update, {});
        return said();
    }
    template <class T>
    const T* last_sent() const {
        // Null stands both for nothing sent and for a last command of another type. The pointer
        // leads into the list, so it must not be used after another command is sent.
        if (sent->empty()) return nullptr;
        return std::get_if<T>(&sent->back().value);
    }
};

// A pressed key with the given modifiers.
inline InputEvent key(std::uint8_t k, bool ctrl = false, bool shift = false) {
    InputEvent e;
    e.key = k;
    e.pressed = true;
    e.ctrl = ctrl;
    e.shift = shift;
    return e;
}

inline model::Project project_with_tracks(std::vector<std::string> names) {
    model::Project project = model::project_new("Song", 48000, 120.0);
    // Track ids count up from 1 in the order of the names: {"Drums", "Bass"} gives Drums 1 and
    // Bass 2.
    std::uint64_t id = 1;
    for (const std::string& name : names) project.tracks.push_back(model::track_new(model::TrackId{id++}, name));
    return project;
}

template <class ClipType>
ClipType clip_at(std::uint64_t id, std::string name, double start, double duration) {
    ClipType clip;
    clip.id = model::ClipId{id};
    clip.name = std::move(name);
    clip.timeline_start_sec = start;
    clip.duration_sec = duration;
    return clip;
}
inline model::Clip audio_clip(std::uint64_t id, std::string name, double start, double duration) {
    return clip_at<model::Clip>(id, std::move(name), start, duration);
}
inline model::MidiClip midi_clip(std::uint64_t id, std::string name, double start, double duration) {
    return clip_at<model::MidiClip>(id, std::move(name), start, duration);
}

inline CachedParameter parameter(std::uint32_t id, std::string name, double value, double min, double max,
                                 bool stepped = false, bool hidden = false, bool read_only = false,
                                 std::optional<std::string> text = {}) {
    CachedParameter p;
    p.id = id;
    p.name = std::move(name);
    p.value = value;
    p.min = min;
    p.max = max;
    p.stepped = stepped;
    p.hidden = hidden;
    p.read_only = read_only;
    p.text = std::move(text);
    return p;
}

inline model::PluginInsert plugin_insert(std::uint64_t id, std::string name, bool bypass = false) {
    model::PluginInsert insert;
    insert.id = model::InsertId{id};
    insert.plugin.name = std::move(name);
    // Derived from the insert's id, so insert 7 gets "test.7" and different inserts never share a
    // plugin id.
    insert.plugin.id = "test." + std::to_string(id);
    insert.bypass = bypass;
    return insert;
}

}  // namespace daw::hearing::test
