// A held note's sine on the main pair at "Lautstärke" and on the second pair at a quarter of it;
// "Wellenform" picks the sign of the wave by name. The meter comes first: DPF's VST3 build reads its
// first parameter as a MIDI controller in a plug-in that takes notes.
#include <cmath>

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

enum Param : uint32_t { kPlaying, kLevel, kShape, kParamCount };
enum Group : uint32_t { kMain, kAux };

class DpfMulti final : public Plugin {
public:
    DpfMulti() : Plugin(kParamCount, 0, 0) {}

protected:
    const char* getLabel() const override { return "orvo_dpf_multi"; }
    const char* getMaker() const override { return "Orvo Tests"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('O', 'd', 'M', 'u'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
        port.groupId = index < 2 ? kMain : kAux;
        Plugin::initAudioPort(input, index, port);
    }
    void initPortGroup(uint32_t id, PortGroup& group) override {
        group.name = id == kMain ? "Haupt" : "Neben²";
        group.symbol = id == kMain ? "main" : "aux";
    }
    void initParameter(uint32_t index, Parameter& p) override {
        p.hints = kParameterIsAutomatable;
        if (index == kPlaying) {
            p.name = "Spielt";
            p.symbol = "playing";
            p.hints = kParameterIsOutput | kParameterIsBoolean;
            return;
        }
        if (index == kLevel) {
            p.name = "Lautstärke";
            p.symbol = "level";
            p.unit = "µB";
            p.ranges = ParameterRanges(-20.0f, -60.0f, 0.0f);
            return;
        }
        p.name = "Wellenform ♪";
        p.symbol = "shape";
        p.hints |= kParameterIsInteger;
        p.ranges = ParameterRanges(0.0f, 0.0f, 1.0f);
        p.enumValues.count = 2;
        p.enumValues.restrictedMode = true;
        p.enumValues.values = new ParameterEnumerationValue[2]{{0.0f, "Sinus"}, {1.0f, "Gespiegelt ↕"}};
    }
    float getParameterValue(uint32_t index) const override {
        return index == kPlaying ? (note_ < 0 ? 0.0f : 1.0f) : index == kLevel ? level_db_ : shape_;
    }
    void setParameterValue(uint32_t index, float value) override {
        if (index != kPlaying) (index == kLevel ? level_db_ : shape_) = value;
    }

    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* events, uint32_t count) override {
        for (uint32_t e = 0; e < count; ++e) {
            const uint8_t status = events[e].data[0] & 0xF0;
            if (status == 0x90 && events[e].data[2] > 0) {
                note_ = events[e].data[1];
                phase_ = 0.0;
            } else if (status == 0x80 || status == 0x90) {
                note_ = -1;
            }
        }
        const float level = (shape_ > 0.5f ? -1.0f : 1.0f) * std::pow(10.0f, level_db_ / 20.0f);
        const double step = note_ < 0 ? 0.0 : 2.0 * M_PI * 440.0 * std::pow(2.0, (note_ - 69) / 12.0) / getSampleRate();
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = note_ < 0 ? 0.0f : level * static_cast<float>(std::sin(phase_));
            phase_ = std::fmod(phase_ + step, 2.0 * M_PI);
            outputs[0][i] = outputs[1][i] = v;
            outputs[2][i] = outputs[3][i] = 0.25f * v;
        }
    }

private:
    float level_db_ = -20.0f;
    float shape_ = 0.0f;
    int note_ = -1;
    double phase_ = 0.0;
};

Plugin* createPlugin() { return new DpfMulti(); }

END_NAMESPACE_DISTRHO
