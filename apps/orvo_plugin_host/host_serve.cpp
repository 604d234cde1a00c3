// The serve command: one Load, then one answer per request until Shutdown or the end of input.
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "orvo_plugin_host/host_clap.hpp"
#include "orvo_plugin_host/host_editor.hpp"
#include "orvo_plugin_host/host_main.hpp"
#include "orvo_plugin_host/host_vst3.hpp"

namespace daw::host {
namespace {

using plugin::Request;
namespace requests = plugin::requests;
namespace responses = plugin::responses;
using Clock = std::chrono::steady_clock;

// Requests from the reader thread and wake-ups from the plug-in's threads, for the main thread.
class Inbox {
public:
    // Nothing stands for both a passed deadline and a wake-up; the serve loop answers either by
    // running idle again.
    enum class Got { Request, Closed, Nothing };

    void push(Request request) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(request));
        }
        ready_.notify_one();
    }
    // Closing is final: from then on a wait that finds the queue empty returns Closed at once.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
    }
    // The wake-up is kept as a flag, so one that comes while the main thread is busy is not lost,
    // and several before the next wait count as one.
    void wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        ready_.notify_one();
    }
    // Requests already sent are all handed out before the end of input is reported.
    Got wait(std::optional<Clock::time_point> deadline, Request& out) {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return !queue_.empty() || closed_ || woken_; };
        if (deadline) ready_.wait_until(lock, *deadline, ready);
        else ready_.wait(lock, ready);
        // Cleared even when a request is handed out: the serve loop runs idle again after
        // answering it, which is all a wake-up asks for.
        woken_ = false;
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return Got::Request;
        }
        return closed_ ? Got::Closed : Got::Nothing;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Request> queue_;
    bool closed_ = false;
    bool woken_ = false;
};

// The reader blocks on standard input and cannot be joined at will, so it is detached; its own
// shared pointer keeps the inbox alive after host_serve_loop has returned.
void start_request_reader(std::shared_ptr<Inbox> inbox) {
    try {
        std::thread([inbox] {
            plugin::FdByteSource input(STDIN_FILENO);
            for (;;) {
                auto request = plugin::read_host_frame(input);
                if (!request || !*request) break;  // end of input or a bad frame: the client is gone
                inbox->push(std::move(**request));
            }
            inbox->close();
            // The serve loop shuts the plug-in down and ends the process; a plug-in stuck in its
            // processing never lets the shutdown finish, so the process ends without it.
            std::this_thread::sleep_for(kShutdownGrace);
            std::fputs("orvo-plugin-host: the plug-in did not stop after the end of its input\n", stderr);
            exit_process(1);
        }).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        exit_process(1);
    }
}

std::expected<void, std::string> write(int fd, const plugin::Response& response) {
    if (auto written = plugin::write_host_frame(fd, response); !written)
        return std::unexpected(fmt::format("DAW connection lost: {}", written.error().message()));
    return {};
}

// The protocol version and the shared block are checked before any plug-in code is loaded, so a
// mismatch is reported without running the library.
std::expected<std::unique_ptr<HostedPlugin>, std::string> load(const requests::Load& load) {
    if (load.version != plugin::kProtocolVersion)
        return std::unexpected(
            fmt::format("protocol {} is not supported (host speaks {})", load.version, plugin::kProtocolVersion));
    auto block = plugin::HostBlock::open(load.block);
    if (!block) return std::unexpected(fmt::format("shared block: {}", block.error()));
    // The sizes must be equal, not merely large enough, since max_frames is also what the plug-in
    // is set up for.
    if ((*block)->capacity() != load.max_frames)
        return std::unexpected(std::string("shared block size does not match the request"));
    init_process_ui();
    if (load.format == plugin::PluginFormat::Vst3)
        return create_vst3_plugin(load.path, load.plugin_id, load.sample_rate, load.max_frames, std::move(*block),
                                  load.sidechain);
    return load_clap_plugin(load.path, load.plugin_id, load.sample_rate, load.max_frames, std::move(*block),
                            load.sidechain);
}

