/*
 * Runs plug-ins in a separate host process and turns each operation on them into a framed request
 * on the host's stdin and an answer from its stdout. One reader thread queues the answers and
 * another keeps the end of the error output, while callers wait on the queue with a timeout.
 * Requests go one at a time, since answers are matched to them by order alone. Parameter changes
 * take a second path, a ring in a shared memory block, so calls that depend on parameter values
 * first wait for that ring to drain. A shared alive flag goes from true to false once and tells
 * both paths that the host is finished.
 */
#include "plugin/client.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "core/thread_name.hpp"
#include "core/utf8.hpp"
#include "platform/spawn.hpp"
#include "plugin/units.hpp"

namespace daw::plugin {

using namespace std::chrono_literals;

std::string PluginClientError::message() const {
    switch (kind) {
        case Kind::HostMissing:
            return fmt::format(
                "plugin host executable not found (looked for {}); build `orvo_plugin_host` or set ORVO_PLUGIN_HOST", text);
        case Kind::Io: return fmt::format("plugin host I/O: {}", text);
        // The text is empty or already begins with ": ", as HostLink::stopped() builds it, so no
        // separator belongs here.
        case Kind::HostExited: return fmt::format("plugin host stopped{}", text);
        case Kind::Timeout: return "plugin host did not answer in time";
        case Kind::Plugin: return fmt::format("plugin: {}", text);
        case Kind::Protocol: return "unexpected answer from the plugin host";
    }
    return "unexpected answer from the plugin host";
}

// A NaN bound means no limit on that side, and reversed bounds are swapped: 12 with lo 10 and hi 0
// is held to 0..10 and gives 10. A NaN value passes through, because its comparisons are false, so
// callers have to reject it themselves.
double clamp_to_range(double value, double lo, double hi) noexcept {
    if (!std::isnan(lo) && !std::isnan(hi) && lo > hi) std::swap(lo, hi);
    if (!std::isnan(lo) && value < lo) value = lo;
    if (!std::isnan(hi) && value > hi) value = hi;
    return value;
}

// ---- locating ---------------------------------------------------------------------------------

namespace {

// The error_code overload turns a failed lookup into false instead of an exception.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The folders a program of ours looks beside: its own, and its parent.
std::vector<fs::path> program_folders() {
    // The result is either empty or exactly two folders, own folder first;
    // find_instruments_library() relies on that when it indexes the parent.
    auto exe = platform::current_executable();
    if (!exe) return {};
    const fs::path dir = exe->parent_path();
    return {dir, dir.parent_path()};
}

}  // namespace

ClientResult<fs::path> find_plugin_host() {
    // The override is returned without a look at the disk, so a wrong path shows up only when the
    // host is spawned.
    if (const char* env = std::getenv("ORVO_PLUGIN_HOST")) return fs::path(env);
    auto exe = platform::current_executable();
    if (!exe) return std::unexpected(PluginClientError::io(exe.error().message()));
    const fs::path dir = exe->parent_path();
    // The order is the preference. For a program /b/app/run these are /b/app/orvo_plugin_host,
    // /b/orvo_plugin_host and /b/orvo_plugin_host/orvo_plugin_host. The second may exist as a
    // folder; is_file() refuses it, and that lets the search reach the third.
    const std::vector<fs::path> candidates{dir / "orvo_plugin_host", dir.parent_path() / "orvo_plugin_host",
                                           dir.parent_path() / "orvo_plugin_host" / "orvo_plugin_host"};
    for (const auto& c : candidates)
        if (is_file(c)) return c;
    std::string places;
    for (const auto& c : candidates) places += (places.empty() ? "" : ", ") + core::display_path(c);
    return std::unexpected(PluginClientError::host_missing(std::move(places)));
}

std::optional<fs::path> find_instruments_library() {
    constexpr const char* kName = "orvo_instruments.clap";
    // Unlike the host override, this one is checked, and a path that is no file ends the search:
    // there is no fall back to the folders below.
    if (const char* env = std::getenv("ORVO_INSTRUMENTS")) {
        if (is_file(env)) return fs::path(env);
        return std::nullopt;
    }
    const auto folders = program_folders();
    for (const auto& dir : folders)
        for (const fs::path& c : {dir / kName, dir / "deps" / kName})
            if (is_file(c)) return c;
    // Tried last, and only under the parent folder, which is the second entry.
    if (folders.size() == 2)
        if (fs::path c = folders[1] / "orvo_instruments" / kName; is_file(c)) return c;
    return std::nullopt;
}

// ---- the link to one host process ---------------------------------------------------------------

namespace {

// A Response within the bounds this client accepts from a host.
bool text_ok(const std::string& s) { return s.size() <= kMaxHostTextBytes; }

// The feature count is tested before the walk over the features, so an oversized list is refused
// without reading its texts.
bool descriptor_ok(const PluginDescriptor& d) {
    if (d.path.native().size() > kMaxHostTextBytes || !text_ok(d.id) || !text_ok(d.name) || !text_ok(d.vendor) ||
        !text_ok(d.version) || !text_ok(d.description) || d.features.size() > kMaxHostFeatures)
        return false;
    return std::ranges::all_of(d.features, text_ok);
}

bool params_ok(const std::vector<ParamInfo>& params) {
    if (params.size() > kMaxHostParams) return false;
    return std::ranges::all_of(params, [](const ParamInfo& p) {
        return text_ok(p.name) && text_ok(p.module) && (!p.text || text_ok(*p.text));
    });
}

// Applied by the reader thread before an answer is queued, so callers only see answers that
// passed. Alternatives without a branch of their own fall through to true; a new response that
// carries text or a list needs its own branch here.
bool within_bounds(const Response& response) {
    return std::visit(
        [](const auto& r) -> bool {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, responses::Scanned>)
                return r.plugins.size() <= kMaxScannedPlugins && std::ranges::all_of(r.plugins, descriptor_ok);
            else if constexpr (std::is_same_v<T, responses::Loaded>)
                return descriptor_ok(r.plugin.descriptor) && params_ok(r.plugin.params);
            else if constexpr (std::is_same_v<T, responses::Params>)
                return params_ok(r.params);
            else if constexpr (std::is_same_v<T, responses::Texts>)
                return r.texts.size() <= kMaxTextValues &&
                       std::ranges::all_of(r.texts, [](const auto& t) { return !t || text_ok(*t); });
            else if constexpr (std::is_same_v<T, responses::State>)
                return r.state.size() <= kMaxStateBytes;
            else if constexpr (std::is_same_v<T, responses::Error>)
                return text_ok(r.text);
            else
                return true;
        },
        response);
}

// More answers than this waiting at once is no conversation of one request at a time.
constexpr std::size_t kMaxQueuedAnswers = 64;

// Lets read_control_frame() read from the child's stdout. It keeps a reference, so the child must
// outlive it; in HostLink the destructor joins the reader thread before the process member goes
// away.
class ChildSource final : public ByteSource {
public:
    explicit ChildSource(const platform::ChildProcess& child) : child_(child) {}
    std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) override {
        return child_.read_stdout(buffer);
    }

private:
    const platform::ChildProcess& child_;
};

}  // namespace

