#pragma once
// The window's accessibility tree as screen readers see it over AT-SPI2: each frame's nodes become
// accessible objects under one application and one frame, with roles, names, values, states and
// extents; changes are signalled as they happen, and a new live status node is also sent as an
// announcement. The objects live on a thread of their own that serves the bus, so a screen reader
// is answered at once even while the window sleeps. Without an accessibility bus the bridge does
// not start and the window goes on without it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/a11y.hpp"

namespace daw::hearing {

enum class LiveSetting : std::uint8_t { Off, Polite, Assertive };

struct AccessibleNode {
    std::string key;           // the tree's id, for a value asked for by a screen reader
    std::uint64_t id = 0;
    std::uint64_t parent = 0;  // 0: a child of the window's frame
    shell::Role role = shell::Role::Label;
    std::string name;
    std::string value;  // the value as text; also the description
    std::optional<double> number;  // sliders, faders, meters, progress: the value's number
    std::optional<double> minimum, maximum;  // a number a screen reader may set: its range
    std::optional<std::uint32_t> caret;      // text fields: the caret, in characters
    bool enabled = true, focusable = false, focused = false, selectable = false, selected = false;
    bool checkable = false, checked = false, expanded = false;
    LiveSetting live = LiveSetting::Off;
    int x = 0, y = 0, width = 0, height = 0;  // window pixels
    bool operator==(const AccessibleNode&) const = default;
};

// The exported form of one frame's tree: string ids hashed, parents before children, states and
// numbers read from the nodes; a status node is an assertive live region.
std::vector<AccessibleNode> accessible_nodes(const std::vector<shell::A11yNode>& nodes);
// The leading number of a value text ("-6.5 dB" gives -6.5, "-inf dB" gives none).
std::optional<double> leading_number(std::string_view text);

// Where the window's drawing area lies on the screen, in pixels.
struct WindowPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowPlace&) const = default;
};

class ScreenReaderBridge {
public:
    // Registers the program on the accessibility bus; none when no bus can be reached. `wake` is
    // called (on the bridge's thread) after a screen reader asked to set a value.
    static std::unique_ptr<ScreenReaderBridge> start(const std::string& program_name, const std::string& window_title,
                                                     std::function<void()> wake = {});
    virtual ~ScreenReaderBridge() = default;
    // Makes one native window's exported tree match this frame's nodes (parents before their
    // children), names its frame and places it. `window` is empty for the main window, else the
    // view's own native window; a window seen for the first time gets a frame of its own. Returns
    // at once; the bridge's thread applies it.
    virtual void publish(std::string window, std::vector<AccessibleNode> nodes, std::string window_title,
                         WindowPlace place) = 0;
    // A view's native window has closed: its frame goes.
    virtual void close(std::string window) = 0;
};

}  // namespace daw::hearing
