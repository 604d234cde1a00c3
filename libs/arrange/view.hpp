#pragma once
// The arrange view: the timeline of tracks and clips in the project screen's centre. It reads the
// published snapshot and the worker's waveform pyramids, keeps its gestures in its own record of
// the window state, and sends one bridge command when a gesture ends.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "arrange/automation.hpp"
#include "arrange/clips.hpp"
#include "arrange/grid.hpp"
#include "arrange/header.hpp"
#include "arrange/info_line.hpp"
#include "arrange/ruler.hpp"
#include "arrange/timeline.hpp"
#include "arrange/tools.hpp"
#include "arrange/waveform.hpp"
#include "gui/status.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/screen_paint.hpp"
#include "shell/settings.hpp"
#include "shell/themes.hpp"

namespace daw::shell {
class ViewHost;
class A11yTree;
class Fonts;
struct WindowState;
}  // namespace daw::shell

namespace daw::arrange {

// What the pointer pressed, found from the regions the last drawing laid out.
struct Target {
    enum class Kind : std::uint8_t {
        None, Lanes, Clip, MidiClip, Gain, Fade, Header, HeaderButton, HeaderGrip, FolderToggle, RulerSeek,
        Locator, Marker, AddMarker, RulerGrip, ListEdge, Lane, LanePoint, TracksEmpty, Take, TakesEdge, ClipTool, VideoClip,
        TrackName, TrackPin, LaneMenu, LaneHide, LaneCurve
    };
    Target() = default;
    Target(Kind k, model::TrackId t = {}, model::ClipId c = {}, Zone z = Zone::Body, FadeKind f = FadeKind::In,
           HeaderButton b = HeaderButton::Mute, std::size_t i = 0)
        : kind(k), track(t), clip(c), zone(z), fade(f), button(b), index(i) {}
    Kind kind = Kind::None;
    model::TrackId track;
    model::ClipId clip;
    Zone zone = Zone::Body;
    FadeKind fade = FadeKind::In;
    HeaderButton button = HeaderButton::Mute;
    std::size_t index = 0;  // marker, automation point
    bool left = false;      // locator
};

struct HitRegion {
    Rect rect;
    Target target;
};

// The row offering a new track under a clip dragged below the last track belongs to another view
// library, which hands the view this hook.
struct DropRowPlace {
    Rect track_area;
    float row_top = 0, row_height = 0;  // the row below the last track
    TimeMap map;
    double start = 0, length = 0;       // the dragged clip, in seconds
    const shell::Fonts* fonts = nullptr;  // the families its words are written in
};
using NewTrackRowHook = std::function<void(const shell::ThemePalette&, const DropRowPlace&)>;

// Everything the view keeps between frames.
struct ArrangeState {
    TimelineView view;
    AutomationState automation;
    float scroll_x = 0, scroll_y = 0;
    std::optional<float> saved_wave_zoom;  // the waveform size the settings file holds
    std::set<model::TrackId> shown_takes;
    std::map<model::TrackId, float> take_lane_heights;  // without an entry: the default height

    struct Press {
        Target target;
        float x = 0, y = 0;
        bool dragging = false;
        bool cancelled = false;
    };
    std::optional<Press> press;
    std::optional<AudioDrag> audio_drag;
    std::optional<MidiDrag> midi_drag;
    std::optional<VideoDrag> video_drag;
    struct GainDrag {
        model::ClipId clip;
        double live = 0;
    };
    std::optional<GainDrag> gain_drag;
    struct FadeDrag {
        model::ClipId clip;
        FadeKind kind = FadeKind::In;
        Fades live;
    };
    std::optional<FadeDrag> fade_drag;
    LocatorDrag locator_drag;
    struct MarkerDrag {
        std::size_t index = 0;
        double live = 0;
    };
    std::optional<MarkerDrag> marker_drag;
    struct HeightDrag {
        model::TrackId track;
        float start_height = 0, start_y = 0;
    };
    std::optional<HeightDrag> height_drag;
    // A lane: the track and what its lane shows.
    struct LaneKey {
        model::TrackId track;
        LaneTarget target;
        bool operator==(const LaneKey&) const = default;
    };
    // A gesture on a lane's points: moving the selection (from the start points, the grabbed one
    // at `grabbed_time`), bending the segment from point `index`, or drawing a stroke.
    struct PointDrag {
        enum class Mode : std::uint8_t { Move, Curve, Draw };
        LaneKey lane;
        Mode mode = Mode::Move;
        std::size_t index = 0;  // the point grabbed, or the segment bent
        std::vector<model::AutomationPoint> start, live;
        std::set<std::size_t> moved;  // the points that move with the grabbed one
        double grabbed_time = 0;
        std::vector<model::AutomationPoint> stroke;  // drawn so far, in time order
    };
    std::optional<PointDrag> point_drag;
    // The selected points of one lane (a new selection on another lane replaces it), and the lane
    // the keys edit.
    struct LaneSelection {
        model::TrackId track;
        LaneTarget target;
        std::set<std::size_t> points;
    };
    std::optional<LaneSelection> lane_selection;
    std::optional<LaneKey> lane_focus;
    std::chrono::steady_clock::time_point lane_focus_at{};  // when a press last focused a lane
    // Points copied from a lane, timed from the first of them; pasted at the playhead.
    std::vector<model::AutomationPoint> lane_clipboard;
    // Delete (or Backspace), Ctrl+C, Ctrl+X and Ctrl+V for the focused lane, taken before the
    // panels and the window's own shortcuts see the keys.
    bool lane_remove = false, lane_copy = false, lane_cut = false, lane_paste = false;
    struct LaneBoxDrag {
        model::TrackId track;
        float x = 0, y = 0;  // where the box started
    };
    std::optional<LaneBoxDrag> lane_box_drag;
    std::optional<std::pair<float, float>> rubber_start;
    std::optional<std::chrono::steady_clock::time_point> last_seek;

