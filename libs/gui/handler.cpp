/*
 * Runs one window command and turns its outcome into the optional status text.
 * handle_control_command opens a box if there is one. run_unboxed then hands a script to
 * run_window_request before locking the session itself, and runs other commands under that lock.
 * It looks for a body in the backend's services first, then for a long body there, and only then
 * falls back to the body overloads chosen by payload type. The result passes through
 * framed_command_refusal with the command's index. The remaining functions pick track numbers,
 * close recordings and turn paths into text.
 */
#include "gui/handler.hpp"

#include <charconv>
#include <type_traits>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "gui/command_bodies.hpp"
#include "gui/refusal_frames.hpp"
#include "gui/text.hpp"
#include "gui/window_runner.hpp"
#include "model/track_positions.hpp"
#include "tools/audio_input_ops.hpp"
#include "script/live_midi.hpp"
#include "script/session_playback.hpp"

namespace daw::gui {

using detail::Ctx;
using detail::Reply;

namespace detail {

// A boxed command and a script are unwrapped and run before the dispatch; every other command
// has a body of its own, and one added without a body does not build.
template <class T>
Reply body(Ctx&, T&) {
    static_assert(std::is_same_v<T, cmd::Boxed> || std::is_same_v<T, cmd::RunScript>, "a window command without a body");
    return fmt::format("{} is run before the dispatch, never by it", command_name(command_index<T>()));
}

}  // namespace detail

namespace {

// std::visit needs a body call for each alternative of the variant, which is what forces the
// generic template above to be instantiated, and its assertion to fail, for a type that no other
// overload takes.
Reply dispatch(Ctx& ctx, GuiCommand& command) {
    return std::visit([&](auto& payload) -> Reply { return detail::body(ctx, payload); }, command.value);
}

}  // namespace

namespace {

Reply run_unboxed(GuiBackend& backend, GuiCommand& command, bool boxed) {
    if (auto* run = std::get_if<cmd::RunScript>(&command.value)) {
        // The script branch returns before Ctx is built, so this function does not hold the
        // session lock while the script runs.
        WindowRequestResult result = run_window_request(backend, run->script);
        return result.error;
    }
    Ctx ctx{backend, backend.session.lock(), boxed};
    if (!ctx.guard) return std::string(kPoisonedLockText);
    // A body keeps the services it was found in alive, also when it replaces the backend's.
    const std::shared_ptr<const CommandServices> services = backend.services;
    if (auto found = services->bodies.find(command.index()); found != services->bodies.end()) {
        // The scope is a named local so that it lasts through the call in the return statement; a
        // temporary would be gone before the body ran.
        const model::TrackPositionScope positions(ctx.session().project(), ctx.session().controller.prepared_checks());
        return found->second(backend, ctx.session(), command);
    }
    // Long bodies let the session go while they work, and other threads may change it meanwhile:
    // they find their tracks without the index.
    if (auto found = services->long_bodies.find(command.index()); found != services->long_bodies.end()) {
        LongCommandResult result = found->second(backend, ctx.session(), command);
        if (result) return std::move(*result);
        // A cancelled command leaves the status line as it is; other errors show their text.
        if (result.error().kind == LongCommandError::Kind::Cancelled) return std::nullopt;
        return std::move(result.error().text);
    }
    const model::TrackPositionScope positions(ctx.session().project(), ctx.session().controller.prepared_checks());
    return dispatch(ctx, command);
}

}  // namespace

std::optional<std::string> handle_control_command(GuiBackend& backend, GuiCommand command) {
    const auto* boxed = std::get_if<cmd::Boxed>(&command.value);
    const bool was_boxed = boxed != nullptr;
    if (boxed) {
        if (!boxed->inner) return std::nullopt;
        // The inner command is moved to a local first, because assigning to `command` destroys the
        // box that holds it. `boxed` dangles after that, which is why was_boxed is taken earlier.
        GuiCommand inner = std::move(*boxed->inner);
        command = std::move(inner);
        // A boxed command never holds another; one that does is dropped unrun.
        if (std::holds_alternative<cmd::Boxed>(command.value)) return std::nullopt;
    }
    return framed_command_refusal(command.index(), run_unboxed(backend, command, was_boxed));
}

// With the word "Audio", the names "Audio 3", "Audio +7" and "Audio 9b" give 8: the last one is
// skipped because text follows its digits.
std::uint32_t next_track_number(const model::Project& project, std::string_view word) {
    std::uint32_t largest = 0;
    bool any = false;
    for (const model::Track& track : project.tracks) {
        std::string_view name = track.name;
        if (!name.starts_with(word)) continue;
        std::string_view rest = core::trim_white_space(name.substr(word.size()));
        // std::from_chars takes no leading plus, so one is removed here; a second sign, as in
        // "++3", rules the name out.
        if (rest.starts_with('+')) rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '+' || rest.front() == '-') continue;
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (ec != std::errc() || end != rest.data() + rest.size()) continue;
        if (!any || value > largest) largest = value;
        any = true;
    }
    if (!any) return 1;
    // At the top of the range the number stays put instead of wrapping to 0, so it can then equal
    // one already in use.
    return largest == UINT32_MAX ? largest : largest + 1;
}

// Playback that is running is paused first, and a failed pause returns with both recorders
// untouched.
std::optional<std::string> finish_recording(script::ScriptSession& session) {
    if (!session.audio_recorder && !session.midi_take) return std::nullopt;
    if (session.playback) {
        auto state = script::playback_status(session);
        if (state && state->playing)
            if (auto paused = script::pause(session); !paused) return paused.error().message();
    }
    auto midi = script::record_midi_op(session);
    // Both operations run before either result is checked, so an error in one does not skip the
    // other. If both fail, the audio error is the one reported.
    auto audio = tools::close_audio_input_op(session);
    if (!audio) return audio.error().message();
    if (!midi) return midi.error().message();
    return std::nullopt;
}

std::expected<std::string, std::string> path_as_text(const fs::path& path) {
    if (!core::is_valid_utf8(path.native())) return std::unexpected(tr("Path is not valid Unicode"));
    return path.native();
}

}  // namespace daw::gui
