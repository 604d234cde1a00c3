#include "remote/view.hpp"

#include <fmt/format.h>

#include "core/thread_name.hpp"
#include "remote/server.hpp"
#include "video/picture.hpp"
#include "video/player.hpp"
#include "video/proxy.hpp"

namespace daw::remote {

using Clock = std::chrono::steady_clock;

bool SessionStop::wait(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, period, [&] { return stopped_.load(); });
    return !stopped_.load();
}

void SessionStop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
}

void RemoteViewState::set_view(std::optional<View> view) {
    std::lock_guard lock(view_mutex_);
    view_ = view;
}
std::optional<RemoteViewState::View> RemoteViewState::view() const {
    std::lock_guard lock(view_mutex_);
    return view_;
}
void RemoteViewState::set_opened(std::optional<std::uint64_t> insert) {
    std::lock_guard lock(opened_mutex_);
    opened_ = insert;
}
std::optional<std::uint64_t> RemoteViewState::take_opened() {
    std::lock_guard lock(opened_mutex_);
    return std::exchange(opened_, std::nullopt);
}
std::optional<std::uint64_t> RemoteViewState::opened() const {
    std::lock_guard lock(opened_mutex_);
    return opened_;
}
void RemoteViewState::set_video(std::optional<std::uint32_t> size) {
    std::lock_guard lock(video_mutex_);
    video_ = size;
}
std::optional<std::uint32_t> RemoteViewState::video() const {
    std::lock_guard lock(video_mutex_);
    return video_;
}

std::optional<WindowHandle> find_insert_window(RemoteViewState& state, const RemoteServer& server,
                                               std::uint64_t insert) {
    std::lock_guard lock(state.cache_mutex_);
    if (state.cache_ && state.cache_->first == insert && window_usable(state.cache_->second)) return state.cache_->second;
    const std::optional<std::string> title = server.window_title(insert);
    if (!title) return std::nullopt;
    const std::optional<WindowHandle> found = find_window_titled(*title);
    if (found) state.cache_ = std::pair{insert, *found};
    return found;
}

void release_phone_editor(RemoteViewState& state, RemoteServer& server) {
    const std::optional<std::uint64_t> opened = state.take_opened();
    if (!opened) return;
    const std::optional<WindowHandle> window = find_insert_window(state, server, *opened);
    if (window && !window_released(*window)) return;  // the user has it open on the computer
    (void)server.apply(act::CloseForPhone{*opened});
}

void handle_view_request(RemoteViewState& state, RemoteServer& server, const ViewRequest& request) {
    std::optional<RemoteViewState::View> view;
    if (request.insert) view = RemoteViewState::View{*request.insert, request.width};
    state.set_view(view);
    const std::optional<std::uint64_t> opened = state.opened();
    if (opened && (!view || *opened != view->insert)) release_phone_editor(state, server);
    if (view && (!opened || *opened != view->insert) && !find_insert_window(state, server, view->insert)) {
        (void)server.apply(act::OpenForPhone{view->insert});
        state.set_opened(view->insert);
    }
}

void handle_touch(RemoteViewState& state, RemoteServer& server, const TouchRequest& touch) {
    const std::optional<WindowHandle> window = find_insert_window(state, server, touch.insert);
    if (!window) return;
    const int steps = touch.kind == TouchRequest::Kind::Wheel ? touch.wheel_steps : 0;
    if (touch.real_mouse) inject_touch_input(*window, touch.x, touch.y, touch.kind, steps);
    else post_touch_messages(*window, touch.x, touch.y, touch.kind, steps);
}

void remote_view_thread(std::shared_ptr<RemoteServer> server, std::shared_ptr<RemoteViewState> state,
                        FrameSink send, std::shared_ptr<SessionStop> stop) {
    core::set_current_thread_name("sonavel-remote-view");
    bool sent_any = false;  // and then the insert and fingerprint of the last picture sent
    std::uint64_t sent_insert = 0, sent_fingerprint = 0;
    std::optional<std::pair<std::uint64_t, Clock::time_point>> missing_since;
    while (server->running() && stop->wait(std::chrono::milliseconds(150))) {
        const std::optional<RemoteViewState::View> view = state->view();
        if (!view) {
            sent_any = false;  // a view started again sends its picture even if unchanged
            continue;
        }
        const std::optional<WindowHandle> window = find_insert_window(*state, *server, view->insert);
        if (!window) {
            const auto now = Clock::now();
            if (!missing_since || missing_since->first != view->insert) {
                missing_since = std::pair{view->insert, now};
            } else if (now - missing_since->second > std::chrono::seconds(3)) {
                (void)send(WsOpcode::Text, fmt::format(R"({{"insert":{},"missing":true,"t":"view"}})", view->insert));
                missing_since->second = now;
            }
            continue;
        }
        missing_since.reset();
        const std::optional<WindowPicture> picture = remote_window_bitmap(*window);
        if (!picture) continue;
        const std::uint64_t fingerprint = picture_fingerprint(*picture, view->width);
        if (sent_any && sent_insert == view->insert && sent_fingerprint == fingerprint) continue;
        const std::optional<std::string> png = encode_view_png(*picture, view->width);
        if (!png) continue;
        if (!send(WsOpcode::Binary, plugin_picture_message(view->insert, *png))) return;
        sent_any = true;
        sent_insert = view->insert;
        sent_fingerprint = fingerprint;
    }
}

void remote_video_thread(std::shared_ptr<RemoteServer> server, std::shared_ptr<RemoteViewState> state,
                         FrameSink send, std::shared_ptr<SessionStop> stop) {
    core::set_current_thread_name("sonavel-remote-video");
    std::optional<video::VideoPlayer> player;
    std::uint64_t last_serial = 0;
    bool empty_sent = false;
    while (server->running() && stop->wait(std::chrono::milliseconds(40))) {
        const std::optional<std::uint32_t> size = state->video();
        if (!size) {
            player.reset();
            last_serial = 0;
            continue;
        }
        const auto [project, seconds] = server->snapshot();
        if (!project) continue;
        const std::vector<video::VideoLayer> layers = video::video_layers_at(*project, seconds);
        if (layers.empty()) {
            if (!empty_sent) (void)send(WsOpcode::Text, R"({"empty":true,"t":"video"})");
            empty_sent = true;
            continue;
        }
        empty_sent = false;
        if (!player) {
            auto started = video::VideoPlayer::start([] {});
            if (!started) continue;
            player.emplace(std::move(*started));
        }
        const auto [width, height] = video::fit_video_size(*project, *size, *size);
        player->request(width, height, video::request_layers(layers));
        const auto result = player->latest();
        if (!result || result->serial == last_serial) continue;
        last_serial = result->serial;
        const auto jpeg = video::encode_jpeg_picture(result->picture);
        if (!jpeg) continue;
        const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
        if (!send(WsOpcode::Binary, video_picture_message(bytes))) return;
    }
}

}  // namespace daw::remote