    // The open context menu and what it is for.
    struct Menu {
        enum class Kind : std::uint8_t { Track, Empty, Marker, Clip, MidiClip, Take, VideoClip, Ruler, LaneChooser };
        Kind kind = Kind::Empty;
        model::TrackId track;
        model::ClipId clip;
        std::size_t index = 0;  // marker
    };
    std::optional<Menu> menu;
    // The "Part" window renaming a song part.
    struct PartRename {
        std::string old_name, buffer;
        bool focus = true;
    };
    std::optional<PartRename> part_rename;
    // A track's name being edited in place in its header.
    struct HeaderRename {
        model::TrackId track;
        std::string text;
        bool focus = true;
        Rect rect;  // where the field lies, set as the header is drawn
    };
    std::optional<HeaderRename> header_rename;

    // The clip information line's field being dragged or typed into, and the value it shows.
    std::optional<std::pair<InfoField, double>> info_edit;

    model::Color paint_colour = kDefaultPaintColour;  // what the colour tool paints
    remote::ThumbnailCache thumbnails;                 // pictures of the video rows

    std::vector<HitRegion> regions;  // laid out by the last drawing, topmost last
    Target hovered;                  // the region under the pointer at the end of the last frame
    shell::Animations header_hover;  // each track header's hover fraction, keyed by track
    NewTrackRowHook new_track_row;
    WaveformColumnCache waves;
};

// One frame's inputs, apart from the toolkit's own (pointer, buttons, draw list).
struct ArrangeFrame {
    ArrangeState& state;
    const model::Project& project;
    const gui::GuiUpdate& update;
    shell::Settings& settings;
    const shell::ThemePalette& palette;
    shell::A11yTree* a11y = nullptr;
    std::function<bool(gui::GuiCommand)> send;
    // Window state shared with the other views.
    std::optional<model::TrackId>& selected_track;
    std::optional<model::ClipId>& focused_clip;
    std::vector<model::ClipId>& selected_clips;
    double& idle_position;
    Locators& locators;
    bool engine_loops = false;
    bool snap = true;
    bool commands_caught_up = true;
    double playhead_sec = 0;
    // Keys of this frame (already taken from the input queue by the caller).
    std::optional<ZoomKey> zoom_key;
    bool escape = false;
    int mods = 0;  // shell's kMod* bits held
    std::uint8_t tool = kToolSelect;  // the edit tool (arrange/tools.hpp)
    shell::WindowState* window = nullptr;  // for what the menus open beyond the view
    const shell::Fonts* fonts = nullptr;   // the families of the empty project's hint
    bool project_action_waits = false;     // the save prompt holds a project action back
    std::optional<std::pair<double, double>> engine_loop = std::nullopt;  // seconds, while the engine loops
};

// Draws the timeline into the toolkit's current window at the cursor, filling the space left.
void draw_arrange(ArrangeFrame& frame);

// The clip information line: one row at the cursor for the primary selected audio clip.
void draw_info_line(ArrangeFrame& frame);

// A track's volume or pan while its control is dragged: a touch while the transport plays and the
// track writes automation, and then the control moves at once (the release sends the value).
void write_level_automation(shell::WindowState& state, const model::ValueTarget& target, double value);
// The same for the level of `track`'s send to `bus`.
void write_send_automation(shell::WindowState& state, model::TrackId track, model::TrackId bus, double level_db,
                           bool pre_fader);
// The same for one parameter of a plug-in on `track`.
void write_param_automation(shell::WindowState& state, model::TrackId track, model::InsertId insert, std::uint32_t param,
                            double value);

// The panel, the zoom and Escape keys, and the add-marker key, into the window's view host.
void register_arrange(shell::ViewHost& host);

}  // namespace daw::arrange
