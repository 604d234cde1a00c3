#include "gui/worker.hpp"

#include <atomic>
#include <exception>
#include <system_error>

#include "tools/midi_mapping.hpp"
#include "core/thread_name.hpp"
#include "gui/handler.hpp"
#include "gui/publish.hpp"
#include "gui/text.hpp"
#include "gui/window_runner.hpp"
#include "script/session_playback.hpp"

namespace daw::gui {

namespace {

std::atomic<WorkerPassHook> g_pass_hook{nullptr};

struct WorkerState {
    GuiBackend backend;
    Sender<GuiUpdate> updates;
    Receiver<GuiCommand> commands;
    Receiver<PipeRequest> requests;
    std::shared_ptr<RepaintSink> repaint;
    std::shared_ptr<WorkerEnd> end;
    std::shared_ptr<Doorbell> bell;  // rung by the command and the request channel
    // The session's progress record that wakes the window when a long operation starts (a new
    // session brings a new record).
    std::weak_ptr<script::TaskProgress> hooked_progress;
    // The last record the window took in; a record it would draw alike is not sent, so an idle
    // window sleeps.
    std::optional<GuiUpdate> sent;
};

// A long operation keeps the worker from its cycle, which would otherwise wake the window: the
// operation's start wakes it instead, and the window's progress view then repaints itself.
void hook_progress_start(WorkerState& w, const std::shared_ptr<script::TaskProgress>& progress) {
    if (!progress || w.hooked_progress.lock() == progress || !w.repaint) return;
    script::set_progress_start_hook(*progress, [repaint = std::weak_ptr<RepaintSink>(w.repaint)] {
        if (auto sink = repaint.lock()) sink->request_repaint();
    });
    w.hooked_progress = progress;
}

std::optional<std::uint64_t> session_revision(GuiBackend& backend) {
    auto guard = backend.session.lock();
    if (!guard) return std::nullopt;
    return (*guard)->controller.revision();
}

// False once the window has closed its command channel and the worker should end.
bool run_cycle(WorkerState& w) {
    poll_session(w.backend);
    watch_project_file(w.backend);
    auto update = build_gui_update(w.backend);
    if (!update) throw std::runtime_error(update.error());
    if (WorkerPassHook hook = g_pass_hook.load()) hook(w.backend, *update);
    hook_progress_start(w, update->progress);
    if (!w.sent || !same_for_window(*w.sent, *update)) {
        // A record the full channel refused is offered again next cycle.
        GuiUpdate kept = *update;
        if (!w.updates.try_send(*update)) w.sent = std::move(kept);
        if (w.repaint) w.repaint->request_repaint();
    }

    // A script request ends the wait as a command does: a client on a control socket waits for
    // nothing but the worker's current step. (A closed request channel is no reason to wake.)
    w.bell->wait_until(std::chrono::steady_clock::now() + kCommandWait,
                       [&] { return w.commands.ready() || w.requests.pending(); });
    std::optional<GuiCommand> command = w.commands.try_recv();
    if (!command && w.commands.ready()) return false;  // closed and empty
    if (command) {
        const bool counted = counts_as_finished(command->index()), quiet = fails_quietly(command->index());
        if (auto text = run_control_command(w.backend, std::move(*command))) set_status_text(w.backend, std::move(*text), quiet);
        if (counted) ++w.backend.finished_commands;
    }
    notice_session_warnings(w.backend);
    bool answered = false;
    while (auto request = w.requests.try_recv()) {
        PipeReply reply = answer_pipe_request(w.backend, request->script);
        (void)request->reply.try_send(std::move(reply));
        answered = true;
    }
    // A client that reads the window after its request (its tree, its picture) finds a frame
    // drawn after the request, even one that changed nothing.
    if (answered && w.repaint) w.repaint->request_repaint();
    return true;
}

void close_session_playback(GuiBackend& backend) {
    auto guard = backend.session.lock();
    if (!guard) throw std::runtime_error(std::string("control session: ") + kPoisonedLockText);
    script::close_playback(**guard);
}

void control_worker_main(WorkerState w) {
    core::set_current_thread_name("sonavel-control");
    std::optional<std::string> failure;
    try {
        while (run_cycle(w)) {
        }
        close_session_playback(w.backend);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the control worker failed";
    }
    // The channels close as their ends go; the window sees the closed status channel.
    w.updates.reset();
    w.commands.reset();
    w.requests.reset();
    std::lock_guard lock(w.end->mutex);
    w.end->ended = true;
    w.end->failure = std::move(failure);
}

}  // namespace

void set_worker_pass_hook(WorkerPassHook hook) { g_pass_hook.store(hook); }

ControlHandle::~ControlHandle() {
    commands.reset();
    if (worker.joinable()) worker.join();
}

std::expected<ControlHandle, std::string> control_worker_spawn(GuiBackend backend,
                                                               std::shared_ptr<RepaintSink> repaint) {
    auto bell = std::make_shared<Doorbell>();
    auto [update_tx, update_rx] = make_channel<GuiUpdate>(kUpdateCapacity);
    auto [request_tx, request_rx] = make_channel<PipeRequest>(kRequestCapacity, bell);
    auto [command_tx, command_rx] = make_channel<GuiCommand>(kCommandCapacity, bell);
    ControlHandle handle;
    handle.updates = std::move(update_rx);
    handle.requests = std::move(request_tx);
    handle.commands = std::move(command_tx);
    WorkerState state{std::move(backend), std::move(update_tx), std::move(command_rx), std::move(request_rx),
                      std::move(repaint), handle.end, bell, {}, {}};
    try {
        handle.worker = std::thread(control_worker_main, std::move(state));
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("create GUI control worker: ") + e.what());
    }
    return handle;
}

