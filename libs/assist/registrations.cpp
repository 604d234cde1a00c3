#include "assist/registrations.hpp"

#include "tools/fn_align.hpp"
#include "tools/fn_audio_input.hpp"
#include "tools/fn_clip_tools.hpp"
#include "diagnose/fn_diagnose.hpp"
#include "tools/fn_instruments.hpp"
#include "measure/fn_intake.hpp"
#include "measure/fn_levels.hpp"
#include "tools/fn_loudness.hpp"
#include "interchange/fn_interchange.hpp"
#include "tools/fn_harmony.hpp"
#include "measure/fn_measure.hpp"
#include "tools/fn_midi_mapping.hpp"
#include "tools/fn_plugins.hpp"
#include "tools/fn_presets.hpp"
#include "tools/fn_render.hpp"
#include "reference/fn_reference.hpp"
#include "tools/fn_separation.hpp"
#include "tools/fn_song_structure.hpp"
#include "tools/fn_sound.hpp"
#include "tools/fn_timing.hpp"
#include "tools/video_ops.hpp"
#include "script/script_engine.hpp"
#include "core/start_up.hpp"

namespace daw::assist {

DAW_START_UP void install_script_functions() {
    script::add_engine_registration(measure::register_measure_functions);
    script::add_engine_registration(interchange::register_interchange_functions);
    script::add_engine_registration(tools::register_beat_grid_functions);
    script::add_engine_registration(tools::register_harmony_functions);
    script::add_engine_registration(tools::register_preset_functions);
    script::add_engine_registration(tools::register_clip_tool_functions);
    script::add_engine_registration(tools::register_instrument_functions);
    script::add_engine_registration(tools::register_align_functions);
    script::add_engine_registration(tools::register_midi_mapping_functions);
    script::add_engine_registration(tools::register_sound_functions);
    script::add_engine_registration(tools::register_plugin_functions);
    script::add_engine_registration(diagnose::register_diagnose_functions);
    script::add_engine_registration(tools::register_parts_notes_roles);
    script::add_engine_registration(tools::register_separation_functions);
    script::add_engine_registration(tools::register_audio_input_functions);
    script::add_engine_registration(tools::register_video_functions);
    script::add_engine_registration(tools::register_render_functions);
    script::add_engine_registration(reference::register_reference_matching_functions);
    script::add_engine_registration(measure::register_level_functions);
    script::add_engine_registration(measure::register_intake_functions);
    script::add_engine_registration(tools::register_loudness_functions);
}

}  // namespace daw::assist