// The host process, its two reader threads, the answers they hand over and the error output tail.
struct HostLink {
    platform::ChildProcess process;
    // Guards stopped_here and is held around stop() and try_wait(). The reader threads read
    // without it, since a blocking read under this lock would keep everyone else from stopping the
    // host.
    std::mutex process_mutex;
    bool stopped_here = false;  // this side ended the host: how it ended says nothing of the plug-in
    // Shared so that the flag can outlive the link; the client keeps its own pointer to it. It
    // turns false when the host's output ends, which can be slightly before the process can be
    // reaped.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    mutable std::mutex tail_mutex;
    mutable std::condition_variable tail_cv;
    // At most the last kMaxErrorTail bytes of the error output, guarded by tail_mutex together
    // with errors_ended.
    std::string tail;
    bool errors_ended = false;

    std::mutex request_mutex;  // held from writing a request until its answer arrived
    // Guards answers and closed. Where request_mutex is needed too, it is taken first; queue_mutex
    // is let go before anything that takes process_mutex or waits for the tail.
    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    std::deque<Response> answers;
    bool closed = false;

    std::thread answer_reader;
    std::thread error_reader;

    static ClientResult<std::unique_ptr<HostLink>> start(const fs::path& program, const std::vector<std::string>& args,
                                                         platform::StdinMode stdin_mode) {
        auto child = platform::ChildProcess::spawn(program, args, stdin_mode);
        if (!child) return std::unexpected(PluginClientError::io(child.error().message()));
        // The threads below keep a raw pointer to the link, so it needs a fixed address on the
        // heap, and the process must be in place before either of them starts.
        auto link = std::make_unique<HostLink>();
        link->process = std::move(*child);
        link->answer_reader = std::thread([l = link.get()] { l->read_answers(); });
        link->error_reader = std::thread([l = link.get()] { l->read_errors(); });
        return link;
    }