// Turns one request into one response on the main thread. A plug-in's failure becomes part of the
// response, so the serve loop goes on after it.
plugin::Response answer(HostedPlugin& plugin, Request& request) {
    return std::visit(
        [&](auto& r) -> plugin::Response {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, requests::Load>) {
                return responses::Error{"a plugin is already loaded"};
            } else if constexpr (std::is_same_v<R, requests::Params>) {
                return responses::Params{plugin.params(std::nullopt)};
            } else if constexpr (std::is_same_v<R, requests::ParamsOf>) {
                return responses::Params{plugin.params(r.ids)};
            } else if constexpr (std::is_same_v<R, requests::ParamTexts>) {
                // Refused before the plug-in is asked, so one oversized request cannot hold the
                // main thread for long.
                if (r.values.size() > plugin::kMaxTextValues)
                    return responses::Error{fmt::format("at most {} values at a time", plugin::kMaxTextValues)};
                return responses::Texts{plugin.param_texts(r.id, r.values)};
            } else if constexpr (std::is_same_v<R, requests::ParamFromText>) {
                return responses::Value{plugin.param_from_text(r.id, r.text)};
            } else if constexpr (std::is_same_v<R, requests::SaveState>) {
                return plugin.save_state();
            } else if constexpr (std::is_same_v<R, requests::LoadState>) {
                return plugin.load_state(r.state);
            } else if constexpr (std::is_same_v<R, requests::OpenEditor>) {
                return plugin.open_editor(r.title, r.owner, r.hidden);
            } else if constexpr (std::is_same_v<R, requests::CloseEditor>) {
                plugin.close_editor();
                return responses::Done{};
            } else if constexpr (std::is_same_v<R, requests::EditorState>) {
                return plugin.editor_state();
            } else {
                // A request type without a branch above fails to compile here. The serve loop
                // takes Shutdown out before it calls this function.
                static_assert(std::is_same_v<R, requests::Shutdown>);
                return responses::Done{};
            }
        },
        request);
}

}  // namespace

// Loads the plug-in from the first request, then alternates between housekeeping and waiting. A
// returned error means that the load failed or the connection broke; an orderly end returns
// success.
std::expected<void, std::string> host_serve_loop(int out_fd) {
    auto inbox = std::make_shared<Inbox>();
    start_request_reader(inbox);

    Request first;
    // There is no deadline and the waker is not set yet, so this wait can end only with a request
    // or the end of input.
    if (inbox->wait(std::nullopt, first) != Inbox::Got::Request || !std::holds_alternative<requests::Load>(first))
        return std::unexpected(std::string("the first request must be Load"));
    auto loaded = load(std::get<requests::Load>(first));
    if (!loaded) {
        // The client is told why the load failed before the loop ends with the same error.
        if (auto written = write(out_fd, responses::Error{loaded.error()}); !written) return written;
        return std::unexpected(loaded.error());
    }
    std::unique_ptr<HostedPlugin> plugin = std::move(*loaded);
    if (auto written = write(out_fd, responses::Loaded{plugin->loaded_info()}); !written) return written;
    plugin->set_waker([inbox] { inbox->wake(); });

    for (;;) {
        pump_window_messages();
        const auto wait = plugin->idle();
        std::optional<Clock::time_point> deadline;
        const auto now = Clock::now();
        // A wait of 5 ms gives a deadline 5 ms from now. One too long to be added to the clock
        // leaves the deadline empty, and the loop then sleeps until a request, a wake-up or the
        // end of input.
        if (wait < Clock::time_point::max() - now) deadline = now + std::chrono::duration_cast<Clock::duration>(wait);
        Request request;
        const Inbox::Got got = inbox->wait(deadline, request);
        if (got == Inbox::Got::Nothing) continue;
        // The end of input is handled like Shutdown. The client may be gone by then, so the result
        // of writing Done is ignored.
        if (got == Inbox::Got::Closed || std::holds_alternative<requests::Shutdown>(request)) {
            plugin->shutdown();
            (void)write(out_fd, responses::Done{});
            return {};
        }
        // Leaving here skips the plug-in's shutdown, so its adapter can be destroyed with the
        // audio thread still running.
        if (auto written = write(out_fd, answer(*plugin, request)); !written) return written;
    }
}

}  // namespace daw::host
