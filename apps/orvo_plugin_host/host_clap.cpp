/*
 * Hosts CLAP plug-ins: opens a bundle, lists what its factory offers and wraps one created
 * instance as a HostedPlugin. Loading builds the host record, creates and initialises the
 * instance, then activates it and starts its audio thread. From then on the main thread asks for
 * parameters, state and editor while the audio thread processes; the two meet in the shared
 * ClapControl and HostBlock. A plug-in's requests for a restart, a main-thread call or an editor
 * change are just noted in its callbacks and carried out by idle, which must therefore run
 * regularly. Call shutdown before destroying the adapter, so the audio thread is joined first.
 */
#include "orvo_plugin_host/host_clap.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "core/thread_name.hpp"
#include "core/utf8.hpp"
#include "orvo_plugin_host/host_clap_internal.hpp"
#include "orvo_plugin_host/host_editor.hpp"

namespace daw::host {

using plugin::PluginDescriptor;
namespace responses = plugin::responses;
using Clock = std::chrono::steady_clock;

// Reads at most `limit` bytes, so a fixed-size array that the plug-in filled without a terminator
// is not read past its end. Null gives an empty string. The lossy conversion also covers a
// character cut in half by the limit.
std::string plugin_text(const char* text, std::size_t limit) {
    if (!text) return {};
    return core::lossy_utf8(std::string_view(text, strnlen(text, limit)));
}

namespace {

// ---- the bundle --------------------------------------------------------------------------------

// One opened bundle: the library stays loaded and its entry initialised while anything uses it.
class ClapLibrary {
public:
    // The mutex is held through dlopen and init, so two threads asking for one bundle cannot both
    // initialise it. The map is keyed by the path as it is spelt; callers share an opened bundle
    // by giving the same spelling.
    static std::expected<std::shared_ptr<ClapLibrary>, std::string> open(const std::filesystem::path& path) {
        // Listing and loading open the same bundle; its entry may be initialised only once.
        static std::mutex mutex;
        // Weak pointers, so this map does not itself keep a bundle loaded: when the last user lets
        // go the library closes, and the next open starts afresh.
        static std::map<std::filesystem::path, std::weak_ptr<ClapLibrary>> open_bundles;
        std::lock_guard lock(mutex);
        // For a path not seen before, operator[] adds an empty entry whose lock gives null, the
        // same as for a bundle since closed.
        if (auto known = open_bundles[path].lock()) return known;
        // RTLD_NOW makes a missing symbol fail here, with a text from dlerror, rather than at some
        // later call. RTLD_LOCAL keeps one bundle's symbols from satisfying another's.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            return std::unexpected(fmt::format("dlopen failed: {}", why ? why : "unknown error"));
        }
        const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, CLAP_ENTRY_SYMBOL));
        if (!entry) {
            dlclose(handle);
            return std::unexpected(std::string("the library exports no clap_entry"));
        }
        if (!clap_version_is_compatible(entry->clap_version)) {
            // Copied because `entry` points into the library, which is unmapped before the message
            // is built.
            const auto v = entry->clap_version;
            dlclose(handle);
            return std::unexpected(fmt::format("unsupported CLAP version {}.{}.{}", v.major, v.minor, v.revision));
        }
        // On failure no ClapLibrary exists yet, so deinit is not called for an entry whose init
        // did not succeed; the library is just closed.
        if (!entry->init || !entry->init(path.c_str())) {
            dlclose(handle);
            return std::unexpected(std::string("the plugin entry failed to initialise"));
        }
        auto library = std::shared_ptr<ClapLibrary>(new ClapLibrary(handle, entry));
        open_bundles[path] = library;
        return library;
    }
    // deinit is code inside the library, so it has to run before dlclose.
    ~ClapLibrary() {
        if (entry_->deinit) entry_->deinit();
        dlclose(handle_);
    }
    // May be null. The factory lives in the library, so it can be used only while a shared pointer
    // to this object is held.
    const clap_plugin_factory_t* factory() const {
        if (!entry_->get_factory) return nullptr;
        return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }

private:
    ClapLibrary(void* handle, const clap_plugin_entry_t* entry) : handle_(handle), entry_(entry) {}
    void* handle_;
    const clap_plugin_entry_t* entry_;
};

// Nothing checks that T fits `id`: the caller must name the struct that CLAP defines for that
// extension. Null means that the plug-in lacks it, and callers also test the function pointers
// inside before calling them.
template <class T>
const T* extension(const clap_plugin_t* plugin, const char* id) {
    if (!plugin || !plugin->get_extension) return nullptr;
    return static_cast<const T*>(plugin->get_extension(plugin, id));
}

// ---- host callbacks ------------------------------------------------------------------------

struct EditorRequest {
    enum class Kind { Resize, Show, Hide, Closed };
    Kind kind = Kind::Show;
    // Set for Resize; the other kinds leave both at zero.
    std::uint32_t width = 0, height = 0;
    // Used with Closed: the plug-in reports its GUI as already destroyed.
    bool destroyed = false;
};

// The deadline is kept on the steady clock, so a change of the system time neither holds a timer
// back nor fires it early.
struct ClapTimer {
    std::chrono::milliseconds period{1};
    clap_id id = 0;
    Clock::time_point deadline;
};

// Indexed by the CLAP severity, 0 to 6, so the order must follow the CLAP constants.
const char* const kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "HOST_MISBEHAVING", "PLUGIN_MISBEHAVING"};