    ~HostLink() {
        // The flag falls first, so that anyone checking it stops counting on the host before the
        // host is stopped. Both reads must then come to an end, or the joins would block, and the
        // joins must finish before the members the threads use are destroyed.
        alive->store(false, std::memory_order_release);
        {
            std::lock_guard lock(process_mutex);
            process.stop();
        }
        process.cancel_reads();
        if (answer_reader.joinable()) answer_reader.join();
        if (error_reader.joinable()) error_reader.join();
    }

    void read_answers() {
        core::set_current_thread_name("plugin-answers");
        ChildSource source(process);
        bool garbage = false;
        for (;;) {
            auto frame = read_control_frame(source);
            // An error from the frame reader means malformed or failed input and counts as
            // garbage; an empty optional is the ordinary end of the output.
            if (!frame || !*frame) {
                garbage = !frame;
                break;
            }
            std::lock_guard lock(queue_mutex);
            // With kMaxQueuedAnswers at 64, the 65th answer to arrive while 64 are still waiting
            // ends the conversation.
            if (!within_bounds(**frame) || answers.size() >= kMaxQueuedAnswers) {
                garbage = true;
                break;
            }
            answers.push_back(std::move(**frame));
            queue_cv.notify_all();
        }
        // Must come before closed is set. A waiter woken by closed goes on to stopped(), which
        // waits for the full error tail and the exit status only if it finds this flag false.
        alive->store(false, std::memory_order_release);
        // A host that talks nonsense is past saving; stopping it also ends its error stream.
        if (garbage) {
            std::lock_guard lock(process_mutex);
            stopped_here = true;
            process.stop(std::chrono::milliseconds(0));
        }
        // Wakes whoever waits for an answer that can no longer come. Answers already queued stay
        // and can still be taken.
        std::lock_guard lock(queue_mutex);
        closed = true;
        queue_cv.notify_all();
    }

    // Runs on its own thread so that a host writing many messages does not block on a full pipe
    // while this side waits for an answer.
    void read_errors() {
        core::set_current_thread_name("plugin-stderr");
        char piece[1024];
        for (;;) {
            auto n = process.read_stderr(piece);
            if (!n || *n == 0) break;
            const std::string text = core::lossy_utf8(std::string_view(piece, *n));
            std::lock_guard lock(tail_mutex);
            tail += text;
            if (tail.size() > kMaxErrorTail) {
                // Drops the oldest bytes, then moves on to the next character start so the tail
                // never begins inside a UTF-8 sequence. With a limit of 10 and a tail of 13 bytes
                // the cut starts at 3; if byte 3 is a continuation byte it becomes 4, and 9 bytes
                // remain.
                std::size_t cut = tail.size() - kMaxErrorTail;
                while (cut < tail.size() && core::is_utf8_continuation(tail[cut])) ++cut;
                tail.erase(0, cut);
            }
        }
        std::lock_guard lock(tail_mutex);
        errors_ended = true;
        tail_cv.notify_all();
    }

    // Once a host has gone its error stream ends with it: the tail is read when complete (a
    // grandchild still holding the stream costs at most two seconds).
    std::string error_tail() const {
        std::unique_lock lock(tail_mutex);
        // With a live host the tail is returned as it stands, without waiting. Otherwise the wait
        // releases tail_mutex, so read_errors() can still append the last output.
        if (!alive->load(std::memory_order_acquire)) tail_cv.wait_for(lock, 2s, [&] { return errors_ended; });
        return tail;
    }

