#pragma once
// The session's audio input and recording: one input opened by index or name (a device, a
// loopback or the computer's own sound), monitoring, the record offset, and recordings of the
// live track written on a writer thread and placed, once they end, as a clip where they line up
// with what was heard (shifted back by the measured latencies and the offset).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wait_clock.hpp"
#include "model/ids.hpp"
#include "script/audio_recorder.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

struct AudioInputInfo {
    std::uint64_t index = 0;
    std::string name;
    std::uint32_t sample_rate = 0;  // 0: the device does not say
    std::uint16_t channels = 0;
};

// "PC sound (without Sonavel)" or a name starting "Loopback: ".
bool is_loopback_input(std::string_view name);
AppResult<std::vector<AudioInputInfo>> audio_inputs_op();

// `first_channel` counts from 0; a count of 0 takes the device's default channels.
AppResult<std::string> open_audio_input_op(ScriptSession& session, std::string_view text, std::uint16_t first_channel,
                                           std::uint16_t channel_count);
// Arms a take on the live track. Transport commands queued before (a stop, a seek) reach the
// audio side first: the call waits up to 5 s on `clock` for that.
AppResult<void> record_audio_op(ScriptSession& session, core::WaitClock& clock = core::steady_wait_clock());
// Ends a running recording: the new clip, or none when nothing was recorded. The input stays open.
AppResult<std::optional<model::ClipId>> close_audio_input_op(ScriptSession& session);
// Ends a recording, then closes the input (rebuilding the live graph when playback is open).
AppResult<std::optional<model::ClipId>> close_audio_input(ScriptSession& session);

// The open input's name; "External input" for a capture fed from outside; none otherwise.
std::optional<std::string> audio_input_name(const ScriptSession& session);
AppResult<void> set_record_offset_ms(ScriptSession& session, double ms);
// (offset frames + output latency + input latency) in milliseconds at the project rate.
double record_latency_ms(ScriptSession& session);
// The capture's peak since the last call; reading resets it.
float take_input_level(ScriptSession& session);
void set_input_monitoring(ScriptSession& session, bool monitoring);
bool input_monitoring(ScriptSession& session);

// For the window while a recording runs and its first block arrived: the preview and where, in
// seconds, the take will start (not clamped at 0).
std::optional<std::pair<std::shared_ptr<script::RecordingPreview>, double>> recording_preview(ScriptSession& session);

}  // namespace daw::tools
