#pragma once
// MIDI input ports: listing them by name and connecting one, whose whole messages (status byte
// first) reach a callback on the layer's own thread. The ALSA sequencer serves them; a machine
// without a sequencer (no /dev/snd/seq, as in containers) lists no ports. Tests install a fake
// layer whose ports they play into.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace daw::engine {

// Runs on the layer's thread for every message; it must not block.
using MidiMessageCallback = std::function<void(std::span<const std::uint8_t>)>;

// An open port; destroying it stops the callbacks before it returns.
class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
};

class MidiDeviceLayer {
public:
    virtual ~MidiDeviceLayer() = default;
    // The input ports in the layer's order; a name that cannot be read is empty.
    virtual std::expected<std::vector<std::string>, std::string> input_ports() = 0;
    // Connects the port under the client name; the error is the layer's own text.
    virtual std::expected<std::unique_ptr<MidiInputConnection>, std::string> connect(std::size_t port,
                                                                                     std::string_view client_name,
                                                                                     MidiMessageCallback callback) = 0;
};
using SharedMidiLayer = std::shared_ptr<MidiDeviceLayer>;

// The ALSA sequencer's readable ports.
SharedMidiLayer alsa_midi_layer();
// The layer sessions use: the one installed by set_default_midi_layer, else ALSA's.
SharedMidiLayer default_midi_layer();
void set_default_midi_layer(SharedMidiLayer layer);

// Ports that exist only in the process: `play` delivers a message to the port's connection on the
// caller's thread, as the layer's thread would.
class FakeMidiLayer final : public MidiDeviceLayer {
public:
    explicit FakeMidiLayer(std::vector<std::string> ports) : ports_(std::move(ports)) {}
    std::expected<std::vector<std::string>, std::string> input_ports() override;
    std::expected<std::unique_ptr<MidiInputConnection>, std::string> connect(std::size_t port,
                                                                             std::string_view client_name,
                                                                             MidiMessageCallback callback) override;
    // False when nothing listens on the port.
    bool play(std::size_t port, std::span<const std::uint8_t> message);
    std::string last_client_name() const;
    bool refuse_connections = false;

private:
    friend class FakeConnection;
    struct Listener {
        std::size_t port;
        MidiMessageCallback callback;
        const void* owner;
    };
    std::vector<std::string> ports_;
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::string client_name_;
};

}  // namespace daw::engine