    // The wait status of a host that ended on its own; its end of output comes just before it
    // can be reaped.
    std::optional<int> wait_status() {
        if (alive->load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard lock(process_mutex);
        // Checked under the lock, because the reader thread or give_up() may be setting it at the
        // same moment.
        if (stopped_here) return std::nullopt;
        // Polls for about two seconds (400 times 5 ms), holding process_mutex throughout, so a
        // stop from another thread waits until this ends.
        for (int i = 0; i < 400; ++i) {
            if (auto status = process.try_wait()) return status;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    // Builds the error for a host that is gone, with surrounding whitespace trimmed from its tail.
    // For "\nabort\n" first is 1 and last is 5, so the text is ": abort" and the message reads
    // "plugin host stopped: abort"; a blank tail gives just "plugin host stopped". It can wait for
    // both tail and status, so call it without queue_mutex.
    PluginClientError stopped() {
        const std::string t = error_tail();
        const auto status = wait_status();
        const auto first = t.find_first_not_of(" \t\r\n\f\v");
        if (first == std::string::npos) return PluginClientError::host_exited({}, status);
        const auto last = t.find_last_not_of(" \t\r\n\f\v");
        return PluginClientError::host_exited(": " + t.substr(first, last - first + 1), status);
    }

    // One answer, or Timeout / HostExited; an Error answer becomes Plugin.
    ClientResult<Response> wait_answer(std::chrono::milliseconds timeout) {
        std::unique_lock lock(queue_mutex);
        if (!queue_cv.wait_for(lock, timeout, [&] { return !answers.empty() || closed; }))
            return std::unexpected(PluginClientError::timeout());
        // Queued answers are served before the closure is reported, so a host that answers and
        // then exits still gets its answer through.
        if (answers.empty()) {
            lock.unlock();
            return std::unexpected(stopped());
        }
        Response answer = std::move(answers.front());
        answers.pop_front();
        // An Error answer is a normal turn of the conversation: the host stays up and the next
        // request can follow.
        if (auto* e = std::get_if<responses::Error>(&answer)) return std::unexpected(PluginClientError::plugin(e->text));
        return answer;
    }

    // Sends one request and waits for its answer; the caller holds request_mutex.
    ClientResult<Response> call(const Request& request, std::chrono::milliseconds timeout) {
        {
            std::lock_guard lock(queue_mutex);
            // Answers carry nothing that ties them to a request, so one left over from earlier
            // would be taken as the answer to this one.
            answers.clear();
        }
        if (auto text = encode_frame(request); !text) {
            // Nothing reached the host: the conversation goes on.
            return std::unexpected(PluginClientError::io(text.error().message()));
        } else if (!write_all(process.stdin_fd(), *text)) {
            // The host closed its input: it is ending, and its answers end with it.
            std::unique_lock lock(queue_mutex);
            // Waits for read_answers() to finish, which also clears the alive flag; without that,
            // stopped() could return before the host's last error output had arrived.
            queue_cv.wait_for(lock, 2s, [&] { return closed; });
            lock.unlock();
            return std::unexpected(stopped());
        }
        return wait_answer(timeout);
    }

    // Ends the host for good without joining the readers; that is left to the destructor. Setting
    // stopped_here makes wait_status() return nothing afterwards, so the exit caused here is not
    // taken for the plug-in's doing.
    void give_up() {
        alive->store(false, std::memory_order_release);
        std::lock_guard lock(process_mutex);
        stopped_here = true;
        process.stop();
    }
};

// ---- instances --------------------------------------------------------------------------------

ClientResult<std::shared_ptr<PluginHostClient>> start_plugin_session(const fs::path& bundle, std::string_view plugin_id,
                                                                    std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                    bool sidechain, const ClientOptions& options) {
    // Created before the host starts, because the Load request carries its name and the host opens
    // it by that name.
    auto block = SharedBlock::create(max_frames);
    if (!block) return std::unexpected(PluginClientError::io(block.error().message()));
    auto program = options.host ? ClientResult<fs::path>(*options.host) : find_plugin_host();
    if (!program) return std::unexpected(program.error());
    auto link = HostLink::start(*program, {"serve"}, platform::StdinMode::Pipe);
    if (!link) return std::unexpected(link.error());

    requests::Load load;
    // Every path that is not recognised as a VST3 bundle is loaded as CLAP.
    load.format = is_vst3_bundle_path(bundle) ? PluginFormat::Vst3 : PluginFormat::Clap;
    load.path = bundle;
    load.plugin_id = std::string(plugin_id);
    load.sample_rate = sample_rate;
    load.max_frames = max_frames;
    load.block = (*block)->base_name();
    load.sidechain = sidechain;
    ClientResult<Response> answer;
    {
        std::lock_guard lock((*link)->request_mutex);
        answer = (*link)->call(load, options.timeouts.request);
    }
    // Opened by now, or never will be: nothing of the block stays visible in /dev/shm.
    (*block)->unlink_names();
    // Looked at only after the names are removed, so a failed load does not leave them behind.
    // Returning here destroys the link, which stops the host.
    if (!answer) return std::unexpected(answer.error());
    auto* loaded = std::get_if<responses::Loaded>(&*answer);
    if (!loaded) return std::unexpected(PluginClientError::protocol());

    std::shared_ptr<PluginHostClient> client(new PluginHostClient());
    client->loaded_ = std::move(loaded->plugin);
    client->block_ = std::move(*block);
    // Has to precede the move of the link on the next line, which leaves *link empty.
    client->alive_ = (*link)->alive;
    client->link_ = std::move(*link);
    client->timeouts_ = options.timeouts;
    return client;
}

PluginHostClient::~PluginHostClient() {
    if (!link_) return;
    // A live host gets the chance to leave by itself: the quit mark in the block, then a Shutdown
    // request and a bounded wait whose result is ignored. This scope must close before
    // link_.reset(), since the locked mutex lives inside the link.
    if (plugin_host_alive()) {
        block_->request_quit();
        std::lock_guard lock(link_->request_mutex);
        if (auto text = encode_frame(requests::Shutdown{}); text && write_all(link_->process.stdin_fd(), *text))
            (void)link_->wait_answer(timeouts_.shutdown);
    }
    link_.reset();
}

// Searches the list received at load time; refresh_params() hands its newer list to the caller and
// does not update this one. The pointer leads into the client's own list, so it must not be kept
// beyond the client.
const ParamInfo* PluginHostClient::find_param(std::uint32_t id) const noexcept {
    for (const auto& p : loaded_.params)
        if (p.id == id) return &p;
    return nullptr;
}

ClientResult<Response> PluginHostClient::host_request(const Request& request) {
    if (!plugin_host_alive()) return std::unexpected(link_->stopped());
    std::lock_guard lock(link_->request_mutex);
    auto answer = link_->call(request, timeouts_.request);
    // After a timeout the answer might still arrive and be taken for that of a later request, so
    // the host is stopped rather than used again.
    if (!answer && answer.error().kind == PluginClientError::Kind::Timeout) link_->give_up();
    return answer;
}

// False is final: the host has been stopped by then. Ask only when the ring should hold something,
// as the callers do: one has just seen it not empty, the other has just failed to push.
bool PluginHostClient::ring_holds() const {
    if (block_->ring_pending()) return true;
    link_->give_up();
    return false;
}

// Gives changes queued by set_param_value() time to leave the ring, so that a following request
// does not overtake them. It waits roughly 0.4 seconds (400 times 1 ms) and reports nothing; if
// the host has died, the request that follows returns the error.
void PluginHostClient::wait_for_ring() const {
    for (int i = 0; i < 400 && !block_->ring_empty() && ring_holds() && plugin_host_alive(); ++i)
        std::this_thread::sleep_for(1ms);
}

namespace {

template <class T>
ClientResult<T> expect(ClientResult<Response> answer) {
    // Errors pass through unchanged; a valid answer of another type than T becomes a Protocol
    // error.
    if (!answer) return std::unexpected(answer.error());
    if (auto* r = std::get_if<T>(&*answer)) return std::move(*r);
    return std::unexpected(PluginClientError::protocol());
}

PluginClientError no_parameter(std::uint32_t id) { return PluginClientError::plugin(fmt::format("no parameter {}", id)); }

}  // namespace

ClientResult<std::vector<ParamInfo>> PluginHostClient::refresh_params() {
    wait_for_ring();
    auto r = expect<responses::Params>(host_request(requests::Params{}));
    if (!r) return std::unexpected(r.error());
    return std::move(r->params);
}

ClientResult<std::vector<ParamInfo>> PluginHostClient::params_of(const std::vector<std::uint32_t>& ids) {
    // No ids means nothing to ask, so the host is not contacted and even a dead one gives an empty
    // list.
    if (ids.empty()) return std::vector<ParamInfo>{};
    wait_for_ring();
    auto r = expect<responses::Params>(host_request(requests::ParamsOf{ids}));
    if (!r) return std::unexpected(r.error());
    return std::move(r->params);
}

ClientResult<std::vector<std::optional<std::string>>> PluginHostClient::param_texts(std::uint32_t id,
                                                                                   const std::vector<double>& values) {
    if (!find_param(id)) return std::unexpected(no_parameter(id));
    std::vector<std::optional<std::string>> texts;
    texts.reserve(values.size());
    // Splits the values into requests of at most kMaxTextValues, the same limit within_bounds()
    // sets for the answer. With a limit of 100, 250 values go out as 100, 100 and 50. An error in
    // a later part discards the texts already collected.
    for (std::size_t at = 0; at < values.size(); at += kMaxTextValues) {
        const std::size_t n = std::min(kMaxTextValues, values.size() - at);
        requests::ParamTexts request{id, std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(at),
                                                             values.begin() + static_cast<std::ptrdiff_t>(at + n))};
        auto r = expect<responses::Texts>(host_request(request));
        if (!r) return std::unexpected(r.error());
        // The caller pairs texts with values by position, so a part with a different count would
        // shift everything after it.
        if (r->texts.size() != n) return std::unexpected(PluginClientError::protocol());
        for (auto& t : r->texts) texts.push_back(std::move(t));
    }
    return texts;
}

ClientResult<std::optional<double>> PluginHostClient::param_from_text(std::uint32_t id, const std::string& text) {
    if (!find_param(id)) return std::unexpected(no_parameter(id));
    auto r = expect<responses::Value>(host_request(requests::ParamFromText{id, text}));
    if (!r) return std::unexpected(r.error());
    // An empty optional is a success in which the host gave no value for the text, which is
    // different from an error.
    return r->value;
}

ClientResult<std::vector<std::uint8_t>> PluginHostClient::save_plugin_state() {
    wait_for_ring();
    auto r = expect<responses::State>(host_request(requests::SaveState{}));
    if (!r) return std::unexpected(r.error());
    return std::move(r->state);
}

ClientResult<void> PluginHostClient::load_plugin_state(const std::vector<std::uint8_t>& state) {
    // A change still in the ring could otherwise be applied after the new state and overwrite part
    // of it.
    wait_for_ring();
    auto r = expect<responses::Done>(host_request(requests::LoadState{state}));
    if (!r) return std::unexpected(r.error());
    return {};
}

ClientResult<void> PluginHostClient::request_open_editor(const std::string& title, std::optional<std::uint64_t> owner,
                                                         bool hidden) {
    // Answered from the data received at load time, without a request to the host.
    if (!loaded_.has_editor)
        return std::unexpected(
            PluginClientError::plugin(fmt::format("{} has no editor the host can show here", loaded_.descriptor.name)));
    // X11 has no foreground lock to lift for the host's window.
    auto r = expect<responses::Done>(host_request(requests::OpenEditor{title, owner, hidden}));
    if (!r) return std::unexpected(r.error());
    return {};
}

ClientResult<void> PluginHostClient::request_close_editor() {
    auto r = expect<responses::Done>(host_request(requests::CloseEditor{}));
    if (!r) return std::unexpected(r.error());
    return {};
}

ClientResult<EditorState> PluginHostClient::plugin_editor_state() {
    auto r = expect<responses::Editor>(host_request(requests::EditorState{}));
    if (!r) return std::unexpected(r.error());
    return EditorState{r->open, r->width, r->height};
}

// Success means the change is queued in the ring, not that the plug-in has applied it. No request
// is sent, so this does not wait for a request another thread has under way.
ClientResult<void> PluginHostClient::set_param_value(std::uint32_t id, double value) {
    const ParamInfo* p = find_param(id);
    if (!p) return std::unexpected(no_parameter(id));
    // Needed before the clamp, which would let NaN through and would turn an infinity into a
    // bound.
    if (!std::isfinite(value)) return std::unexpected(PluginClientError::plugin("parameter value must be finite"));
    if (!plugin_host_alive()) return std::unexpected(link_->stopped());
    const double clamped = clamp_to_range(value, p->min, p->max);
    // Lets one thread at a time push into the ring, and keeps its place through the retries below.
    std::lock_guard lock(ring_mutex_);
    // A full ring is retried for about one second (200 times 5 ms). Running out of tries returns
    // Timeout but leaves the host running, unlike a request that times out.
    for (int i = 0; i < 200; ++i) {
        if (block_->push_param(id, clamped)) return {};
        if (!ring_holds() || !plugin_host_alive()) return std::unexpected(link_->stopped());
        std::this_thread::sleep_for(5ms);
    }
    return std::unexpected(PluginClientError::timeout());
}

ClientResult<double> PluginHostClient::parse_param_text(std::uint32_t id, const std::string& text) {
    const ParamInfo* p = find_param(id);
    if (!p) return std::unexpected(no_parameter(id));
    auto value = parse_param_value(*p, text, host_queries(id));
    if (!value) return std::unexpected(PluginClientError::plugin(value.error()));
    return *value;
}

ClientResult<std::optional<std::vector<std::pair<double, std::string>>>> PluginHostClient::param_value_names(
    std::uint32_t id) {
    const ParamInfo* p = find_param(id);
    if (!p) return std::unexpected(no_parameter(id));
    auto table = value_table(*p, host_queries(id));
    if (!table) return std::unexpected(PluginClientError::plugin(table.error()));
    return std::move(*table);
}

// Both callbacks hold a plain this pointer, so the result must not outlive the client. They pass
// errors on as text only, and the kind is lost: a host timeout reaches the callers as a message,
// which they wrap as a Plugin error.
HostQueries PluginHostClient::host_queries(std::uint32_t id) {
    HostQueries q;
    q.value_from_text = [this, id](const std::string& text) -> std::expected<std::optional<double>, std::string> {
        auto r = param_from_text(id, text);
        if (!r) return std::unexpected(r.error().message());
        return *r;
    };
    q.texts_of_values = [this, id](const std::vector<double>& values)
        -> std::expected<std::vector<std::optional<std::string>>, std::string> {
        auto r = param_texts(id, values);
        if (!r) return std::unexpected(r.error().message());
        return std::move(*r);
    };
    return q;
}

ProcessStats PluginHostClient::plugin_process_stats() const noexcept {
    // The two counters are loaded one after the other, so they may come from slightly different
    // moments; each value is whole in itself.
    const auto& v = block_->view();
    return {v.word<std::uint64_t>(block::kBusyNanosAt).load(std::memory_order_relaxed),
            v.word<std::uint64_t>(block::kBlocksDoneAt).load(std::memory_order_relaxed)};
}

// Can block for up to two seconds if the host has gone but its error stream is still open.
std::string PluginHostClient::plugin_host_error_output() const { return link_->error_tail(); }

std::optional<int> PluginHostClient::plugin_host_wait_status() const { return link_->wait_status(); }

bool PluginHostClient::take_state_changed() noexcept {
    // Reads and clears the flag in one step, so a mark set by the host just afterwards is kept for
    // the next call. A separate load and store could wipe it out unseen.
    return block_->view().word<std::uint32_t>(block::kStateDirtyAt).exchange(0, std::memory_order_acq_rel) != 0;
}

// ---- scanning ---------------------------------------------------------------------------------

ClientResult<std::vector<PluginDescriptor>> scan_plugin_bundle(const fs::path& bundle, const ClientOptions& options) {
    auto program = options.host ? ClientResult<fs::path>(*options.host) : find_plugin_host();
    if (!program) return std::unexpected(program.error());
    // The bundle is named on the command line and the host answers unasked, so it needs no input
    // pipe and no request is sent.
    auto link = HostLink::start(*program, {"scan", bundle.native()}, platform::StdinMode::Null);
    if (!link) return std::unexpected(link.error());
    // Taken before give_up(), so a host that crashed during the scan is reported with its own exit
    // status; afterwards stopped_here would hide it.
    auto answer = (*link)->wait_answer(options.timeouts.scan);
    (*link)->give_up();
    auto scanned = expect<responses::Scanned>(std::move(answer));
    if (!scanned) return std::unexpected(scanned.error());
    return std::move(scanned->plugins);
}

RunnerState runner_state_of(const PluginHostClient& plugin) {
    RunnerState runner;
    runner.block = plugin.block();
    runner.alive = plugin.alive_flag();
    runner.in_flight = plugin.in_flight_flag();
    runner.dropped = plugin.dropped_blocks();
    return runner;
}

}  // namespace daw::plugin
