#include "gui/control_pipes.hpp"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include "core/thread_name.hpp"
#include "core/utf8.hpp"

namespace daw::gui {

namespace {

using namespace std::chrono_literals;
namespace platform = daw::platform;

std::mutex g_slot_mutex;
std::shared_ptr<script::TaskProgress> g_slot;  // guarded by g_slot_mutex

// How often the accept loops look whether they should end.
constexpr auto kAcceptSlice = 100ms;
constexpr auto kSharedRetry = 2s;
// What a client may still send after its request before the connection is closed anyway.
constexpr std::size_t kDrainLimit = 1 << 20;

PipeReply answer_cancel() {
    std::shared_ptr<script::TaskProgress> progress;
    {
        std::lock_guard lock(g_slot_mutex);
        progress = g_slot;
    }
    if (!progress || !script::read_progress(*progress)) return {true, "no render is running"};
    script::request_cancel(*progress);
    return {true, "cancelled"};
}

PipeReply answer_script(std::string script, Sender<PipeRequest>& requests) {
    auto [reply_tx, reply_rx] = make_channel<PipeReply>(1);
    if (!requests.send(PipeRequest{std::move(reply_tx), std::move(script)})) return {false, "Sonavel is closing"};
    if (auto reply = reply_rx.recv()) return std::move(*reply);
    return {false, "Sonavel is closing"};
}

// After the reply: no more writes, then what the client still sends is read away (bounded), so
// closing never resets a connection whose reply the client has not read yet.
void flush(platform::LocalSocket& socket, platform::Deadline deadline) {
    socket.shutdown_write();
    std::size_t drained = 0;
    while (drained < kDrainLimit) {
        auto byte = socket.read_byte(deadline);
        if (!byte) return;
        ++drained;
    }
}

}  // namespace

void set_render_cancel_slot(std::shared_ptr<script::TaskProgress> progress) {
    std::lock_guard lock(g_slot_mutex);
    if (g_slot != progress) g_slot = std::move(progress);
}

void clear_render_cancel_slot() {
    std::lock_guard lock(g_slot_mutex);
    g_slot.reset();
}

std::string own_control_socket() { return platform::window_control_socket(static_cast<std::uint32_t>(::getpid())); }

platform::SocketResult<void> serve_pipe_connection(platform::LocalSocket& socket, Sender<PipeRequest> requests,
                                                   const PipeLimits& limits, const std::function<void()>& received) {
    auto request =
        platform::read_frame(socket, platform::kMaxControlRequestBytes, platform::deadline_after(limits.request_time));
    if (!request) return std::unexpected(request.error());
    if (received) received();
    PipeReply reply;
    if (!core::is_valid_utf8(*request)) reply = {false, "the script is not UTF-8"};
    else if (*request == kCancelRequest) reply = answer_cancel();
    else reply = answer_script(std::move(*request), requests);
    requests.reset();

    const platform::Deadline deadline = platform::deadline_after(limits.reply_time);
    const char status = reply.ok ? 0 : 1;
    if (auto w = socket.write_all(std::string_view(&status, 1), deadline); !w) return w;
    if (reply.text.size() > platform::kMaxFrameBytes) {
        socket.close();
        return std::unexpected(platform::SocketError{platform::SocketError::Kind::TooLarge, 0, "frame too large"});
    }
    if (auto w = platform::write_frame(socket, reply.text, deadline); !w) return w;
    flush(socket, deadline);
    return {};
}

std::expected<std::unique_ptr<ControlPipes>, std::string> ControlPipes::start(Sender<PipeRequest> requests,
                                                                              std::string name,
                                                                              std::optional<std::string> shared,
                                                                              PipeLimits limits) {
    // Windows that were killed left their sockets; they would be listed and tried for ever.
    (void)platform::remove_stale_window_sockets();
    auto listener = platform::LocalListener::listen(name);
    if (!listener) return std::unexpected(listener.error().message());
    std::unique_ptr<ControlPipes> pipes(new ControlPipes());
    pipes->limits_ = limits;
    ControlPipes* self = pipes.get();
    pipes->own_ = std::thread([self, l = std::move(*listener), requests]() mutable {
        self->own_loop(std::move(l), std::move(requests));
    });
    if (shared) {
        pipes->shared_ = std::thread([self, name = std::move(*shared), requests = std::move(requests)]() mutable {
            self->shared_loop(std::move(name), std::move(requests));
        });
    }
    return pipes;
}

ControlPipes::~ControlPipes() {
    stop_ = true;
    changed_.notify_all();
    if (own_.joinable()) own_.join();
    if (shared_.joinable()) shared_.join();
    // Client threads end on their own limits or when the worker answers; a script still running
    // when the window closes is answered "Sonavel is closing" once the worker's channel closes.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return active_ == 0; });
}

std::size_t ControlPipes::active_clients() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::size_t ControlPipes::peak_clients() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void ControlPipes::own_loop(platform::LocalListener listener, Sender<PipeRequest> requests) {
    core::set_current_thread_name("sonavel-control-pipe");
    // When the listener fails the window goes on without its socket.
    accept_loop(listener, requests);
}

void ControlPipes::accept_loop(platform::LocalListener& listener, const Sender<PipeRequest>& requests) {
    while (!stop_) {
        auto socket = listener.accept(platform::deadline_after(kAcceptSlice));
        if (!socket) return;
        if (!*socket) continue;
        std::unique_lock lock(mutex_);
        if (!make_room(lock)) return;
        const std::uint64_t id = next_client_++;
        clients_[id] = Client{(*socket)->fd(), true, false};
        peak_ = std::max(peak_, ++active_);
        try {
            std::thread([this, id, s = std::move(**socket), requests]() mutable { client(id, std::move(s), requests); })
                .detach();
        } catch (const std::system_error&) {
            clients_.erase(id);  // no thread: the connection is dropped
            --active_;
        }
    }
}

bool ControlPipes::make_room(std::unique_lock<std::mutex>& lock) {
    while (!stop_ && active_ >= limits_.max_clients) {
        // The map is in order of arrival, so the first silent one has waited longest.
        const auto silent = std::find_if(clients_.begin(), clients_.end(), [](const auto& entry) {
            return entry.second.waiting_for_request && !entry.second.closed;
        });
        if (silent != clients_.end()) {
            // Its thread sees the end of the stream at once and ends.
            ::shutdown(silent->second.fd, SHUT_RDWR);
            silent->second.closed = true;
        }
        changed_.wait_for(lock, kAcceptSlice);  // the stop is no notice under the lock
    }
    return !stop_;
}

void ControlPipes::client(std::uint64_t id, platform::LocalSocket socket, Sender<PipeRequest> requests) {
    core::set_current_thread_name("sonavel-control-client");
    (void)serve_pipe_connection(socket, std::move(requests), limits_, [&] {
        std::lock_guard lock(mutex_);
        clients_[id].waiting_for_request = false;
    });
    std::lock_guard lock(mutex_);
    // Listed no more before it closes, so no one shuts down a descriptor that was reused.
    clients_.erase(id);
    socket.close();
    --active_;
    changed_.notify_all();
}

void ControlPipes::shared_loop(std::string name, Sender<PipeRequest> requests) {
    core::set_current_thread_name("sonavel-shared-pipe");
    while (!stop_) {
        auto listener = platform::LocalListener::listen(name);
        if (!listener) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kSharedRetry, [&] { return stop_.load(); });
            continue;
        }
        holds_shared_ = true;
        accept_loop(*listener, requests);  // a failed listener is made again
        holds_shared_ = false;
    }
}

}  // namespace daw::gui