// The line is built first and written with one fwrite, so lines logged from several threads do not
// mix within a line.
void print_log(std::string_view level, std::string_view message) {
    const std::string line = fmt::format("[{}] {}\n", level, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void print_line(std::string_view text) {
    const std::string line = fmt::format("{}\n", text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// A severity outside 0 to 6 is printed as WARN: 9 gives the message as WARN and then a
// PLUGIN_MISBEHAVING line naming the 9. DEBUG messages are dropped, though their text is still
// checked for valid UTF-8.
void clap_host_log(clap_log_severity severity, const char* message) {
    const int level = severity >= 0 && severity <= 6 ? severity : 2;
    const std::string_view raw = message ? std::string_view(message, strnlen(message, kMaxPluginText)) : "";
    if (level != 0) print_log(kLevelNames[level], core::lossy_utf8(raw));
    if (!core::is_valid_utf8(raw))
        print_log("PLUGIN_MISBEHAVING", "Plugin logged invalid UTF-8 data. Some characters may be invalid.");
    if (severity >= 7) print_log("PLUGIN_MISBEHAVING", fmt::format("Plugin logged with unknown log level: {}", severity));
}

// The data behind the host record of one plug-in instance.
struct ClapHostData {
    // The plug-in keeps a pointer to this record, and the record's host_data points back at the
    // whole object, so the object must stay at one address for as long as the plug-in lives.
    clap_host_t host{};
    std::shared_ptr<plugin::HostBlock> block;
    // Shared with the adapter and the audio thread, so it stays valid for whichever of them lets
    // go last.
    std::shared_ptr<clap_detail::ClapControl> control = std::make_shared<clap_detail::ClapControl>();

    // Filled from any thread, drained by idle on the main thread.
    std::mutex mutex;
    // A count and not a flag: three requests between two drains lead to three on_main_thread
    // calls.
    std::uint32_t callback_requests = 0;
    std::deque<EditorRequest> editor_requests;

    // Main-thread data.
    std::vector<ClapTimer> timers;
    // The last timer id handed out; ids begin at 1.
    clap_id last_id = 0;

    void post(EditorRequest request) {
        std::lock_guard lock(mutex);
        editor_requests.push_back(request);
    }

    // Returns ids instead of calling the plug-in, so a timer callback may add or remove timers
    // without disturbing this loop. The next deadline counts from `now`: a 10 ms timer due at 100
    // but looked at only at 135 fires once and is next due at 145, with no burst to catch up.
    std::vector<clap_id> take_due_timers(Clock::time_point now) {
        std::vector<clap_id> due;
        for (ClapTimer& t : timers)
            if (t.deadline <= now) {
                due.push_back(t.id);
                t.deadline = now + t.period;
            }
        return due;
    }
    // An overdue timer gives zero, not a negative time; nullopt means that there are no timers.
    std::optional<Clock::duration> time_to_next_timer(Clock::time_point now) const {
        std::optional<Clock::duration> next;
        for (const ClapTimer& t : timers) {
            const auto left = std::max(t.deadline - now, Clock::duration::zero());
            if (!next || left < *next) next = left;
        }
        return next;
    }
};

// The way back from the record a plug-in passes in to our own data; callers must allow for null.
ClapHostData* data_of(const clap_host_t* host) {
    return host ? static_cast<ClapHostData*>(host->host_data) : nullptr;
}

void report_binding_error(std::string_view text) { print_log("CLAP_HOST_ERROR", text); }

const clap_host_log_t kHostLog{[](const clap_host_t*, clap_log_severity severity, const char* message) {
    clap_host_log(severity, message);
}};

const clap_host_params_t kHostParams{
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id param_id, clap_param_clear_flags) {
        // Only the id is checked; nothing is cleared.
        if (param_id == CLAP_INVALID_ID) clap_host_log(CLAP_LOG_PLUGIN_MISBEHAVING, "Invalid param_id");
    },
    [](const clap_host_t* host) {
        // A flush request just wakes the audio thread; no parameter function of the plug-in is
        // called from inside this callback.
        if (auto* data = data_of(host)) data->block->wake_audio_thread();
    },
};

// The note goes into the shared block; no state is saved from inside the plug-in's call.
const clap_host_state_t kHostState{[](const clap_host_t* host) {
    if (auto* data = data_of(host)) data->block->mark_state_dirty();
}};

// Needs no action: idle publishes the latency on each pass, and so do a state load and a
// successful reactivation.
const clap_host_latency_t kHostLatency{[](const clap_host_t*) {}};

// The entries are positional and must keep the order of clap_host_gui: resize hints, resize, show,
// hide, closed.
const clap_host_gui_t kHostGui{
    [](const clap_host_t*) {},
    [](const clap_host_t* host, std::uint32_t width, std::uint32_t height) {
        auto* data = data_of(host);
        if (!data) return false;
        // Returning true tells the plug-in that the request was accepted, not that the window has
        // changed; idle resizes it later.
        data->post({EditorRequest::Kind::Resize, width, height});
        return true;
    },
    [](const clap_host_t* host) {
        auto* data = data_of(host);
        if (!data) return false;
        data->post({EditorRequest::Kind::Show});
        return true;
    },
    [](const clap_host_t* host) {
        auto* data = data_of(host);
        if (!data) return false;
        data->post({EditorRequest::Kind::Hide});
        return true;
    },
    [](const clap_host_t* host, bool was_destroyed) {
        if (auto* data = data_of(host)) data->post({EditorRequest::Kind::Closed, 0, 0, was_destroyed});
    },
};

// Registering and unregistering touch the timer list without a lock, which relies on CLAP's rule
// that plug-ins call both on the main thread.
const clap_host_timer_support_t kHostTimers{
    [](const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id) {
        auto* data = data_of(host);
        if (!data || !timer_id) {
            report_binding_error("register_timer without host data");
            return false;
        }
        const clap_id id = ++data->last_id;
        // A period of 0 becomes 1 ms. With 0 the timer would be due at every look, and idle would
        // keep asking to be called again at once.
        const std::chrono::milliseconds period{std::max<std::uint32_t>(period_ms, 1)};
        data->timers.push_back({period, id, Clock::now() + period});
        *timer_id = id;
        return true;
    },
    [](const clap_host_t* host, clap_id timer_id) {
        auto* data = data_of(host);
        if (!data) return false;
        if (std::erase_if(data->timers, [timer_id](const ClapTimer& t) { return t.id == timer_id; }) > 0) return true;
        clap_host_log(CLAP_LOG_ERROR, "unknown timer");
        return false;
    },
};

// The records returned are constants that last as long as the process, so a plug-in may keep the
// pointers. An unknown id gives null, which is how CLAP says "not supported". The read is capped
// at 256 bytes in case the id has no terminator.
const void* host_extension(const clap_host_t*, const char* id) {
    if (!id) return nullptr;
    const std::string_view name(id, strnlen(id, 256));
    if (name == CLAP_EXT_LOG) return &kHostLog;
    if (name == CLAP_EXT_PARAMS) return &kHostParams;
    if (name == CLAP_EXT_STATE) return &kHostState;
    if (name == CLAP_EXT_LATENCY) return &kHostLatency;
    if (name == CLAP_EXT_GUI) return &kHostGui;
    if (name == CLAP_EXT_TIMER_SUPPORT) return &kHostTimers;
    return nullptr;
}

// The object is made on the heap before its address goes into host_data, so moving the unique_ptr
// into the adapter later leaves that address valid.
std::unique_ptr<ClapHostData> make_host_data(std::shared_ptr<plugin::HostBlock> block) {
    auto data = std::make_unique<ClapHostData>();
    data->block = std::move(block);
    clap_host_t& h = data->host;
    h.clap_version = CLAP_VERSION_INIT;
    h.host_data = data.get();
    h.name = "Plovatek Sonavel";
    h.vendor = "Plovatek";
    h.url = "https://plovatek.example/sonavel";
    h.version = "0.1.0";
    h.get_extension = host_extension;
    // The main thread deactivates and reactivates the plug-in between blocks, and reads its
    // latency again (a plug-in may change its latency only while it is activated).
    h.request_restart = [](const clap_host_t* host) {
        if (auto* d = data_of(host)) {
            // Left for idle, because a plug-in must not be deactivated from inside its own call,
            // and this one may come from another thread.
            d->control->restart.store(true, std::memory_order_release);
            if (!d->control->restart_in_stream.load(std::memory_order_acquire)) {
                // Only the first request of a series records the latency: while restart_in_stream
                // stays set, later ones leave restart_from alone. The value is stored before the
                // flag's release store, so a reader that acquires the flag also sees the latency.
                d->control->restart_from.store(d->block->latency(), std::memory_order_relaxed);
                d->control->restart_in_stream.store(true, std::memory_order_release);
            }
            d->control->wake();
        }
    };
    h.request_process = [](const clap_host_t*) {};
    h.request_callback = [](const clap_host_t* host) {
        if (auto* d = data_of(host)) {
            {
                // The inner block releases the mutex before the main thread is woken.
                std::lock_guard lock(d->mutex);
                ++d->callback_requests;
            }
            d->control->wake();
        }
    };
    return data;
}

// ---- streams ----------------------------------------------------------------------------------

struct ByteReader {
    // A view, not a copy: the bytes must outlive the load call. `at` stays within 0 and
    // bytes.size(), which the subtraction in stream_read depends on.
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// May give fewer bytes than asked, and 0 at the end, as CLAP expects. A 10-byte state read 8 bytes
// at a time gives 8, 2, then 0.
std::int64_t stream_read(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    auto* r = static_cast<ByteReader*>(stream->ctx);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, r->bytes.size() - r->at));
    if (n > 0 && buffer) std::memcpy(buffer, r->bytes.data() + r->at, n);
    r->at += n;
    return static_cast<std::int64_t>(n);
}

// Largest state a plug-in may hand over; it has to fit one protocol frame as decimal text.
constexpr std::size_t kMaxStateBytes = plugin::kMaxControlFrame / 4;

// A write is taken whole or refused with -1. The room left is compared with `size`, rather than
// adding `size` to what is held, so a huge value cannot wrap round and pass. With 10 bytes of
// room, 10 are taken and 11 refused. A null buffer is accepted only with size 0.
std::int64_t stream_write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(stream->ctx);
    if (size > kMaxStateBytes - std::min(out->size(), kMaxStateBytes) || (!buffer && size > 0)) return -1;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), p, p + size);
    return static_cast<std::int64_t>(size);
}

