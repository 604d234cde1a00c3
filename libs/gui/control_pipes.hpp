#pragma once
// The window's control sockets: its own, "plovatek-sonavel-<pid>", and the shared one, held by one
// window of the user at a time. One connection carries one request frame (at most 1 MiB) and gets
// one status byte (0 success, 1 failure) and one reply frame. A request is a script, which the
// control worker runs, or the cancel request, which sets the cancel flag of the running render
// without going through the worker.
//
// Both sockets live in the user's private socket folder (0700, sockets 0600) and serve only peers
// of the same user. Each client of either socket is served on a thread of its own, so a client
// that sends nothing, or stops reading its reply, holds only its own connection. A client gets
// 10 s to send its request. At most 256 are served at once over both sockets; with that many, a
// new client takes the place of the one that has waited longest without having sent its request.
// A starting window first removes the sockets that killed windows left.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gui/channel.hpp"
#include "gui/worker.hpp"
#include "platform/local_socket.hpp"
#include "script/progress.hpp"

namespace daw::gui {

inline constexpr std::string_view kCancelRequest{"\0cancel-render", 14};
inline constexpr std::size_t kMaxPipeClients = 256;

// The process-wide slot the window fills every frame with its render progress record; the
// cancel request reads it.
void set_render_cancel_slot(std::shared_ptr<script::TaskProgress> progress);
void clear_render_cancel_slot();

struct PipeLimits {
    std::chrono::milliseconds request_time{10'000};  // to receive the whole request
    std::chrono::milliseconds reply_time{60'000};    // to hand over the reply once it is ready
    std::size_t max_clients = kMaxPipeClients;
};

// Serves one connected client: reads the request, answers it, flushes. An error is the socket's.
// `received` is called once the whole request has come.
platform::SocketResult<void> serve_pipe_connection(platform::LocalSocket& socket, Sender<PipeRequest> requests,
                                                   const PipeLimits& limits,
                                                   const std::function<void()>& received = {});

// The two server loops of one window. Threads end when the object is dropped (the window's end).
class ControlPipes {
public:
    // Starts serving `name` (the window's own socket) and, when `shared` is given, keeps trying
    // to hold the shared socket too, every 2 s while another window has it. Fails when the own
    // socket cannot be made.
    static std::expected<std::unique_ptr<ControlPipes>, std::string> start(Sender<PipeRequest> requests,
                                                                           std::string name,
                                                                           std::optional<std::string> shared,
                                                                           PipeLimits limits = {});
    ~ControlPipes();
    ControlPipes(const ControlPipes&) = delete;
    ControlPipes& operator=(const ControlPipes&) = delete;

    // Clients being served now (tests read it).
    std::size_t active_clients() const;
    // The most clients ever served at once.
    std::size_t peak_clients() const;
    bool holds_shared() const { return holds_shared_.load(); }

private:
    ControlPipes() = default;
    void own_loop(platform::LocalListener listener, Sender<PipeRequest> requests);
    void shared_loop(std::string name, Sender<PipeRequest> requests);
    // Serves the listener's clients, each on a thread of its own, until the pipes stop or the
    // listener fails.
    void accept_loop(platform::LocalListener& listener, const Sender<PipeRequest>& requests);
    void client(std::uint64_t id, platform::LocalSocket socket, Sender<PipeRequest> requests);
    // Makes room for one more client: closes the longest-waiting one that has not sent its
    // request yet, or waits for one to end. False when the pipes stop. Called with `mutex_` held.
    bool make_room(std::unique_lock<std::mutex>& lock);

    // A client being served: its socket's descriptor (valid while it is listed) and whether its
    // request is still to come.
    struct Client {
        int fd = -1;
        bool waiting_for_request = true;
        bool closed = false;
    };

    PipeLimits limits_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> holds_shared_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t active_ = 0, peak_ = 0;  // guarded by mutex_
    std::map<std::uint64_t, Client> clients_;  // by arrival; guarded by mutex_
    std::uint64_t next_client_ = 0;
    std::thread own_, shared_;
};

// The window's own control socket name: "plovatek-sonavel-<this process's ID>".
std::string own_control_socket();

}  // namespace daw::gui
