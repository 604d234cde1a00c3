/*
 * Lists and opens MIDI inputs through the ALSA sequencer, and offers an in-process fake behind the
 * same interface. Listing and connecting run the same port scan, so an index taken from the list
 * is meaningful while the ports stay as they were. An ALSA connection owns its sequencer handle,
 * its event decoder and a polling thread that turns events into bytes for the callback. The layer
 * given out by default is one shared pointer under a mutex, filled on first request unless another
 * was installed.
 */
#include "engine/midi_devices.hpp"

#include <alsa/asoundlib.h>

#include "engine/alsa_library.hpp"
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/thread_name.hpp"
#include "engine/alsa_quiet.hpp"

namespace daw::engine {

namespace {

std::string alsa_text(int code) { return alsa().snd_strerror(code); }

// The client and port numbers together address a sequencer port; subscribing needs them, as a list
// position means nothing to ALSA.
struct PortAddress {
    int client = 0, port = 0;
};

// The sequencer's ports that others can read from and subscribe to, in client and port order. A
// machine without a sequencer device simply has no ports.
std::expected<std::vector<std::pair<PortAddress, std::string>>, std::string> readable_ports() {
    silence_alsa_errors();
    std::vector<std::pair<PortAddress, std::string>> out;
    snd_seq_t* seq = nullptr;
    if (int rc = alsa().snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0); rc < 0) {
        if (rc == -ENOENT || rc == -ENODEV) return out;
        return std::unexpected(alsa_text(rc));
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    // Both info blocks live on this function's stack, so no return path has to free them; they are
    // allocated outside the loops so that the stack does not grow with each client.
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Minus one stands before the first client, so the first query finds the lowest one; the port
    // query below starts the same way.
    alsa().snd_seq_client_info_set_client(client, -1);
    const int self = alsa().snd_seq_client_id(seq);
    while (alsa().snd_seq_query_next_client(seq, client) >= 0) {
        const int id = alsa().snd_seq_client_info_get_client(client);
        // Leaves out the handle opened for this very scan and ALSA's own system client.
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
        alsa().snd_seq_port_info_set_client(port, id);
        alsa().snd_seq_port_info_set_port(port, -1);
        while (alsa().snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = alsa().snd_seq_port_info_get_capability(port);
            const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both bits must be set: a port that can be read but not subscribed to could not be
            // connected later.
            if ((caps & wanted) != wanted) continue;
            const char* name = alsa().snd_seq_port_info_get_name(port);
            out.push_back({{id, alsa().snd_seq_port_info_get_port(port)}, name ? name : ""});
        }
    }
    alsa().snd_seq_close(seq);
    return out;
}

// Takes over the sequencer handle and the parser, and runs the callback on its own thread until
// destroyed.
class AlsaConnection final : public MidiInputConnection {
public:
    AlsaConnection(snd_seq_t* seq, snd_midi_event_t* parser, MidiMessageCallback callback)
        : seq_(seq), parser_(parser), callback_(std::move(callback)) {
        // Started in the constructor's body, when all members including stop_ are initialized,
        // because run reads them at once.
        thread_ = std::thread([this] { run(); });
    }
    ~AlsaConnection() override {
        stop_.store(true, std::memory_order_release);
        // The join comes before the frees because run uses both handles. For the same reason a
        // callback must not destroy its own connection: the thread would be joining itself.
        thread_.join();
        alsa().snd_midi_event_free(parser_);
        alsa().snd_seq_close(seq_);
    }

private:
    void run() {
        core::set_current_thread_name("daw-midi-input");
        std::vector<pollfd> fds(static_cast<std::size_t>(alsa().snd_seq_poll_descriptors_count(seq_, POLLIN)));
        alsa().snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
        std::uint8_t bytes[256];
        // The timeout bounds how long closing the port waits for this thread.
        while (!stop_.load(std::memory_order_acquire)) {
            // A timeout and a failed poll both lead back to the stop check, at most about 50 ms
            // after the flag is set when no events arrive.
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            snd_seq_event_t* event = nullptr;
            // One wake-up can bring several events. Those already in the library's buffer no
            // longer make poll report the descriptor, so they are drained before the next wait.
            while (alsa().snd_seq_event_input(seq_, &event) >= 0 && event) {
                // Events without a MIDI byte form give no positive length and are skipped. The
                // buffer is reused, so the callback's span is valid only during the call.
                const long length = alsa().snd_midi_event_decode(parser_, bytes, sizeof bytes, event);
                if (length > 0) callback_(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)));
                if (alsa().snd_seq_event_input_pending(seq_, 0) <= 0) break;
            }
        }
    }