// ---- the adapter ------------------------------------------------------------------------------

class ClapAdapter;

// Lets the window code drive a plug-in's GUI without knowing CLAP. It borrows both pointers and
// keeps no state of its own, so open_editor and idle each make one on the stack when they need it.
// A function the plug-in leaves out counts as "no" or is skipped.
class ClapEditorView final : public EditorView {
public:
    ClapEditorView(const clap_plugin_t* plugin, const clap_plugin_gui_t* gui) : plugin_(plugin), gui_(gui) {}
    void set_scale(double scale) override {
        if (gui_->set_scale) gui_->set_scale(plugin_, scale);
    }
    bool can_resize() override { return gui_->can_resize && gui_->can_resize(plugin_); }
    std::optional<EditorSize> get_size() override {
        std::uint32_t w = 0, h = 0;
        if (gui_->get_size && gui_->get_size(plugin_, &w, &h)) return EditorSize{w, h};
        return std::nullopt;
    }
    // The plug-in needs its parent window before it may show itself; a failure of either step
    // fails the whole attach, and open_editor then turns to a floating window.
    std::expected<void, std::string> attach(unsigned long window) override {
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = window;
        if (gui_->set_parent && gui_->set_parent(plugin_, &w) && gui_->show && gui_->show(plugin_)) return {};
        return std::unexpected(std::string("the plugin refused the editor window"));
    }
    EditorSize check_size(std::uint32_t width, std::uint32_t height) override {
        std::uint32_t w = width, h = height;
        // adjust_size changes its arguments in place, so copies are passed: if it fails after
        // touching them, the size asked for is still returned intact.
        if (gui_->adjust_size && gui_->adjust_size(plugin_, &w, &h)) return {w, h};
        return {width, height};
    }
    void set_size(std::uint32_t width, std::uint32_t height) override {
        if (gui_->set_size) gui_->set_size(plugin_, width, height);
    }

private:
    const clap_plugin_t* plugin_;
    const clap_plugin_gui_t* gui_;
};

// The three states of the editor: none, a window of the plug-in's own that the host has no handle
// to, or a host window (EditorWindow) with the plug-in embedded in it.
struct EditorClosed {};
struct EditorFloating {};
using ClapEditorState = std::variant<EditorClosed, EditorFloating, EditorWindow>;

// One created plug-in instance and all it needs to run. Its methods belong to the main thread; the
// audio thread is reached through control_ and the block. It takes over an instance whose init has
// succeeded, and from then on is the one to destroy it, also when start fails.
class ClapAdapter final : public HostedPlugin {
public:
    ClapAdapter(std::shared_ptr<ClapLibrary> library, std::unique_ptr<ClapHostData> host_data,
                const clap_plugin_t* plugin)
        : library_(std::move(library)), host_data_(std::move(host_data)), plugin_(plugin) {}

    ~ClapAdapter() override {
        if (audio_thread_.joinable()) {
            // shutdown never ran (the loop ended on a failed write) and the process ends right
            // after: the running audio thread keeps the plug-in and its library.
            audio_thread_.detach();
            (void)host_data_.release();
            (void)new std::shared_ptr<ClapLibrary>(std::move(library_));
            return;
        }
        // Reached after shutdown has joined the thread, or when start failed before there was one.
        // CLAP wants deactivate before destroy, and both must run while library_ still holds the
        // code.
        if (activated_ && plugin_->deactivate) plugin_->deactivate(plugin_);
        if (plugin_->destroy) plugin_->destroy(plugin_);
    }

    // Loading, step by step; each failure is the load's error text.
    std::expected<void, std::string> start(const PluginDescriptor& descriptor, std::uint32_t sample_rate,
                                           std::uint32_t max_frames, bool sidechain);

