#pragma once
// A paired phone's views beside its session: the plug-in window it watches (found by title,
// opened hidden for it when the user has no such window open, sent as PNG pictures whenever
// they change) and the project's video at the playhead (JPEG pictures from a video player of its
// own). The session's dispatch fills the requests; two threads per session serve them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "remote/messages.hpp"
#include "remote/window_x11.hpp"
#include "remote/wire.hpp"

namespace daw::remote {

class RemoteServer;

// Ends a session's helper threads at once instead of after their next pause.
class SessionStop {
public:
    // Waits up to `period`; false once the session stopped.
    bool wait(std::chrono::milliseconds period);
    void stop();
    bool stopped() const { return stopped_.load(); }

private:
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

// Four slots, each behind its own lock; no operation holds two at once.
class RemoteViewState {
public:
    struct View {
        std::uint64_t insert = 0;
        std::uint32_t width = 1280;
    };
    void set_view(std::optional<View> view);
    std::optional<View> view() const;
    void set_opened(std::optional<std::uint64_t> insert);
    std::optional<std::uint64_t> take_opened();
    std::optional<std::uint64_t> opened() const;
    void set_video(std::optional<std::uint32_t> size);
    std::optional<std::uint32_t> video() const;

private:
    friend std::optional<WindowHandle> find_insert_window(RemoteViewState&, const RemoteServer&, std::uint64_t);
    mutable std::mutex view_mutex_, cache_mutex_, opened_mutex_, video_mutex_;
    std::optional<View> view_;
    std::optional<std::pair<std::uint64_t, WindowHandle>> cache_;
    std::optional<std::uint64_t> opened_;
    std::optional<std::uint32_t> video_;
};

// Writes one whole frame to the phone.
using FrameSink = std::function<RemoteResult<void>(WsOpcode, std::string_view)>;

// The editor window of an insert: the cached one while it stays usable, else the first window
// carrying the insert's title.
std::optional<WindowHandle> find_insert_window(RemoteViewState& state, const RemoteServer& server,
                                               std::uint64_t insert);
// Closes the editor opened for the phone, unless the user has it open as an ordinary window.
void release_phone_editor(RemoteViewState& state, RemoteServer& server);

// What the dispatch does with the phone's "view", "video" and "touch".
void handle_view_request(RemoteViewState& state, RemoteServer& server, const ViewRequest& request);
void handle_touch(RemoteViewState& state, RemoteServer& server, const TouchRequest& touch);

// Thread bodies ("sonavel-remote-view", "sonavel-remote-video").
void remote_view_thread(std::shared_ptr<RemoteServer> server, std::shared_ptr<RemoteViewState> state,
                        FrameSink send, std::shared_ptr<SessionStop> stop);
void remote_video_thread(std::shared_ptr<RemoteServer> server, std::shared_ptr<RemoteViewState> state,
                         FrameSink send, std::shared_ptr<SessionStop> stop);

}  // namespace daw::remote
