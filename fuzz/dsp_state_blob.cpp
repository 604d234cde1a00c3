// Reads arbitrary bytes as an instrument state; whatever reads must write back and read again
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/state_blob.hpp"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Picks the writer by what the state holds: a nexus part goes with its file and library, anything
// else with its patch text.
std::vector<std::uint8_t> write(const daw::dsp::InstrumentState& state) {
    namespace dsp = daw::dsp;
    if (state.nexus) {
        auto blob = dsp::write_nexus_state(state.params, state.nexus->file, state.nexus->library);
        // A state that was read must also be writable, so a refusal here counts as a failure.
        require(blob.has_value());
        return *blob;
    }
    return dsp::write_instrument_state(state.params, state.patch_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dsp = daw::dsp;
    const auto state = dsp::read_instrument_state(std::span(data, size));
    if (!state) {
        require(!state.error().message().empty());
        return 0;
    }
    require(state->params.size() <= dsp::kStateMaxRows);
    // The two are exclusive; write() would leave out the patch text if both were set.
    require(!(state->patch_text && state->nexus));
    const auto first = write(*state);
    const auto again = dsp::read_instrument_state(first);
    require(again.has_value());
    // Compares the two written forms, not the input, with each other.
    require(write(*again) == first);
    return 0;
}