    const LoadedPlugin& loaded_info() const override { return info_; }

    // Without a filter every parameter is listed, up to kMaxParams; with one, only the ids in it.
    // start calls this too, before the audio thread exists, and catch_up then just runs pending
    // callbacks.
    std::vector<ParamInfo> params(const std::optional<std::vector<std::uint32_t>>& filter) override {
        std::vector<ParamInfo> list;
        if (!params_ || !params_->count || !params_->get_info) return list;
        catch_up();
        const std::uint32_t count = std::min(params_->count(plugin_), kMaxParams);
        for (std::uint32_t i = 0; i < count; ++i)
            if (auto p = param_info(i, filter)) list.push_back(std::move(*p));
        return list;
    }

    // Gives one entry per value, in the same order, so the caller can match them by position; a
    // value the plug-in has no text for stays nullopt.
    std::vector<std::optional<std::string>> param_texts(std::uint32_t id, const std::vector<double>& values) override {
        std::vector<std::optional<std::string>> texts;
        texts.reserve(values.size());
        for (double v : values) texts.push_back(value_text(id, v));
        return texts;
    }

    std::optional<double> param_from_text(std::uint32_t id, const std::string& text) override {
        if (!params_ || !params_->text_to_value || id == CLAP_INVALID_ID) return std::nullopt;
        // c_str() would end at an embedded NUL, and the plug-in would read a value from just the
        // first part of the text.
        if (text.find('\0') != std::string::npos) return std::nullopt;
        double value = 0.0;
        // A NaN or an infinity is refused here, so it is not handed on as a parameter value.
        if (!params_->text_to_value(plugin_, id, text.c_str(), &value) || !std::isfinite(value)) return std::nullopt;
        return value;
    }

    Response save_state() override {
        const auto* state = extension<clap_plugin_state_t>(plugin_, CLAP_EXT_STATE);
        if (!state || !state->save) return responses::Error{"the plugin cannot save its state"};
        // Without this wait, a value set just before the save could still be on its way through
        // the ring and be missing from the state.
        catch_up();
        std::vector<std::uint8_t> bytes;
        const clap_ostream_t stream{&bytes, stream_write};
        if (!state->save(plugin_, &stream)) return responses::Error{"saving state failed: Failed to save plugin state"};
        return responses::State{std::move(bytes)};
    }

    Response load_state(const std::vector<std::uint8_t>& bytes) override {
        const auto* state = extension<clap_plugin_state_t>(plugin_, CLAP_EXT_STATE);
        if (!state || !state->load) return responses::Error{"the plugin cannot load a state"};
        // What the plug-in was given before is settled first, so the state replaces it and
        // nothing given before is given again over the state.
        catch_up();
        ByteReader reader{bytes};
        const clap_istream_t stream{&reader, stream_read};
        if (!state->load(plugin_, &stream)) return responses::Error{"loading state failed: Failed to load plugin state"};
        // Both steps follow a successful load, since a new state may change latency and parameter
        // values alike. A failed load skips them.
        publish_latency();
        give_loaded_values();
        return responses::Done{};
    }

