/*
 * Tests the weight readers with files made on the spot. The safetensors cases are built in memory
 * as strings and go to read_safetensors directly. The checkpoint cases are written to a temporary
 * folder with the help of python3 and go through read_weights, so the choice by extension and the
 * search for the tensors are covered too. Refusals are checked by error kind or by the exact
 * message, so rewording a message in the reader can break a test.
 */
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

#include "separate/weights.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::separate {
namespace {

// Puts the header length in front as 8 little-endian bytes, the frame read_safetensors expects. A
// header of 300 bytes starts with 0x2c 0x01 and six zero bytes.
std::string safetensors(const std::string& header, const std::string& data) {
    std::string out(8, '\0');
    const std::uint64_t n = header.size();
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(n >> (8 * i));
    return out + header + data;
}

std::string floats(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// The assertion returns only from this helper, not from the test that called it. It needs a
// function returning void.
void make_checkpoint(const std::filesystem::path& out, const std::string& layout) {
    const std::string command = fmt::format("/usr/bin/python3 '{}/make_checkpoint.py' '{}' {}", DAW_TEST_DATA_DIR,
                                            out.string(), layout);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Weights, SafetensorsOfEveryElementTypeBecomeFloats) {
    // The length is given because the literal holds zero bytes, at which a plain conversion to a
    // string would stop.
    const std::string half = std::string("\x00\x3c\x00\xc0", 4);  // 1.0, -2.0
    const std::string bf16 = std::string("\x80\x3f\x40\xc0", 4);  // 1.0, -3.0
    // The offsets in the header follow this order: 8 bytes of F32, then 4 of F16, then 4 of BF16,
    // 16 in all.
    const std::string data = floats({1.5f, -2.5f}) + half + bf16;
    const std::string header =
        R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
        R"("h":{"dtype":"F16","shape":[2,1],"data_offsets":[8,12]},"b":{"dtype":"BF16","shape":[2],"data_offsets":[12,16]}})";
    auto tensors = read_safetensors(safetensors(header, data));
    ASSERT_TRUE(tensors.has_value()) << tensors.error().message();
    EXPECT_EQ(tensors->at("a").data, (std::vector<float>{1.5f, -2.5f}));
    EXPECT_EQ(tensors->at("h").shape, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(tensors->at("h").data, (std::vector<float>{1.0f, -2.0f}));
    EXPECT_EQ(tensors->at("b").data, (std::vector<float>{1.0f, -3.0f}));

    // In the fourth case 4294967296 squared is 2^64, which would wrap to 0 in 64 bits. The case of
    // eight bytes alone declares a header of 2^63 - 1 bytes, and the last is too short to hold a
    // length at all.
    for (const std::string& bad : {
             safetensors(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", floats({1, 2})),   // size
             safetensors(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", floats({1, 2})),  // past end
             safetensors(R"({"a":{"dtype":"Q8","shape":[2],"data_offsets":[0,2]}})", "xx"),              // type
             safetensors(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]}})", floats({1, 2})),
             safetensors("not json", ""),
             std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8),
             std::string("abc"),
         }) {
        auto refused = read_safetensors(bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, SeparationError::Kind::Model);
    }
}

TEST(Weights, CheckpointsFromEachPlaceWithStridesAndHalfFloats) {
    testsupport::TempFolder dir("weights");
    for (const char* layout : {"top", "state_dict", "state", "half"}) {
        const auto path = dir / fmt::format("{}.ckpt", layout);
        make_checkpoint(path, layout);
        auto tensors = read_weights(path);
        ASSERT_TRUE(tensors.has_value()) << layout << ": " << tensors.error().message();
        ASSERT_EQ(tensors->size(), 3u) << layout;  // the text entry is passed over
        // These values are exact in 16-bit floats too, so every layout can be compared for
        // equality.
        EXPECT_EQ(tensors->at("w").data, (std::vector<float>{0.5f, -1.25f, 2.0f, 3.5f, -0.75f, 8.0f})) << layout;
        EXPECT_EQ(tensors->at("t").shape, (std::vector<std::uint64_t>{3, 2}));
        // The transpose of w read as two rows of three: elements 0, 3, 1, 4, 2, 5 of its data.
        EXPECT_EQ(tensors->at("t").data, (std::vector<float>{0.5f, 3.5f, -1.25f, -0.75f, 2.0f, 8.0f})) << layout;
        EXPECT_EQ(tensors->at("b").data, (std::vector<float>{3.5f, -0.75f, 8.0f})) << layout;
    }
    // The same tensors whatever the extension says, except safetensors in any case.
    std::filesystem::copy_file(dir / "top.ckpt", dir / "plain");
    // A name without a dot has an empty extension and is read as a checkpoint.
    EXPECT_TRUE(read_weights(dir / "plain").has_value());
    std::filesystem::copy_file(dir / "top.ckpt", dir / "top.SafeTensors");
    // The extension is compared in lower case, so this archive goes to the safetensors reader and
    // fails there.
    EXPECT_FALSE(read_weights(dir / "top.SafeTensors").has_value());
}

TEST(Weights, HostileCheckpointsAreRefused) {
    testsupport::TempFolder dir("weights");
    make_checkpoint(dir / "evil.ckpt", "evil");
    auto evil = read_weights(dir / "evil.ckpt");
    ASSERT_FALSE(evil.has_value());
    EXPECT_EQ(evil.error().message(), "model: not a readable checkpoint: the global types.SimpleNamespace is refused");

    // Hand-made pickles in a checkpoint archive: a stride that reaches past the storage, a list
    // holding itself, and a list nested a hundred thousand deep.
    std::ofstream(dir / "zip.py") << "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                     "z.writestr('archive/data.pkl', open(sys.argv[2], 'rb').read())\n"
                                     "z.writestr('archive/data/0', open(sys.argv[3], 'rb').read())\n";
    // Packs a pickle and the bytes of storage 0 into an archive called name. Both streams are
    // temporaries, closed before python3 opens the files.
    const auto write = [&](const std::string& name, const std::string& pickle, const std::string& storage) {
        std::ofstream(dir / "p.bin", std::ios::binary) << pickle;
        std::ofstream(dir / "s.bin", std::ios::binary) << storage;
        const std::string command = fmt::format("/usr/bin/python3 '{}' '{}' '{}' '{}'", (dir / "zip.py").string(),
                                                (dir / name).string(), (dir / "p.bin").string(), (dir / "s.bin").string());
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    // The pickle operation X: four little-endian length bytes, then the text.
    const auto text = [](const std::string& v) {
        std::string out = "X";
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v.size() >> (8 * i));
        return out + v;
    };
    // Zero bytes are joined in as a string, since one inside a literal would cut it short.
    const std::string byte0(1, '\0');
    // The two opening marks belong to the argument tuple of the rebuild call and to the storage
    // tuple inside it; the t here closes only the inner one.
    const std::string storage = "((" + text("storage") + "ctorch\nFloatStorage\n" + text("0") + text("cpu") + "K\x02tQ";
    // Offset 0, shape (2) and stride (5) put the second element at 5, while the storage declares 2
    // elements.
    const std::string reach = "\x80\x02}(" + text("w") + "ctorch._utils\n_rebuild_tensor_v2\n" + storage + "K" + byte0 +
                              "K\x02\x85K\x05\x85\x89}tRu.";
    write("reach.ckpt", reach, floats({1, 2}));
    auto reached = read_weights(dir / "reach.ckpt");
    ASSERT_FALSE(reached.has_value());
    EXPECT_EQ(reached.error().message(), "model: the tensor w reaches past its storage");

    // An empty list is remembered in slot 0, fetched again and appended to itself. The root is
    // then no dictionary, so each place searched gives no tensors.
    write("cycle.ckpt", "\x80\x02]q" + byte0 + "h" + byte0 + "a.", "");
    auto cycle = read_weights(dir / "cycle.ckpt");
    ASSERT_FALSE(cycle.has_value());
    EXPECT_EQ(cycle.error().message(), "model settings: no weights found in " + (dir / "cycle.ckpt").string());

    std::string deep = "\x80\x02]q" + byte0;
    // Each round makes a new list, appends the previous one from slot 0 and remembers the new one
    // there. The lists also stay on the stack, so it grows by one a round.
    for (int i = 0; i < 100000; ++i) deep += "]h" + byte0 + "aq" + byte0;
    write("deep.ckpt", deep + ".", "");
    auto nested = read_weights(dir / "deep.ckpt");
    ASSERT_FALSE(nested.has_value());
    EXPECT_EQ(nested.error().kind, SeparationError::Kind::Settings);  // read to its end: no tensors

    std::ofstream(dir / "garbage.ckpt") << "not a zip at all";
    auto garbage = read_weights(dir / "garbage.ckpt");
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().kind, SeparationError::Kind::Model);
}

}  // namespace
}  // namespace daw::separate
