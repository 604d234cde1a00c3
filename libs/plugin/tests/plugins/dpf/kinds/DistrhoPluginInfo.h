// A stereo effect made with DPF whose parameters are one of each kind the framework offers, with
// programs, a latency that follows a parameter and a state value that changes the sound.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo Tests"
#define DISTRHO_PLUGIN_NAME "DPF Kinds"
#define DISTRHO_PLUGIN_URI "urn:orvo:tests:dpf-kinds"
#define DISTRHO_PLUGIN_CLAP_ID "org.orvo.tests.dpf-kinds"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Stereo"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_WANT_FULL_STATE 1
#define DISTRHO_PLUGIN_WANT_PROGRAMS 1
#define DISTRHO_PLUGIN_WANT_LATENCY 1
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
