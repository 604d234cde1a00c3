#pragma once
// The window's accessibility tree as screen readers see it over AT-SPI2: each frame's nodes become
// accessible objects under one application and one frame, with roles, names, values, states and
// extents; changes are signalled as they happen, and a new live status node is also sent as an
// announcement. Without an accessibility bus the bridge does not start and the window goes on
// without it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daw::hearing {

enum class AccessibleRole : std::uint8_t { Dialog, List, ListItem, Label, StatusBar, Button, Text };
enum class LiveSetting : std::uint8_t { Off, Polite, Assertive };

struct AccessibleNode {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;  // 0: a child of the window's frame
    AccessibleRole role = AccessibleRole::Label;
    std::string name;
    std::string value;
    bool focusable = false, focused = false, selectable = false, selected = false;
    LiveSetting live = LiveSetting::Off;
    int x = 0, y = 0, width = 0, height = 0;  // window pixels
    bool operator==(const AccessibleNode&) const = default;
};

class ScreenReaderBridge {
public:
    // Registers the program on the accessibility bus; none when no bus can be reached.
    static std::unique_ptr<ScreenReaderBridge> start(const std::string& program_name, const std::string& window_title);
    virtual ~ScreenReaderBridge() = default;
    // Makes the exported tree match this frame's nodes (parents before their children).
    virtual void publish(const std::vector<AccessibleNode>& nodes) = 0;
    // Serves the bus's requests that have arrived; call once a frame.
    virtual void pump() = 0;
};

}  // namespace daw::hearing
