// Compiles arbitrary bytes as a patch text and checks that every compiled patch stays within
// the bounds the voice runtime preallocates for.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "dsp/patch_lang.hpp"

namespace {

// Traps instead of using assert, so the checks stay in builds that define NDEBUG.
void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Checks the plain limits first, then walks the program in order, keeping the set of slots written
// so far.
void check(const daw::dsp::CompiledPatch& p) {
    namespace dsp = daw::dsp;
    require(p.slot_count >= dsp::kPatchFixedSlots && p.slot_count <= dsp::kPatchMaxSlots);
    require(p.program.size() <= dsp::kPatchMaxInstructions);
    require(p.params.size() <= dsp::kPatchMaxParams);
    require(p.node_kinds.size() <= dsp::kPatchMaxNodes && p.node_kinds.size() == p.node_offsets.size());
    require(p.voices >= 1 && p.voices <= 16);
    require(p.glide >= 0 && p.glide <= 5 && p.bend_range >= 0 && p.bend_range <= 24);
    require(p.left < p.slot_count && p.right < p.slot_count);
    for (const dsp::PatchParam& param : p.params) require(param.default_value >= 0 && param.default_value <= 1);

    // Every slot is written once (inputs, constants, results) before anything reads it.
    std::set<std::uint16_t> written;
    // The fixed slots count as written before the program starts.
    for (std::uint16_t s = 0; s < dsp::kPatchFixedSlots; ++s) written.insert(s);
    // The insert reports false for a slot already in the set, so a constant can take neither a
    // fixed slot nor another constant's.
    for (const dsp::PatchConstant& c : p.constants) require(written.insert(c.slot).second);
    std::size_t nodes = 0, combs = 0;
    for (const dsp::PatchInstruction& instruction : p.program) {
        if (const auto* op = std::get_if<dsp::PatchOperation>(&instruction)) {
            // Operands are checked before the result's slot is added, so an operation that reads
            // its own result fails.
            require(written.count(op->a) && written.count(op->b) && written.count(op->c));
            require(written.insert(op->dest).second);
        } else {
            const auto& node = std::get<dsp::PatchNode>(instruction);
            for (std::uint16_t in : node.inputs) require(written.count(in) == 1);
            // Nodes are numbered from 0 in program order, without gaps.
            require(node.node_index == nodes && p.node_kinds[nodes] == node.kind);
            if (node.kind == dsp::PatchNodeKind::Comb) {
                // Combs take equal stretches of one buffer, one after another: the third starts at
                // 2 * kPatchCombSamples. Other kinds must have offset 0.
                require(p.node_offsets[nodes] == combs * dsp::kPatchCombSamples);
                ++combs;
            } else {
                require(p.node_offsets[nodes] == 0);
            }
            ++nodes;
            require(written.insert(node.dest).second);
        }
    }
    require(nodes == p.node_kinds.size() && combs <= dsp::kPatchMaxCombs);
    require(p.comb_buffer_len == combs * dsp::kPatchCombSamples);
    // Together these mean that the slots run from 0 to slot_count - 1 without a hole. With a count
    // of 5, the set 0, 1, 2, 3, 5 has the right size but fails on its largest slot.
    require(written.size() == p.slot_count && *written.rbegin() + 1u == p.slot_count);
    require(written.count(p.left) && written.count(p.right));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = daw::dsp::compile_patch(text);
    if (result) {
        require(result->source == text);
        check(*result);
    } else {
        require(!result.error().message.empty());
        // An error without a line (0) must not name a column either.
        require(result.error().line > 0 || result.error().column == 0);
    }
    return 0;
}
