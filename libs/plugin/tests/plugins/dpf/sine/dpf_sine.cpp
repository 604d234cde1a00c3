// A sine at the held note's equal-tempered pitch (A4 = 440 Hz), its level in decibels from -60 to
// 0; silent without a note. The sustain pedal holds an ended note on and pitch bend moves it up to
// two semitones either way, as most instruments do. An output tells whether a note sounds: DPF's VST3 controller reads the
// first parameter after its MIDI controllers as 0 whatever it holds, so no value to set goes there.
#include <cmath>

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class DpfSine final : public Plugin {
public:
    DpfSine() : Plugin(2, 0, 0) {}

protected:
    const char* getLabel() const override { return "orvo_dpf_sine"; }
    const char* getMaker() const override { return "Orvo Tests"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('O', 'd', 'S', 'n'); }

    void initParameter(uint32_t index, Parameter& parameter) override {
        if (index == 0) {
            parameter.hints = kParameterIsOutput | kParameterIsBoolean;
            parameter.name = "Playing";
            parameter.symbol = "playing";
            parameter.ranges.min = 0.0f;
            parameter.ranges.max = 1.0f;
            parameter.ranges.def = 0.0f;
            return;
        }
        parameter.hints = kParameterIsAutomatable;
        parameter.name = "Level";
        parameter.symbol = "level";
        parameter.unit = "dB";
        parameter.ranges.min = -60.0f;
        parameter.ranges.max = 0.0f;
        parameter.ranges.def = -20.0f;
    }
    float getParameterValue(uint32_t index) const override { return index == 0 ? (key_ >= 0 ? 1.0f : 0.0f) : level_db_; }
    void setParameterValue(uint32_t index, float value) override {
        if (index == 1) level_db_ = value;
    }

    void activate() override { phase_ = 0.0; }

    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t count) override {
        const double amplitude = std::pow(10.0, level_db_ / 20.0);
        uint32_t next = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            for (; next < count && events[next].frame <= i; ++next) take(events[next]);
            float out = 0.0f;
            if (key_ >= 0) {
                out = static_cast<float>(amplitude * std::sin(phase_));
                phase_ += 2.0 * M_PI * 440.0 * std::pow(2.0, (key_ - 69 + bend_) / 12.0) / getSampleRate();
                if (phase_ >= 2.0 * M_PI) phase_ -= 2.0 * M_PI;
            }
            outputs[0][i] = outputs[1][i] = out;
        }
    }

private:
    void take(const MidiEvent& event) {
        if (event.size < 3) return;
        const uint8_t status = event.data[0] & 0xF0;
        if (status == 0x90 && event.data[2] > 0) {
            // Every note starts at phase 0, so that two renders of one note are equal.
            phase_ = 0.0;
            key_ = event.data[1];
            sustained_ = false;
        } else if ((status == 0x80 || status == 0x90) && event.data[1] == key_) {
            if (pedal_) sustained_ = true;
            else key_ = -1;
        } else if (status == 0xB0 && event.data[1] == 64) {
            pedal_ = event.data[2] >= 64;
            if (!pedal_ && sustained_) key_ = -1;
            if (!pedal_) sustained_ = false;
        } else if (status == 0xE0) {
            bend_ = ((event.data[1] | event.data[2] << 7) - 8192) / 8192.0 * 2.0;
        }
    }

    float level_db_ = -20.0f;
    int key_ = -1;
    bool pedal_ = false, sustained_ = false;
    double bend_ = 0.0;  // semitones
    double phase_ = 0.0;
};

Plugin* createPlugin() { return new DpfSine(); }

END_NAMESPACE_DISTRHO
