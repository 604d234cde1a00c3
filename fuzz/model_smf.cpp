// Any bytes must read as a MIDI file or fail cleanly; what reads must write and read again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "model/midi_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace model = daw::model;
    auto contents = model::read_midi_file(std::span<const std::uint8_t>(data, size));
    if (!contents) return 0;
    const double tempo = contents->tempo_bpm >= 1.0 && contents->tempo_bpm <= 1000.0 ? contents->tempo_bpm : 120.0;
    for (model::MidiTextEncoding encoding : {model::MidiTextEncoding::Utf8, model::MidiTextEncoding::Cp1251}) {
        auto bytes = model::write_midi_file(contents->tracks, tempo, 4, 4, encoding);
        if (!bytes) std::abort();
        auto again = model::read_midi_file(*bytes);
        if (!again || again->tracks.size() != contents->tracks.size() + 1) std::abort();
    }
    return 0;
}
