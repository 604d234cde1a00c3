#pragma once
// The control worker behind a window: one thread, "sonavel-control", that owns the window's
// backend and is the only place window commands change the session. The window and the worker
// meet through three bounded channels: commands in (64), script requests in (8), status records
// out (2). The window never waits for the worker.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gui/backend.hpp"
#include "gui/channel.hpp"
#include "gui/gui_command.hpp"
#include "gui/status.hpp"

namespace daw::gui {

inline constexpr std::size_t kCommandCapacity = 64;
inline constexpr std::size_t kRequestCapacity = 8;
inline constexpr std::size_t kUpdateCapacity = 2;
inline constexpr auto kCommandWait = std::chrono::milliseconds(33);

// How the worker asks the window to draw again; the window's toolkit implements it. Called from
// the worker thread.
class RepaintSink {
public:
    virtual ~RepaintSink() = default;
    virtual void request_repaint() noexcept = 0;
};

struct PipeReply {
    bool ok = false;
    std::string text;
};
struct PipeRequest {
    Sender<PipeReply> reply;  // capacity 1
    std::string script;
};

// How the worker ended: nothing while it runs or after a normal end; the failure's text when an
// error it could not turn into a status text stopped it. Only the worker stops: the window then
// finds its channels closed and shows its closed-channel notice, with its unsaved work intact.
struct WorkerEnd {
    std::mutex mutex;
    bool ended = false;
    std::optional<std::string> failure;
};

// The window's ends of the channels and the worker thread. Dropping it closes the command channel
// and waits for the worker, which closes playback and ends.
struct ControlHandle {
    ControlHandle() = default;
    ControlHandle(ControlHandle&&) = default;
    ControlHandle& operator=(ControlHandle&&) = default;
    ~ControlHandle();

    Receiver<GuiUpdate> updates;
    Sender<PipeRequest> requests;
    Sender<GuiCommand> commands;
    std::thread worker;
    std::shared_ptr<WorkerEnd> end = std::make_shared<WorkerEnd>();
};

// Called on the worker thread with every status record it builds, before the record goes to the
// window; the phone remote publishes its messages from it and takes the session's live MIDI input
// from the backend. Null removes the hook.
using WorkerPassHook = void (*)(GuiBackend&, const GuiUpdate&);
void set_worker_pass_hook(WorkerPassHook hook);

// Starts the worker on the backend. Fails with "create GUI control worker: {reason}" when the
// system cannot start the thread.
std::expected<ControlHandle, std::string> control_worker_spawn(GuiBackend backend,
                                                               std::shared_ptr<RepaintSink> repaint);

// One command run and published: the text that replaces the status line, or none.
std::optional<std::string> run_control_command(GuiBackend& backend, GuiCommand command);
// One poll of the session (MIDI-mapped values and learns); publishes when the revision moved.
void poll_session(GuiBackend& backend);
// One check of the project file for outside changes, at most once a second.
void watch_project_file(GuiBackend& backend);
// A script request from a control pipe, run on the window's session.
PipeReply answer_pipe_request(GuiBackend& backend, const std::string& script);
// Reads the project file in again through the open command.
void reload_project_file(GuiBackend& backend, const fs::path& path);

}  // namespace daw::gui
