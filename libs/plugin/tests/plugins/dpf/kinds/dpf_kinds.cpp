// Output = input delayed by "Delay" samples, times the gain, the mode's factor, the sign "Invert"
// gives and the state value "scale"; "Bypass" passes the input through with the same delay.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

enum Param : uint32_t { kGain, kInvert, kDelay, kMode, kCutoff, kBypass, kPeak, kParamCount };

class DpfKinds final : public Plugin {
public:
    DpfKinds() : Plugin(kParamCount, 2, 1) {}

protected:
    const char* getLabel() const override { return "orvo_dpf_kinds"; }
    const char* getMaker() const override { return "Orvo Tests"; }
    const char* getLicense() const override { return "ISC"; }
    uint32_t getVersion() const override { return d_version(1, 0, 0); }
    int64_t getUniqueId() const override { return d_cconst('O', 'd', 'K', 'n'); }

    void initParameter(uint32_t index, Parameter& p) override {
        p.hints = kParameterIsAutomatable;
        switch (index) {
        case kGain: set(p, "Gain", "gain", "dB", -60.0f, 12.0f, 0.0f); break;
        case kInvert: set(p, "Invert", "invert", "", 0.0f, 1.0f, 0.0f); p.hints |= kParameterIsBoolean | kParameterIsInteger; break;
        case kDelay: set(p, "Delay", "delay", "samples", 0.0f, 512.0f, 0.0f); p.hints |= kParameterIsInteger; break;
        case kMode:
            set(p, "Mode", "mode", "", 0.0f, 2.0f, 2.0f);
            p.hints |= kParameterIsInteger;
            p.enumValues.count = 3;
            p.enumValues.restrictedMode = true;
            p.enumValues.values = new ParameterEnumerationValue[3]{{0.0f, "Quarter"}, {1.0f, "Half"}, {2.0f, "Full"}};
            break;
        case kCutoff: set(p, "Cutoff", "cutoff", "Hz", 20.0f, 20000.0f, 1000.0f); p.hints |= kParameterIsLogarithmic; break;
        case kBypass: p.initDesignation(kParameterDesignationBypass); break;
        case kPeak: set(p, "Peak", "peak", "", 0.0f, 4.0f, 0.0f); p.hints = kParameterIsOutput; break;
        }
    }
    void initProgramName(uint32_t index, String& name) override { name = index == 0 ? "Unity" : "Half Gain"; }
    void loadProgram(uint32_t index) override { values_[kGain] = index == 0 ? 0.0f : -6.0206f; }
    void initState(uint32_t, State& state) override {
        state.key = "scale";
        state.defaultValue = "1";
        state.hints = kStateIsHostWritable;
    }
    String getState(const char*) const override { return String(scale_text_); }
    void setState(const char*, const char* value) override {
        std::snprintf(scale_text_, sizeof(scale_text_), "%s", value);
        scale_ = static_cast<float>(std::atof(value));
    }

    float getParameterValue(uint32_t index) const override { return values_[index]; }
    void setParameterValue(uint32_t index, float value) override {
        values_[index] = value;
        if (index == kDelay) setLatency(static_cast<uint32_t>(value));
    }

    void run(const float** inputs, float** outputs, uint32_t frames) override {
        const auto delay = static_cast<uint32_t>(values_[kDelay]);
        const float factor = values_[kBypass] > 0.5f ? 1.0f : gain_factor();
        float peak = 0.0f;
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < 2; ++c) {
                auto& line = lines_[c];
                line[write_ % kLine] = inputs[c][i];
                outputs[c][i] = line[(write_ + kLine - delay) % kLine] * factor;
                if (c == 1) ++write_;
                peak = std::max(peak, std::abs(outputs[c][i]));
            }
        values_[kPeak] = std::min(peak, 4.0f);
    }

private:
    static constexpr uint32_t kLine = 1024;
    static void set(Parameter& p, const char* name, const char* symbol, const char* unit, float lo, float hi, float def) {
        p.name = name;
        p.symbol = symbol;
        p.unit = unit;
        p.ranges = ParameterRanges(def, lo, hi);
    }
    float gain_factor() const {
        static constexpr float kModes[] = {0.25f, 0.5f, 1.0f};
        const float sign = values_[kInvert] > 0.5f ? -1.0f : 1.0f;
        const auto mode = std::clamp(static_cast<int>(values_[kMode] + 0.5f), 0, 2);
        return sign * kModes[mode] * scale_ * std::pow(10.0f, values_[kGain] / 20.0f);
    }

    float values_[kParamCount] = {0.0f, 0.0f, 0.0f, 2.0f, 1000.0f, 0.0f, 0.0f};
    std::array<std::array<float, kLine>, 2> lines_{};
    uint32_t write_ = 0;
    float scale_ = 1.0f;
    char scale_text_[32] = "1";
};

Plugin* createPlugin() { return new DpfKinds(); }

END_NAMESPACE_DISTRHO