    Response open_editor(const std::string& title, std::optional<std::uint64_t> owner, bool hidden) override;
    void close_editor() override;
    responses::Editor editor_state() override {
        if (auto* window = std::get_if<EditorWindow>(&editor_)) {
            const EditorSize size = client_size(*window);
            return {true, size.width, size.height};
        }
        // The host has no handle to a floating window, so it reports it as open with size 0 by 0.
        if (std::holds_alternative<EditorFloating>(editor_)) return {true, 0, 0};
        return {false, 0, 0};
    }
    std::chrono::nanoseconds idle() override;
    void set_waker(std::function<void()> wake) override {
        std::lock_guard lock(control_->mutex);
        control_->wake_main = std::move(wake);
    }
    // The order matters. The editor closes while the plug-in is alive. The thread may be waiting
    // on the condition variable or on the block, so it is told to quit through both before the
    // join; with just one of them the join could hang. The destructor then finds no joinable
    // thread and can destroy the plug-in.
    void shutdown() override {
        close_editor();
        {
            std::lock_guard lock(control_->mutex);
            control_->quit = true;
            control_->changed.notify_all();
        }
        host_data_->block->request_quit();
        if (audio_thread_.joinable()) audio_thread_.join();
    }

private:
    // The count is taken under the lock, but the plug-in is called without it: on_main_thread may
    // request another callback, which locks the same mutex and would deadlock. Such a new request
    // waits for the next drain.
    void run_main_thread_callbacks() {
        std::uint32_t callbacks = 0;
        {
            std::lock_guard lock(host_data_->mutex);
            callbacks = std::exchange(host_data_->callback_requests, 0);
        }
        for (std::uint32_t i = 0; i < callbacks; ++i)
            if (plugin_->on_main_thread) plugin_->on_main_thread(plugin_);
    }
    // Values the client set before its request are read back, and saved, as the plug-in has
    // them once it holds them: its audio thread has given them over, let every value it was
    // given while processing arrive, and the main-thread work they caused is done.
    void catch_up() {
        // While it loads, before its audio thread runs, the plug-in has been given nothing to
        // hand over: waiting for a thread that is not there would cost every start the deadline.
        if (!audio_thread_.joinable()) {
            run_main_thread_callbacks();
            return;
        }
        // Both waits share this one deadline, so a hung plug-in costs about a second here, not
        // two.
        const auto deadline = audio_thread_deadline();
        // First everything written to the ring so far must have been heard; only then does asking
        // for a settle cover those values.
        wait_for_audio_thread(control_->ring_heard, host_data_->block->ring_written(), deadline);
        // fetch_add returns the old count, so adding 1 gives this request's own number: with
        // settle_asked at 4, it becomes 5 and the wait ends when settled reaches 5.
        wait_for_audio_thread(control_->settled, control_->settle_asked.fetch_add(1, std::memory_order_acq_rel) + 1,
                              deadline);
        run_main_thread_callbacks();
    }
    // Far past what the audio thread takes, also on a busy machine; a plug-in that hangs costs
    // the wait, not the answer.
    static Clock::time_point audio_thread_deadline() { return Clock::now() + std::chrono::seconds(1); }
    // Until the audio thread's `count` (it wraps) reaches `wanted`.
    void wait_for_audio_thread(const std::atomic<std::uint32_t>& count, std::uint32_t wanted, Clock::time_point deadline) {
        // The signed difference keeps the test right when the count wraps. With `wanted` 2 and the
        // count at 4294967295 the difference is -3, not reached; at 2 it is 0, reached.
        const auto reached = [&] { return static_cast<std::int32_t>(count.load(std::memory_order_acquire) - wanted) >= 0; };
        if (reached()) return;
        // One wake is enough to start the thread off; after that the count is polled each
        // millisecond. Running out of time is not reported: the caller carries on with what the
        // plug-in has.
        host_data_->block->wake_audio_thread();
        while (!reached() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The values the state holds reach the plug-in's processing with its next block (or between
    // blocks), before the answer: read back at once after, they are what plays.
    void give_loaded_values() {
        if (!audio_thread_.joinable() || !params_ || !params_->get_value) return;
        const std::uint32_t given = control_->loaded_given.load(std::memory_order_relaxed);
        // loaded_values belongs to the audio thread until it has taken the last batch. Writing now
        // would change the values under its hands, so this batch is dropped instead.
        if (control_->loaded_taken.load(std::memory_order_acquire) != given) return;  // the last ones never taken
        std::size_t n = 0;
        for (const ParamInfo& p : info_.params) {
            double value = 0.0;
            // Read-only parameters are not given back, and `n` stays within the room that start
            // reserved. A parameter whose value cannot be read leaves no gap, since `n` moves on
            // only when an entry is stored.
            if (p.read_only || n >= control_->loaded_values.size() || !params_->get_value(plugin_, p.id, &value)) continue;
            control_->loaded_values[n++] = {p.id, value};
        }
        control_->loaded_count = n;
        // The release store hands over the values and their count written above, so it must come
        // last.
        control_->loaded_given.store(given + 1, std::memory_order_release);
        wait_for_audio_thread(control_->loaded_taken, given + 1, audio_thread_deadline());
    }
    void reactivate(bool offline);
    // Relies on params() having checked params_ and get_info. The filter is applied after get_info
    // because the call goes by index and the id is known only from its result.
    std::optional<ParamInfo> param_info(std::uint32_t index, const std::optional<std::vector<std::uint32_t>>& filter) {
        clap_param_info_t info{};
        if (!params_->get_info(plugin_, index, &info)) return std::nullopt;
        if (filter && std::ranges::find(*filter, info.id) == filter->end()) return std::nullopt;
        ParamInfo p;
        p.id = info.id;
        p.name = plugin_text(info.name, sizeof info.name);
        p.module = plugin_text(info.module, sizeof info.module);
        p.min = info.min_value;
        p.max = info.max_value;
        p.default_value = info.default_value;
        double value = info.default_value;
        // A plug-in that cannot tell the current value is listed with its default.
        p.value = params_->get_value && params_->get_value(plugin_, info.id, &value) ? value : info.default_value;
        p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
        p.hidden = (info.flags & CLAP_PARAM_IS_HIDDEN) != 0;
        p.read_only = (info.flags & CLAP_PARAM_IS_READONLY) != 0;
        p.automatable = (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0;
        p.text = value_text(info.id, p.value);
        return p;
    }
    std::optional<std::string> value_text(std::uint32_t id, double value) {
        if (!params_ || !params_->value_to_text || id == CLAP_INVALID_ID) return std::nullopt;
        // Zeroed, so a plug-in that reports success without writing anything gives an empty text
        // and not stray bytes.
        char buffer[kTextBuffer] = {};
        if (!params_->value_to_text(plugin_, id, value, buffer, kTextBuffer)) return std::nullopt;
        return plugin_text(buffer, kTextBuffer);
    }
    // Without the extension the block keeps the value it has; start sets 0 in that case.
    void publish_latency() {
        if (const auto* latency = extension<clap_plugin_latency_t>(plugin_, CLAP_EXT_LATENCY))
            host_data_->block->set_latency(latency->get ? latency->get(plugin_) : 0);
    }
    // Ends the plug-in's side of the editor only; a host window around it is destroyed by the
    // caller afterwards.
    void end_gui(bool shown) {
        if (!gui_) return;
        if (shown && gui_->hide) gui_->hide(plugin_);
        if (gui_->destroy) gui_->destroy(plugin_);
    }

    std::shared_ptr<ClapLibrary> library_;  // declared first: unloaded last
    std::unique_ptr<ClapHostData> host_data_;
    const clap_plugin_t* plugin_;
    LoadedPlugin info_;
    ClapEditorState editor_ = EditorClosed{};
    // Initialised from host_data_, so it must stay declared after it.
    std::shared_ptr<clap_detail::ClapControl> control_ = host_data_->control;
    double sample_rate_ = 48000.0;
    std::uint32_t max_frames_ = 0;
    // The plug-in says it cannot render offline, so reactivate leaves its render mode alone.
    bool hard_realtime_ = false;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_render_t* render_ = nullptr;
    std::thread audio_thread_;
    bool activated_ = false;
};

struct PortLayout {
    std::vector<std::uint32_t> channels;  // of every port, in port order
    std::optional<std::size_t> main;      // the main port, else the first valid one
};

// A port that cannot be read keeps its place with 0 channels, so positions still match the
// plug-in's port numbers. An unreadable port, a stereo one and a mono one flagged main give
// channels {0, 2, 1} and main 2; without the flag, main is 1, the first valid port. If several are
// flagged, the first counts.
PortLayout port_layout(const clap_plugin_t* plugin, const clap_plugin_audio_ports_t* ports, bool is_input) {
    PortLayout layout;
    std::optional<std::size_t> first;
    const std::uint32_t count = ports->count ? std::min(ports->count(plugin, is_input), 1024u) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        clap_audio_port_info_t info{};
        const bool valid = ports->get && ports->get(plugin, i, is_input, &info) && info.id != CLAP_INVALID_ID;
        layout.channels.push_back(valid ? info.channel_count : 0);
        if (!valid) continue;
        if (!first) first = i;
        if (!layout.main && (info.flags & CLAP_AUDIO_PORT_IS_MAIN)) layout.main = i;
    }
    if (!layout.main) layout.main = first;
    return layout;
}

// The flag tells a missing port from one that has 0 channels; both give 0 as the count.
std::pair<std::uint32_t, bool> main_port_channels(const clap_plugin_t* plugin, const clap_plugin_audio_ports_t* ports,
                                                  bool is_input) {
    const PortLayout layout = port_layout(plugin, ports, is_input);
    if (!layout.main) return {0, false};
    return {layout.channels[*layout.main], true};
}

// Gives 0, meaning no side-chain, unless the first input port is flagged main and the second has
// one or two channels. The first must be the main one because the block's own input always goes to
// port 0.
std::uint32_t clap_sidechain_channels(const clap_plugin_t* plugin) {
    const auto* ports = extension<clap_plugin_audio_ports_t>(plugin, CLAP_EXT_AUDIO_PORTS);
    if (!ports || !ports->count || !ports->get || ports->count(plugin, true) < 2) return 0;
    clap_audio_port_info_t first{}, second{};
    if (!ports->get(plugin, 0, true, &first) || !(first.flags & CLAP_AUDIO_PORT_IS_MAIN)) return 0;
    if (!ports->get(plugin, 1, true, &second)) return 0;
    return second.channel_count == 1 || second.channel_count == 2 ? second.channel_count : 0;
}

// Only the first note input port is looked at, and the dialects are tried in the order CLAP, MIDI,
// MPE. The flag says whether raw MIDI messages may be sent too: a port with CLAP and MIDI gives
// {Clap, true}, one with CLAP alone {Clap, false}.
std::pair<NoteInput, bool> clap_note_input(const clap_plugin_t* plugin) {
    const auto* ports = extension<clap_plugin_note_ports_t>(plugin, CLAP_EXT_NOTE_PORTS);
    if (!ports || !ports->count || !ports->get || ports->count(plugin, true) == 0) return {NoteInput::None, false};
    clap_note_port_info_t info{};
    if (!ports->get(plugin, 0, true, &info)) return {NoteInput::None, false};
    const std::uint32_t d = info.supported_dialects;
    if (d & CLAP_NOTE_DIALECT_CLAP)
        return {NoteInput::Clap, (d & (CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE)) != 0};
    if (d & CLAP_NOTE_DIALECT_MIDI) return {NoteInput::Midi, true};
    if (d & CLAP_NOTE_DIALECT_MIDI_MPE) return {NoteInput::Mpe, true};
    return {NoteInput::None, false};
}

// Either form will do: embedded in a host window (false) or floating in its own (true).
bool supports_x11_editor(const clap_plugin_t* plugin, const clap_plugin_gui_t* gui) {
    if (!gui->is_api_supported) return false;
    return gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) || gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true);
}

