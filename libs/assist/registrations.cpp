#include "assist/registrations.hpp"

#include "assist/fn_align.hpp"
#include "assist/fn_audio_input.hpp"
#include "assist/fn_clip_tools.hpp"
#include "assist/fn_diagnose.hpp"
#include "assist/fn_instruments.hpp"
#include "assist/fn_intake.hpp"
#include "assist/fn_levels.hpp"
#include "assist/fn_loudness.hpp"
#include "assist/fn_interchange.hpp"
#include "assist/fn_harmony.hpp"
#include "assist/fn_measure.hpp"
#include "assist/fn_midi_mapping.hpp"
#include "assist/fn_plugins.hpp"
#include "assist/fn_presets.hpp"
#include "assist/fn_render.hpp"
#include "assist/fn_reference.hpp"
#include "assist/fn_separation.hpp"
#include "assist/fn_song_structure.hpp"
#include "assist/fn_sound.hpp"
#include "assist/fn_timing.hpp"
#include "assist/video_ops.hpp"
#include "script/script_engine.hpp"

namespace daw::assist {

void install_script_functions() {
    script::add_engine_registration(register_measure_functions);
    script::add_engine_registration(register_interchange_functions);
    script::add_engine_registration(register_beat_grid_functions);
    script::add_engine_registration(register_harmony_functions);
    script::add_engine_registration(register_preset_functions);
    script::add_engine_registration(register_clip_tool_functions);
    script::add_engine_registration(register_instrument_functions);
    script::add_engine_registration(register_align_functions);
    script::add_engine_registration(register_midi_mapping_functions);
    script::add_engine_registration(register_sound_functions);
    script::add_engine_registration(register_plugin_functions);
    script::add_engine_registration(register_diagnose_functions);
    script::add_engine_registration(register_parts_notes_roles);
    script::add_engine_registration(register_separation_functions);
    script::add_engine_registration(register_audio_input_functions);
    script::add_engine_registration(register_video_functions);
    script::add_engine_registration(register_render_functions);
    script::add_engine_registration(register_reference_matching_functions);
    script::add_engine_registration(register_level_functions);
    script::add_engine_registration(register_intake_functions);
    script::add_engine_registration(register_loudness_functions);
}

}  // namespace daw::assist
