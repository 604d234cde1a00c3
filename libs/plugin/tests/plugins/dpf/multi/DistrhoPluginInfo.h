// An instrument made with DPF with two stereo outputs and names, units and value texts in UTF-8.
#pragma once

#define DISTRHO_PLUGIN_BRAND "Orvo Tests"
#define DISTRHO_PLUGIN_NAME "DPF Multi"
#define DISTRHO_PLUGIN_URI "urn:orvo:tests:dpf-multi"
#define DISTRHO_PLUGIN_CLAP_ID "org.orvo.tests.dpf-multi"
#define DISTRHO_PLUGIN_CLAP_FEATURES "instrument", "synthesizer"
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Instrument|Synth"

#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 1
#define DISTRHO_PLUGIN_WANT_STATE 1
#define DISTRHO_PLUGIN_NUM_INPUTS 0
#define DISTRHO_PLUGIN_NUM_OUTPUTS 4
