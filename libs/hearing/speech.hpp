#pragma once
// What the window says to screen readers. Texts reach the window's speech state either on the
// window thread (say_now, say_after_command, the transport watcher) or from any thread through the
// process-wide announcement queue (announce, used by the script function `say`). Once a frame the
// drain joins everything that arrived into one sentence, which the window publishes as a live
// status node of its accessibility tree; a new sentence gets a node of its own so that a screen
// reader notices it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daw::gui {
class RepaintSink;
struct GuiUpdate;
}  // namespace daw::gui

namespace daw::hearing {

// Filled by any thread, emptied by the window's drain. The first drain leaves the window's repaint
// handle here so that later announcements wake the window.
class AnnouncementQueue {
public:
    // Queues the text unless it is only white space; wakes the window once it is known.
    void announce(std::string_view text);
    // Moves the queued texts to the end of `out`; remembers `window` the first time.
    void take_into(std::vector<std::string>& out, const std::shared_ptr<gui::RepaintSink>& window);
    // A queue whose lock was left half-changed by a failure drops what is announced and keeps what
    // it holds; only tests set this directly.
    void poison();

private:
    std::mutex mutex_;
    bool poisoned_ = false;                     // guarded by mutex_
    std::vector<std::string> texts_;            // guarded by mutex_
    std::shared_ptr<gui::RepaintSink> window_;  // guarded by mutex_; set once, never cleared
};

// The process's queue.
AnnouncementQueue& announcement_queue();
// announce on the process's queue: safe from any thread.
void announce(std::string_view text);

// The window's spoken-text state; touched by the window thread only.
struct SpeechState {
    enum Tri : std::uint8_t { kNo = 0, kYes = 1, kUnset = 2 };
    std::string live_text;
    std::vector<std::string> pending;
    std::vector<std::pair<std::uint64_t, std::string>> waiting;
    std::optional<std::string> last_error;
    std::optional<std::string> last_notice;
    std::uint64_t serial = 0;
    bool pause_requested = false;
    std::uint8_t last_playing = kUnset;
    std::uint8_t last_recording = kUnset;
};

void say_now(SpeechState& speech, std::string text);
// Spoken once the control worker has processed `command_number` window commands.
void say_after_command(SpeechState& speech, std::uint64_t command_number, std::string text);

// What the watcher reads of one status record.
struct TransportObservation {
    bool playing = false;
    bool recording = false;
    std::optional<std::string> error;
    std::optional<std::string> notice;
    std::uint64_t processed_commands = 0;
};
TransportObservation observation_of(const gui::GuiUpdate& update);

// Turns transport, error and notice changes into words and releases the waiting texts whose
// command has been processed. `window_error` (the window's own status error) outranks the
// record's error text.
void observe_transport(SpeechState& speech, const TransportObservation& update,
                       const std::optional<std::string>& window_error);

// The node that carries the current sentence: a status node with assertive live setting.
struct LiveNode {
    std::uint64_t id = 0;
    std::string text;
    bool operator==(const LiveNode&) const = default;
};
// The identity of the sentence with this serial: a new one for each new sentence.
std::uint64_t live_node_id(std::uint64_t serial);

// Publishes what arrived since the last drain (the window's own texts first, then the queue's);
// returns the node to declare in this frame's accessibility tree, none when nothing is said.
std::optional<LiveNode> drain_announcements(SpeechState& speech, AnnouncementQueue& queue,
                                            const std::shared_ptr<gui::RepaintSink>& window);

}  // namespace daw::hearing