std::optional<std::string> run_control_command(GuiBackend& backend, GuiCommand command) {
    const std::optional<std::uint64_t> revision = session_revision(backend);
    if (!revision) return std::string(kPoisonedLockText);
    std::optional<std::string> text = handle_control_command(backend, std::move(command));
    if (auto published = publish_snapshot(backend, *revision)) return published;
    return text;
}

void poll_session(GuiBackend& backend) {
    std::uint64_t before = 0;
    bool moved = false;
    std::optional<std::string> failure;
    {
        auto guard = backend.session.lock();
        if (!guard) return;
        before = (*guard)->controller.revision();
        if (backend.services->poll_midi) {
            if (auto polled = backend.services->poll_midi(**guard); !polled) failure = polled.error().message();
        } else if (auto polled = tools::poll_midi_op(**guard); !polled) {
            failure = polled.error().message();
        }
        moved = (*guard)->controller.revision() != before;
    }
    if (moved) {
        if (auto text = publish_snapshot(backend, before)) set_status_text(backend, std::move(*text));
    }
    if (failure) set_status_text(backend, std::move(*failure));
}

void watch_project_file(GuiBackend& backend) {
    const auto now = backend.clock->now();
    if (backend.file_polled_at && now - *backend.file_polled_at < std::chrono::seconds(1)) return;
    backend.file_polled_at = now;
    if (!backend.project_path) return;
    const std::optional<FileStamp> stamp = read_file_stamp(*backend.project_path);
    if (!stamp) return;
    if (!backend.file_stamp) {
        backend.file_stamp = stamp;
        return;
    }
    if (stamp == backend.file_stamp || stamp == backend.pending_outside_change ||
        stamp == backend.dismissed_outside_change)
        return;
    bool playing = false, edited = false;
    {
        auto guard = backend.session.lock();
        if (!guard) return;
        if ((*guard)->playback) {
            auto state = script::playback_status(**guard);
            playing = state && state->playing;
        }
        edited = project_differs_from_saved(backend, **guard);
    }
    if (edited || backend.plugins_dirty) {
        backend.pending_outside_change = stamp;
        return;
    }
    if (!playing) reload_project_file(backend, *backend.project_path);
}

void reload_project_file(GuiBackend& backend, const fs::path& path) {
    const double position = backend.last_position;
    if (auto text = run_control_command(backend, cmd::OpenProject{path})) {
        set_status_text(backend, std::move(*text));
        return;
    }
    backend.last_position = position;
    backend.notice_text = tr("The project file changed outside the window and was read again.");
}

PipeReply answer_pipe_request(GuiBackend& backend, const std::string& script) {
    const std::optional<std::uint64_t> revision = session_revision(backend);
    if (!revision) return PipeReply{false, "control session unavailable"};
    WindowRequestResult result = run_window_request(backend, script);
    if (auto text = publish_snapshot(backend, *revision)) set_status_text(backend, std::move(*text));
    std::string joined;
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        if (i) joined += '\n';
        joined += result.lines[i];
    }
    return PipeReply{!result.error.has_value(), std::move(joined)};
}

}  // namespace daw::gui
