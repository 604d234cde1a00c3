/*
 * Checks the patches that ship with the synth by looking each one up by name and compiling its
 * text. The first test walks the preset list of the "patch" instrument, so a listed name without a
 * text, or a text that does not compile, fails there. The others pin compiled settings, knobs and
 * channels, and the loose matching of names.
 */
#include <gtest/gtest.h>

#include "dsp/instrument_names.hpp"
#include "dsp/patch_lang.hpp"

namespace daw::dsp {
namespace {

TEST(PatchExamples, EveryExampleCompiles) {
    const InstrumentEntry* patch = builtin_instrument_kind("patch");
    ASSERT_NE(patch, nullptr);
    // Adding or removing an example means changing this count too.
    ASSERT_EQ(patch->presets.size(), 6u);
    for (const NamedEntry& example : patch->presets) {
        SCOPED_TRACE(example.name);
        const auto text = builtin_patch_text(example.name);
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->starts_with("# ")) << *text;
        EXPECT_TRUE(text->ends_with("\n"));
        const auto compiled = compile_patch(*text);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().to_string();
        // The compiled patch keeps its source unchanged, comments included.
        EXPECT_EQ(compiled->source, *text);
    }
}

TEST(PatchExamples, CarryTheirSettingsKnobsAndChannels) {
    const auto sub = compile_patch(*builtin_patch_text("sub"));
    EXPECT_EQ(sub->voices, 1u);
    EXPECT_DOUBLE_EQ(sub->glide, 0.04);
    EXPECT_EQ(sub->params, (std::vector<PatchParam>{{"grit", 0.3}}));

    const auto kick = compile_patch(*builtin_patch_text("kick"));
    EXPECT_EQ(kick->voices, 4u);

    const auto pluck = compile_patch(*builtin_patch_text("pluck"));
    EXPECT_EQ(pluck->comb_buffer_len, 19204u);

    const auto pad = compile_patch(*builtin_patch_text("wide_pad"));
    // Separate left and right outputs give different values here, while a patch that sets out has
    // both equal, as in the default example below.
    EXPECT_NE(pad->left, pad->right);
    EXPECT_EQ(pad->params.size(), 2u);

    const auto saws = compile_patch(*builtin_patch_text(kDefaultPatchExample));
    EXPECT_EQ(saws->left, saws->right);
    EXPECT_EQ(saws->params, (std::vector<PatchParam>{{"cutoff", 0.5}, {"res", 0.2}}));
}

TEST(PatchExamples, NamesMatchForgivingly) {
    EXPECT_EQ(builtin_patch_text("Wide Pad"), builtin_patch_text("wide_pad"));
    // Case is ignored, and space, hyphen and underscore count as the same character.
    EXPECT_EQ(builtin_patch_text("WIDE-PAD"), builtin_patch_text("wide_pad"));
    EXPECT_FALSE(builtin_patch_text("bass").has_value());
    EXPECT_FALSE(builtin_patch_text("").has_value());
}

}  // namespace
}  // namespace daw::dsp