std::expected<void, std::string> ClapAdapter::start(const PluginDescriptor& descriptor, std::uint32_t sample_rate,
                                                    std::uint32_t max_frames, bool sidechain) {
    const auto* ports = extension<clap_plugin_audio_ports_t>(plugin_, CLAP_EXT_AUDIO_PORTS);
    if (!ports) return std::unexpected(std::string("the plugin declares no audio ports"));
    const auto [inputs, has_input] = main_port_channels(plugin_, ports, true);
    const auto [outputs, has_output] = main_port_channels(plugin_, ports, false);
    if (!has_output) return std::unexpected(std::string("the plugin has no audio output"));
    // No input at all is allowed here, for instruments: 0 in and 2 out passes, and is refused
    // below only if there is no note input either. 4 out is refused.
    if (inputs > 2 || (outputs != 1 && outputs != 2))
        return std::unexpected(fmt::format("only mono and stereo plugins are supported ({} in, {} out)", inputs, outputs));
    (void)has_input;
    const std::uint32_t sidechain_channels = inputs != 0 && sidechain ? clap_sidechain_channels(plugin_) : 0;
    const auto [note_input, accepts_midi] = clap_note_input(plugin_);
    if (inputs == 0 && note_input == NoteInput::None)
        return std::unexpected(std::string("the plugin has neither an audio input nor a note input"));

    // The smallest block is given as 1 frame because parameter changes cut a block into pieces,
    // and a piece may be that short.
    if (!plugin_->activate || !plugin_->activate(plugin_, static_cast<double>(sample_rate), 1, max_frames))
        return std::unexpected(fmt::format("cannot activate {}: the plugin refused to activate", descriptor.id));
    // Set at once, so that the destructor deactivates the plug-in if a later step fails.
    activated_ = true;

    const auto* latency_ext = extension<clap_plugin_latency_t>(plugin_, CLAP_EXT_LATENCY);
    const std::uint32_t latency = latency_ext && latency_ext->get ? latency_ext->get(plugin_) : 0;
    params_ = extension<clap_plugin_params_t>(plugin_, CLAP_EXT_PARAMS);
    gui_ = extension<clap_plugin_gui_t>(plugin_, CLAP_EXT_GUI);
    render_ = extension<clap_plugin_render_t>(plugin_, CLAP_EXT_RENDER);
    host_data_->block->set_latency(latency);

    info_.descriptor = descriptor;
    info_.input_channels = inputs;
    info_.output_channels = outputs;
    info_.latency = latency;
    info_.sidechain_channels = sidechain_channels;
    info_.has_editor = gui_ && supports_x11_editor(plugin_, gui_);
    // Must come after params_ is set, or the list would be empty.
    info_.params = params(std::nullopt);
    sample_rate_ = static_cast<double>(sample_rate);
    max_frames_ = max_frames;
    hard_realtime_ = render_ && render_->has_hard_realtime_requirement && render_->has_hard_realtime_requirement(plugin_);
    std::vector<clap_id> read_only, writable;
    for (const ParamInfo& p : info_.params) (p.read_only ? read_only : writable).push_back(p.id);
    std::ranges::sort(read_only);
    std::ranges::sort(writable);
    // Sized before the thread starts; give_loaded_values then just overwrites entries, so the
    // storage does not move while both threads use it.
    control_->loaded_values.resize(writable.size());

    clap_detail::AudioThreadSetup setup{
        .note_input = note_input,
        .accepts_midi = accepts_midi,
        .block = host_data_->block,
        .control = control_,
        .has_render_mode = render_ && render_->set,
        .hard_realtime = hard_realtime_,
        .read_only = std::move(read_only),
        .writable = std::move(writable),
        .plugin = plugin_,
        .params = params_,
        .input_channels = inputs,
        .output_channels = outputs,
        .sample_rate = static_cast<double>(sample_rate),
        .sidechain_channels = sidechain_channels,
        .output_ports = {},
        .main_output = 0,
        .input_ports = {},
    };
    // With a single output port the list stays empty and main_output 0. `main` holds a value here
    // because a plug-in without a valid output port was refused above.
    if (PortLayout outs = port_layout(plugin_, ports, false); outs.channels.size() > 1) {
        setup.output_ports = std::move(outs.channels);
        setup.main_output = *outs.main;
    }
    // The block feeds the first input port (and the second with a side-chain): the main one when
    // there are several, as the side-chain check requires.
    if (PortLayout ins = port_layout(plugin_, ports, true); ins.channels.size() > 1 && ins.main == 0)
        setup.input_ports = std::move(ins.channels);
    try {
        // The setup is moved into the thread with its own shared pointers to the block and the
        // control, so these outlive the adapter if the thread is ever detached.
        audio_thread_ = std::thread(clap_detail::clap_audio_thread, std::move(setup));
    } catch (const std::system_error& e) {
        // The system may have no thread to give. The exception becomes an ordinary load error, and
        // the caller's adapter then deactivates and destroys the plug-in.
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

Response ClapAdapter::open_editor(const std::string& title, std::optional<std::uint64_t> owner, bool hidden) {
    // Opening twice is harmless: a floating editor is left as it is, and a host window is shown
    // again unless it is to stay hidden.
    if (std::holds_alternative<EditorFloating>(editor_)) return responses::Done{};
    if (auto* window = std::get_if<EditorWindow>(&editor_)) {
        if (!hidden) show_editor_window(*window);
        return responses::Done{};
    }
    if (!gui_ || !info_.has_editor) return responses::Error{"the plugin has no editor the host can show"};
    // Besides asking, this creates the GUI. After a true result it exists and must be destroyed on
    // each path that does not end with an open editor.
    const auto supported = [&](bool floating) {
        return gui_->is_api_supported && gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, floating) && gui_->create &&
               gui_->create(plugin_, CLAP_WINDOW_API_X11, floating);
    };
    if (supported(false)) {
        ClapEditorView view(plugin_, gui_);
        auto window = create_editor_window(view, title, owner, hidden);
        if (window) {
            editor_ = *window;
            return responses::Done{};
        }
        // The embedded GUI has to go before the floating one is created, since a plug-in has one
        // GUI at a time.
        if (gui_->destroy) gui_->destroy(plugin_);
        print_line(fmt::format("embedding the editor failed: {}", window.error()));
    }
    if (supported(true)) {
        if (owner && gui_->set_transient) {
            clap_window_t w{};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = static_cast<clap_xwnd>(*owner);
            gui_->set_transient(plugin_, &w);
        }
        // The title is a courtesy: one with an embedded NUL is skipped rather than passed on cut
        // short, and the editor opens all the same.
        if (title.find('\0') == std::string::npos && gui_->suggest_title) gui_->suggest_title(plugin_, title.c_str());
        if (gui_->show && gui_->show(plugin_)) {
            editor_ = EditorFloating{};
            return responses::Done{};
        }
        if (gui_->destroy) gui_->destroy(plugin_);
        return responses::Error{"the plugin could not show its editor"};
    }
    return responses::Error{"the plugin could not create its editor"};
}

void ClapAdapter::close_editor() {
    // The state is cleared before the plug-in is called, so a second close finds nothing left to
    // do.
    const ClapEditorState was = std::exchange(editor_, EditorClosed{});
    if (std::holds_alternative<EditorClosed>(was)) return;
    // The plug-in's GUI goes before the host window it is embedded in, or it would be left drawing
    // into a window that no longer exists.
    end_gui(true);
    if (const auto* window = std::get_if<EditorWindow>(&was)) {
        EditorWindow w = *window;
        destroy_editor_window(w);
    }
}

// Parks the audio thread, deactivates the plug-in, sets the render mode, activates it again and
// lets the thread go on. This serves both a restart the plug-in asked for and a change between
// realtime and offline rendering.
void ClapAdapter::reactivate(bool offline) {
    clap_detail::ClapControl& c = *control_;
    {
        std::lock_guard lock(c.mutex);
        c.pause = true;
        c.changed.notify_all();
    }
    // The thread may be waiting for a block rather than on the condition variable, and would not
    // notice the pause.
    host_data_->block->wake_audio_thread();
    std::unique_lock lock(c.mutex);
    if (!c.changed.wait_for(lock, std::chrono::seconds(2), [&] { return c.paused; })) {
        // The audio thread is stuck in the plug-in, which cannot be deactivated under it; the
        // next idle asks again.
        c.pause = false;
        c.changed.notify_all();
        // idle has already cleared the flag, so it is set again; otherwise the plug-in's request
        // would be lost.
        c.restart.store(true, std::memory_order_release);
        return;
    }
    // The plug-in is called without the mutex, as activating may take long and may call back into
    // the host. `pause` is still set meanwhile.
    lock.unlock();
    if (activated_ && plugin_->deactivate) plugin_->deactivate(plugin_);
    // Done between deactivate and activate, so the plug-in can prepare for the new mode while it
    // is not processing.
    if (render_ && render_->set && !hard_realtime_)
        render_->set(plugin_, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
    activated_ = plugin_->activate && plugin_->activate(plugin_, sample_rate_, 1, max_frames_);
    if (activated_) publish_latency();
    else print_line(fmt::format("cannot activate {}: the plugin refused to activate", info_.descriptor.id));
    lock.lock();
    // Recorded even if the plug-in has no render mode to set. Otherwise idle would find wanted and
    // applied different on each pass and reactivate endlessly.
    c.offline_applied = offline;
    // Tells the audio thread that activation failed and there is no active plug-in to process
    // with.
    c.inactive = !activated_;
    c.pause = false;
    c.changed.notify_all();
}

// One turn of the main thread's work: pending callbacks, then a restart or mode change, editor
// requests, window events and timers. Returns how long the caller may sleep before the next turn.
std::chrono::nanoseconds ClapAdapter::idle() {
    std::deque<EditorRequest> requests;
    {
        std::lock_guard lock(host_data_->mutex);
        // Swapped out under the lock and handled without it, so the plug-in can post again
        // meanwhile; what it posts then waits for the next turn.
        requests.swap(host_data_->editor_requests);
    }
    run_main_thread_callbacks();

    bool wanted_offline = false, applied = false;
    {
        std::lock_guard lock(control_->mutex);
        wanted_offline = control_->wanted_offline;
        applied = control_->offline_applied;
    }
    // The exchange stands on the left so that it runs each time: a restart wanted together with a
    // mode change is cleared and served by the one reactivation.
    if (control_->restart.exchange(false, std::memory_order_acq_rel) || wanted_offline != applied)
        reactivate(wanted_offline);
    publish_latency();

    for (const EditorRequest& r : requests) {
        // Looked up afresh for each request, because a Closed earlier in the queue may have taken
        // the window away; a Resize after it then does nothing.
        auto* window = std::get_if<EditorWindow>(&editor_);
        switch (r.kind) {
            case EditorRequest::Kind::Resize:
                if (window) set_client_size(window->window, r.width, r.height);
                break;
            case EditorRequest::Kind::Show:
                if (window) show_editor_window(*window);
                break;
            // Accepted but without effect: the window stays as it is.
            case EditorRequest::Kind::Hide: break;
            case EditorRequest::Kind::Closed: {
                // The plug-in closed its editor: the host window is no longer ours to keep.
                const ClapEditorState was = std::exchange(editor_, EditorClosed{});
                if (auto* w = std::get_if<EditorWindow>(&was)) {
                    // destroy_editor_window changes its argument, and `was` is const.
                    EditorWindow copy = *w;
                    destroy_editor_window(copy);
                }
                // When the plug-in reports its GUI as destroyed, CLAP still expects a destroy call
                // from the host as the acknowledgement.
                if (!std::holds_alternative<EditorClosed>(was) && gui_ && r.destroyed && gui_->destroy) gui_->destroy(plugin_);
                break;
            }
        }
    }

    if (auto* window = std::get_if<EditorWindow>(&editor_); window && gui_) {
        ClapEditorView view(plugin_, gui_);
        // False means that the window is to close. The state is cleared first, then the GUI ends,
        // then the window goes, the same order as in close_editor.
        if (!pump_editor_events(*window, view)) {
            EditorWindow w = *window;
            editor_ = EditorClosed{};
            end_gui(true);
            destroy_editor_window(w);
        }
    }

    const auto now = Clock::now();
    // The due ids are collected before any callback runs, so a timer registered by one of them
    // waits for a later turn.
    const auto due = host_data_->take_due_timers(now);
    for (clap_id id : due) {
        const auto* timers = extension<clap_plugin_timer_support_t>(plugin_, CLAP_EXT_TIMER_SUPPORT);
        if (!timers || !timers->on_timer) break;
        timers->on_timer(plugin_, id);
    }

    const std::chrono::nanoseconds limit =
        std::holds_alternative<EditorClosed>(editor_) ? std::chrono::nanoseconds(kIdleWithoutEditor) : kIdleWithEditor;
    // The clock is read again because the callbacks took time. A timer 5 ms away shortens a longer
    // limit to 5 ms; an overdue one gives 0.
    const auto next = host_data_->time_to_next_timer(Clock::now());
    if (next && *next <= limit) return std::chrono::duration_cast<std::chrono::nanoseconds>(*next);
    return limit;
}

}  // namespace

// The id is held to a stricter rule than the other texts: it must be non-empty, valid UTF-8,
// because it is compared and passed back to the factory, and a repaired id would no longer match.
// Names and the rest are only for display and are repaired instead.
std::optional<PluginDescriptor> clap_descriptor_info(const std::filesystem::path& bundle,
                                                     const clap_plugin_descriptor_t* d) {
    if (!d || !d->id) return std::nullopt;
    const std::string_view id(d->id, strnlen(d->id, kMaxPluginText));
    if (id.empty() || !core::is_valid_utf8(id)) return std::nullopt;
    PluginDescriptor out;
    out.format = plugin::PluginFormat::Clap;
    out.path = bundle;
    out.id = std::string(id);
    out.name = plugin_text(d->name);
    out.vendor = plugin_text(d->vendor);
    out.version = plugin_text(d->version);
    out.description = plugin_text(d->description);
    if (d->features)
        for (std::size_t i = 0; i < 1024 && d->features[i]; ++i) out.features.push_back(plugin_text(d->features[i]));
    return out;
}

// The descriptors are copies, so they stay valid when the bundle closes on return. An entry
// without a usable id is left out; it does not fail the list.
std::expected<std::vector<PluginDescriptor>, std::string> list_clap_plugins(const std::filesystem::path& bundle) {
    auto library = ClapLibrary::open(bundle);
    if (!library) return std::unexpected(fmt::format("cannot load {}: {}", core::display_path(bundle), library.error()));
    const clap_plugin_factory_t* factory = (*library)->factory();
    if (!factory) return std::unexpected(std::string("the bundle has no plugin factory"));
    std::vector<PluginDescriptor> list;
    // Capped, so a nonsensical count from the plug-in cannot keep the loop going for billions of
    // entries.
    const std::uint32_t count = factory->get_plugin_count ? std::min(factory->get_plugin_count(factory), 4096u) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!factory->get_plugin_descriptor) break;
        if (auto d = clap_descriptor_info(bundle, factory->get_plugin_descriptor(factory, i))) list.push_back(std::move(*d));
    }
    return list;
}

