#pragma once
// The one interface through which the serve loop drives a loaded plug-in, whatever its standard,
// and the view through which editor windows reach a plug-in's editor.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/protocol.hpp"

namespace daw::host {

using plugin::LoadedPlugin;
using plugin::ParamInfo;
using plugin::Response;

struct EditorSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const EditorSize&) const = default;
};

// A borrowed view of an open editor; main thread only.
class EditorView {
public:
    virtual ~EditorView() = default;
    virtual void set_scale(double scale) = 0;
    virtual bool can_resize() = 0;
    virtual std::optional<EditorSize> get_size() = 0;
    // Places the editor into the host's window (an X11 window id).
    virtual std::expected<void, std::string> attach(unsigned long window) = 0;
    virtual EditorSize check_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_size(std::uint32_t width, std::uint32_t height) = 0;
};

// One loaded plug-in. Every operation runs on the main thread; failures come back inside the
// answers, never as an end of the serve loop.
class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;
    virtual const LoadedPlugin& loaded_info() const = 0;
    virtual std::vector<ParamInfo> params(const std::optional<std::vector<std::uint32_t>>& filter) = 0;
    virtual std::vector<std::optional<std::string>> param_texts(std::uint32_t id, const std::vector<double>& values) = 0;
    virtual std::optional<double> param_from_text(std::uint32_t id, const std::string& text) = 0;
    virtual Response save_state() = 0;
    virtual Response load_state(const std::vector<std::uint8_t>& bytes) = 0;
    virtual Response open_editor(const std::string& title, std::optional<std::uint64_t> owner, bool hidden) = 0;
    virtual void close_editor() = 0;
    virtual plugin::responses::Editor editor_state() = 0;
    // Main-thread housekeeping; returns the longest wait before the next call.
    virtual std::chrono::nanoseconds idle() = 0;
    // Lets the plug-in's own threads cut the serve loop's wait short (called once, before serving).
    virtual void set_waker(std::function<void()> wake) { (void)wake; }
    virtual void shutdown() = 0;
};

// Asks for real-time scheduling for the calling audio thread; without the right it stays as it is.
void raise_audio_thread_priority() noexcept;

inline constexpr std::chrono::milliseconds kIdleWithEditor{5};
inline constexpr std::chrono::milliseconds kIdleWithoutEditor{50};

}  // namespace daw::host
