#pragma once
// The window's accessibility tree, rebuilt every frame: each control drawn publishes one node
// (id, role, name, value, state, rectangle in window pixels). The shell's widget wrappers
// (widgets.hpp) publish by themselves; custom-drawn items (clips, faders, meters) call publish()
// with their own rectangle. Tests read the tree through the SONAVEL_A11Y_DUMP file; the
// screen-reader export reads the same nodes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace daw::shell {

enum class Role : std::uint8_t {
    Window, Panel, MenuBar, Menu, MenuItem, Button, Toggle, CheckBox, Slider, Fader, TextField, ComboBox,
    ListRow, Tab, Label, Heading, Dialog, Toast, ProgressBar, Clip, Track, Meter, Image, Group,
    List,    // a group of list rows
    Status,  // a live region: screen readers speak its name when it appears
};
std::string_view role_name(Role role);  // "button", "menu item", ...
std::optional<Role> role_from_name(std::string_view name);

// State bits of a node.
namespace node_state {
inline constexpr std::uint32_t kDisabled = 1u << 0;
inline constexpr std::uint32_t kFocused = 1u << 1;
inline constexpr std::uint32_t kChecked = 1u << 2;
inline constexpr std::uint32_t kSelected = 1u << 3;
inline constexpr std::uint32_t kExpanded = 1u << 4;
inline constexpr std::uint32_t kHovered = 1u << 5;
inline constexpr std::uint32_t kPressed = 1u << 6;
}  // namespace node_state

struct NodeRect {
    float x = 0, y = 0, w = 0, h = 0;  // window pixels, top left origin
    bool operator==(const NodeRect&) const = default;
};

// The number behind a value text that shows it another way ("35 %" for 0.35), with the range a
// screen reader may set it in.
struct NodeNumber {
    double value = 0, min = 0, max = 0;
    bool operator==(const NodeNumber&) const = default;
};

struct A11yNode {
    std::string id;      // unique within the frame: the parent's id, "/", the node's own key
    Role role = Role::Label;
    std::string name;    // what a screen reader says first (the visible label)
    std::string value;   // the current value as text ("-6.0 dB", "on", the field's text)
    std::uint32_t state = 0;
    NodeRect rect;
    std::string parent;  // the id of the enclosing node; empty at the top
    std::optional<NodeNumber> number;    // a control that takes a number: its value and range
    std::optional<std::uint32_t> caret;  // a text field: the caret, in characters from the start
    bool operator==(const A11yNode&) const = default;
};

class A11yTree {
public:
    // Forgets the last frame's nodes.
    void begin_frame(std::uint64_t frame);
    std::uint64_t frame() const { return frame_; }

    // Adds a node under the innermost open group; returns its id. A key repeated under one parent
    // gets "#2", "#3"... so ids stay unique when a list shows two equal names.
    std::string publish(Role role, std::string_view key, std::string_view name, NodeRect rect,
                        std::string_view value = {}, std::uint32_t state = 0);
    // Opens a group node (a window, panel, menu): nodes published until pop() are its children.
    void push(Role role, std::string_view key, std::string_view name, NodeRect rect, std::uint32_t state = 0);
    void pop();

    const std::vector<A11yNode>& nodes() const { return nodes_; }
    // The node published this frame under `id` (the last published is looked at first).
    A11yNode* node(std::string_view id);
    // The first node with this role and name, if any.
    const A11yNode* find(Role role, std::string_view name) const;

    // The dump the tests read: {"frame":N,"title":...,"screen":...,"nodes":[...]}.
    std::string to_json(std::string_view title, std::string_view screen) const;

private:
    std::uint64_t frame_ = 0;
    std::vector<A11yNode> nodes_;
    std::vector<std::string> open_;  // ids of the open groups, innermost last
    std::unordered_map<std::string, std::uint32_t> uses_;  // how often each id was asked for this frame
};

// The tree the widgets of the window being drawn publish into (set by the shell around each
// native window's frame; none outside a frame, when publishing does nothing).
A11yTree* current_a11y_tree();
void set_current_a11y_tree(A11yTree* tree);

// A screen reader's request to give a node a new value: any thread may ask; the control drawn
// under that id takes it in the next frame. A request nobody took by the end of the frame after
// the one it arrived in is dropped (its control is gone); a newer request replaces an older one.
void request_node_value(std::string id, double value);
std::optional<double> take_node_value_request(std::string_view id);

}  // namespace daw::shell
