/*
 * Turns a TransportError into two strings: a sentence from message(), which forwards to
 * transport_error_text, and a compact form from debug_text() that names the kind. Both switch on
 * the kind, and the text or render member is read only for the kinds that use it.
 */
#include "engine/transport_error.hpp"

#include <fmt/format.h>

namespace daw::engine {
namespace {

const char* process_kind_name(graph::ProcessError::Kind kind) {
    switch (kind) {
        case graph::ProcessError::Kind::ProcessorRequired: return "ProcessorRequired";
        case graph::ProcessError::Kind::BlockCapacity: return "BlockCapacity";
        case graph::ProcessError::Kind::ChannelLengths: return "ChannelLengths";
        case graph::ProcessError::Kind::TimeRange: return "TimeRange";
    }
    // Reached only by a value that matches no case above; a new Kind without its own case would
    // print as this.
    return "Unknown";
}

}  // namespace

std::string transport_error_text(const TransportError& error) {
    switch (error.kind) {
        case TransportError::Kind::Invalid: return error.text;
        case TransportError::Kind::QueueFull: return "transport command queue is full; retry on the control thread";
        case TransportError::Kind::Disconnected: return "audio renderer has disconnected";
        case TransportError::Kind::Device: return fmt::format("audio device: {}", error.text);
        case TransportError::Kind::Render: return error.render.message();
    }
    return {};
}

std::string TransportError::message() const { return transport_error_text(*this); }

std::string TransportError::debug_text() const {
    switch (kind) {
        // The :? format quotes and escapes the text, so a line break in it shows as \n and the
        // result stays on one line.
        case Kind::Invalid: return fmt::format("Invalid({:?})", text);
        case Kind::QueueFull: return "QueueFull";
        case Kind::Disconnected: return "Disconnected";
        case Kind::Device: return fmt::format("Device({:?})", text);
        // Gives just the kind, as in Render(TimeRange); the wording of the render error appears
        // only in message().
        case Kind::Render: return fmt::format("Render({})", process_kind_name(render.kind));
    }
    return {};
}

}  // namespace daw::engine