std::expected<std::unique_ptr<HostedPlugin>, std::string> load_clap_plugin(const std::filesystem::path& path,
                                                                          const std::string& plugin_id,
                                                                          std::uint32_t sample_rate, std::uint32_t max_frames,
                                                                          std::shared_ptr<plugin::HostBlock> block,
                                                                          bool sidechain) {
    auto list = list_clap_plugins(path);
    if (!list) return std::unexpected(list.error());
    auto match = std::ranges::find(*list, plugin_id, &PluginDescriptor::id);
    if (match == list->end())
        return std::unexpected(fmt::format("{} has no plugin {}", core::display_path(path), plugin_id));
    // The listing above let go of its library, so unless someone else holds the bundle this loads
    // and initialises it again. This pointer is the one the adapter keeps.
    auto library = ClapLibrary::open(path);
    if (!library) return std::unexpected(fmt::format("cannot load {}: {}", core::display_path(path), library.error()));
    if (plugin_id.find('\0') != std::string::npos) return std::unexpected(std::string("invalid plugin ID"));

    // Needed before the instance, which receives the host record on creation and may ask it for
    // extensions during init.
    auto host_data = make_host_data(std::move(block));
    const clap_plugin_factory_t* factory = (*library)->factory();
    const clap_plugin_t* plugin =
        factory && factory->create_plugin ? factory->create_plugin(factory, &host_data->host, plugin_id.c_str()) : nullptr;
    if (!plugin) return std::unexpected(fmt::format("cannot create {}: the factory made no plugin", plugin_id));
    if (!plugin->init || !plugin->init(plugin)) {
        // An instance whose init failed still has to be destroyed by the host, and there is no
        // adapter yet to do it.
        if (plugin->destroy) plugin->destroy(plugin);
        return std::unexpected(fmt::format("cannot create {}: the plugin failed to initialise", plugin_id));
    }
    auto adapter = std::make_unique<ClapAdapter>(std::move(*library), std::move(host_data), plugin);
    // From here on the adapter owns everything: when start fails, its destructor undoes as much as
    // was done.
    if (auto started = adapter->start(*match, sample_rate, max_frames, sidechain); !started)
        return std::unexpected(started.error());
    return adapter;
}

}  // namespace daw::host
