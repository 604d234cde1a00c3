// A sine instrument made with DPF: one voice at the pitch of the last held note, as a CLAP and a
// VST3 plug-in from the same source.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo Tests"
#define DISTRHO_PLUGIN_NAME "DPF Sine"
#define DISTRHO_PLUGIN_URI "urn:orvo:tests:dpf-sine"
#define DISTRHO_PLUGIN_CLAP_ID "org.orvo.tests.dpf-sine"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth|Stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
// Without it a CLAP build offers no state at all.
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
