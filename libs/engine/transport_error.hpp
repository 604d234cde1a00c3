#pragma once
// The one error value of the audio engine: the transport, the device streams and their owner
// threads, and the test tone all fail with it.
#include <expected>
#include <ostream>
#include <string>

#include "graph/mixing.hpp"

namespace daw::engine {

struct TransportError {
    enum class Kind { Invalid, QueueFull, Disconnected, Device, Render };
    Kind kind = Kind::Invalid;
    std::string text;             // Invalid: the fixed text; Device: the device or system text
    graph::ProcessError render;   // Render: the graph's error

    static TransportError invalid(std::string fixed_text) { return {Kind::Invalid, std::move(fixed_text), {}}; }
    static TransportError queue_full() { return {Kind::QueueFull, {}, {}}; }
    static TransportError disconnected() { return {Kind::Disconnected, {}, {}}; }
    static TransportError device(std::string device_text) { return {Kind::Device, std::move(device_text), {}}; }
    static TransportError render_error(graph::ProcessError error) { return {Kind::Render, {}, error}; }

    std::string message() const;     // the user-facing text
    std::string debug_text() const;   // the variant name and its payload
    bool operator==(const TransportError&) const = default;
};

std::string transport_error_text(const TransportError& error);

template <class T>
using TransportResult = std::expected<T, TransportError>;

inline std::ostream& operator<<(std::ostream& out, const TransportError& error) { return out << error.debug_text(); }

}  // namespace daw::engine