    snd_seq_t* seq_;
    snd_midi_event_t* parser_;
    MidiMessageCallback callback_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Holds no state: each call opens a sequencer handle of its own.
class AlsaMidiLayer final : public MidiDeviceLayer {
public:
    std::expected<std::vector<std::string>, std::string> input_ports() override {
        auto ports = readable_ports();
        if (!ports) return std::unexpected(ports.error());
        std::vector<std::string> names;
        for (auto& [address, name] : *ports) names.push_back(std::move(name));
        return names;
    }

    std::expected<std::unique_ptr<MidiInputConnection>, std::string> connect(std::size_t index,
                                                                             std::string_view client_name,
                                                                             MidiMessageCallback callback) override {
        // Scans again, since input_ports handed out names without addresses; an index past the
        // current end means the port has gone.
        auto ports = readable_ports();
        if (!ports) return std::unexpected(ports.error());
        if (index >= ports->size()) return std::unexpected(std::string("the port is gone"));
        const PortAddress source = (*ports)[index].first;
        silence_alsa_errors();
        snd_seq_t* seq = nullptr;
        // Non-blocking mode makes reading an empty queue return at once, so the thread gets back
        // to its stop check.
        if (int rc = alsa().snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK); rc < 0)
            return std::unexpected(alsa_text(rc));
        const std::string name(client_name);
        alsa().snd_seq_set_client_name(seq, name.c_str());
        // The new port is the receiving end, so it offers write access, the counterpart of the
        // read access that the scan asks of sources.
        const int port =
            alsa().snd_seq_create_simple_port(seq, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_midi_event_t* parser = nullptr;
        // rc carries the first failure through the remaining steps, so one branch cleans up. The
        // parser is created last, which leaves just the sequencer to close there.
        int rc = port < 0 ? port : alsa().snd_seq_connect_from(seq, port, source.client, source.port);
        if (rc >= 0) rc = alsa().snd_midi_event_new(256, &parser);
        if (rc < 0) {
            alsa().snd_seq_close(seq);
            return std::unexpected(alsa_text(rc));
        }
        alsa().snd_midi_event_no_status(parser, 1);  // whole messages, never running status
        return std::make_unique<AlsaConnection>(seq, parser, std::move(callback));
    }
};

std::mutex default_mutex;
// Guarded by default_mutex; empty until the first request, and empty again if a null layer is
// installed, after which the next request makes an ALSA layer.
SharedMidiLayer installed;

}  // namespace

// Stands outside the unnamed namespace because FakeMidiLayer befriends this very name. It keeps a
// plain reference, so the layer must outlive it.
class FakeConnection final : public MidiInputConnection {
public:
    explicit FakeConnection(FakeMidiLayer& layer) : layer_(layer) {}
    ~FakeConnection() override {
        // Waits for a play in progress, so the callback cannot run once the destructor has
        // returned.
        std::lock_guard lock(layer_.mutex_);
        std::erase_if(layer_.listeners_, [&](const FakeMidiLayer::Listener& l) { return l.owner == this; });
    }

private:
    FakeMidiLayer& layer_;
};

SharedMidiLayer alsa_midi_layer() { return std::make_shared<AlsaMidiLayer>(); }

SharedMidiLayer default_midi_layer() {
    std::lock_guard lock(default_mutex);
    if (!installed) installed = alsa_midi_layer();
    return installed;
}

void set_default_midi_layer(SharedMidiLayer layer) {
    std::lock_guard lock(default_mutex);
    installed = std::move(layer);
}

// Read without the mutex, as the port list does not change after construction.
std::expected<std::vector<std::string>, std::string> FakeMidiLayer::input_ports() { return ports_; }

std::expected<std::unique_ptr<MidiInputConnection>, std::string> FakeMidiLayer::connect(std::size_t port,
                                                                                       std::string_view client_name,
                                                                                       MidiMessageCallback callback) {
    if (refuse_connections) return std::unexpected(std::string("the port refused the connection"));
    if (port >= ports_.size()) return std::unexpected(std::string("the port is gone"));
    // Made before the lock: should adding the listener throw, the lock is released first and the
    // connection's destructor can take the same mutex.
    auto connection = std::make_unique<FakeConnection>(*this);
    std::lock_guard lock(mutex_);
    client_name_ = std::string(client_name);
    listeners_.push_back({port, std::move(callback), connection.get()});
    return connection;
}

bool FakeMidiLayer::play(std::size_t port, std::span<const std::uint8_t> message) {
    // Callbacks run with the mutex held, so they must not call play, connect or last_client_name
    // on this layer or destroy one of its connections. Every listener on the port hears the
    // message.
    std::lock_guard lock(mutex_);
    bool heard = false;
    for (const Listener& l : listeners_)
        if (l.port == port) {
            l.callback(message);
            heard = true;
        }
    return heard;
}

std::string FakeMidiLayer::last_client_name() const {
    std::lock_guard lock(mutex_);
    return client_name_;
}

}  // namespace daw::engine
