/*
 * Tests the binary format that stores an instrument's state. A blob is a magic, a row count and
 * rows of parameter id and value, optionally followed by one block holding either a patch text or
 * two paths. The helpers build such bytes by hand, independently of the writers, so the writers
 * can be compared with them and the reader can be given damaged input. Further tests cover round
 * trips, size limits, message texts and which path forms count as absolute.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "dsp/state_blob.hpp"

namespace daw::dsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// Lowest byte first, whatever the machine's own order: 5000 is 0x1388 and becomes 88 13 00 00.
void append_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// A row takes 12 bytes: the id, then the bit pattern of the double, also lowest byte first.
// Storing the bits keeps the value exact.
void append_row(Bytes& b, std::uint32_t id, double value) {
    append_u32(b, id);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
// The count is written as given and not tied to the rows that follow, so a test can announce more
// rows than it appends.
Bytes header(std::uint32_t count) {
    Bytes b;
    append(b, "PVI1");
    append_u32(b, count);
    return b;
}
Bytes nexus_block(std::string_view file, std::string_view library) {
    Bytes b;
    append(b, "PVN1");
    append_u32(b, static_cast<std::uint32_t>(file.size()));
    append(b, file);
    append_u32(b, static_cast<std::uint32_t>(library.size()));
    append(b, library);
    return b;
}
// The length is separate from the text so that the two can disagree, as in patch_block(10, "out").
Bytes patch_block(std::uint32_t length, std::string_view text) {
    Bytes b;
    append(b, "PVP1");
    append_u32(b, length);
    append(b, text);
    return b;
}
// `b` without its last `n` bytes.
Bytes cut(Bytes b, std::size_t n) {
    // n must not exceed the size of b. The block for "/a" and "/b" has 4 + 4 + 2 + 4 + 2 = 16
    // bytes, so cutting 6 removes the second path with its length and ends the blob right after
    // the first path.
    b.erase(b.end() - static_cast<std::ptrdiff_t>(n), b.end());
    return b;
}
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(StateBlob, WritesTheDocumentedLayout) {
    const std::vector<StateParam> params = {{7, 0.5}};
    Bytes expected = header(1);
    append_row(expected, 7, 0.5);
    EXPECT_EQ(write_instrument_state(params, std::nullopt), expected);
    // The length counts the 7 bytes of the text, with no terminating zero.
    EXPECT_EQ(write_instrument_state(params, "out = 0"), concat(expected, patch_block(7, "out = 0")));
    EXPECT_EQ(*write_nexus_state(params, "C:\\p.fxp", "/lib"), concat(expected, nexus_block("C:\\p.fxp", "/lib")));
}

TEST(StateBlob, RoundTrips) {
    // Covers the largest id, a very large value and ids out of order; the rows must come back in
    // the order they were written.
    const std::vector<StateParam> params = {{0, -1.25}, {4294967295u, 1e300}, {3, 0.0}};
    const std::string text = "# ü\nout = sine(pitch)\n";
    const auto with_text = read_instrument_state(write_instrument_state(params, text));
    ASSERT_TRUE(with_text.has_value());
    EXPECT_EQ(*with_text, (InstrumentState{params, text, std::nullopt}));

    const auto bare = read_instrument_state(write_instrument_state({}, std::nullopt));
    EXPECT_EQ(*bare, InstrumentState{});

    const auto empty_text = read_instrument_state(write_instrument_state(params, ""));
    // An empty patch text is not the same as none: its block is still written and read back as an
    // empty string.
    EXPECT_EQ(empty_text->patch_text, std::optional<std::string>(""));

    const auto blob = write_nexus_state(params, "/home/me/presets/a.nxp", "\\\\server\\share\\lib");
    ASSERT_TRUE(blob.has_value());
    const auto with_nexus = read_instrument_state(*blob);
    ASSERT_TRUE(with_nexus.has_value());
    EXPECT_EQ(*with_nexus, (InstrumentState{params, std::nullopt, NexusPaths{"/home/me/presets/a.nxp",
                                                                               "\\\\server\\share\\lib"}}));
}

TEST(StateBlob, LimitsAreInclusive) {
    const std::string text(kStateMaxPatchText, 'x');
    EXPECT_EQ(read_instrument_state(write_instrument_state({}, text))->patch_text, text);

    // The leading slash counts, so this path is exactly at the limit. The tests for refusal use
    // one character more.
    const std::string path = "/" + std::string(kStateMaxNexusPath - 1, 'p');
    const auto blob = write_nexus_state({}, path, path);
    ASSERT_TRUE(blob.has_value());
    EXPECT_EQ(read_instrument_state(*blob)->nexus->library, path);
}

TEST(StateBlob, RefusesBadBlobs) {
    using K = StateBlobError::Kind;
    // Announces two rows but holds one.
    Bytes one_row = header(2);
    append_row(one_row, 1, 1.0);
    // The reader takes 4096 rows at most. The 12 zero bytes that a case adds would be one more
    // row, but they are read as the start of a block and their magic is unknown.
    Bytes over_count = header(5000);
    for (std::uint32_t i = 0; i < 4096; ++i) append_row(over_count, i, 0.0);
    const std::string long_path = "/" + std::string(kStateMaxNexusPath, 'p');

    struct Case {
        std::string name;
        Bytes blob;
        K kind;
    };
    // Each blob is meant to have one fault, so the kind shows which check fired. Too few bytes for
    // a magic count as cut short even when they match its start, as with "PVI", while four wrong
    // bytes are a wrong magic. The overlong text and path are present in full, so they fail on
    // their length and not for missing bytes. In "\xc3\x28" the first byte announces a second one
    // that 0x28 cannot be.
    const std::vector<Case> cases = {
        {"empty", {}, K::CutShort},
        {"three bytes", {'P', 'V', 'I'}, K::CutShort},
        {"wrong magic", {'P', 'V', 'X', '1'}, K::NotInstrumentState},
        {"magic alone", {'P', 'V', 'I', '1'}, K::CutShort},
        {"magic and half a count", {'P', 'V', 'I', '1', 0, 0}, K::CutShort},
        {"missing row", one_row, K::CutShort},
        {"rows beyond 4096 are read as a sub-block", concat(over_count, Bytes(12, 0)), K::UnknownData},
        {"unknown sub-block", concat(header(0), Bytes{'X', 'X', 'X', 'X'}), K::UnknownData},
        {"partial sub-block magic", concat(header(0), Bytes{'P', 'V'}), K::CutShort},
        {"patch length missing", concat(header(0), Bytes{'P', 'V', 'P', '1', 3}), K::CutShort},
        {"patch text short", concat(header(0), patch_block(10, "out")), K::CutShort},
        {"patch text too long", concat(header(0), patch_block(kStateMaxPatchText + 1, std::string(kStateMaxPatchText + 1, 'x'))),
         K::PatchTextTooLong},
        {"patch text not UTF-8", concat(header(0), patch_block(2, "\xc3\x28")), K::PatchTextNotUtf8},
        {"nexus file path length missing", concat(header(0), Bytes{'P', 'V', 'N', '1', 1, 0}), K::CutShort},
        {"nexus library length missing", concat(header(0), cut(nexus_block("/a", "/b"), 6)),
         K::CutShort},
        {"nexus path short", concat(header(0), cut(nexus_block("/abc", "/b"), 8)),
         K::CutShort},
        {"nexus path too long", concat(header(0), nexus_block(long_path, "/b")), K::NexusPathTooLong},
        {"nexus path not UTF-8", concat(header(0), nexus_block("/\xff", "/b")), K::NexusPathNotUtf8},
        {"nexus path relative", concat(header(0), nexus_block("/a", "lib")), K::NexusPathNotAbsolute},
        {"nexus path with zero byte", concat(header(0), nexus_block(std::string("/a\0b", 4), "/b")),
         K::NexusPathNotAbsolute},
        {"byte after nexus paths", concat(concat(header(0), nexus_block("/a", "/b")), Bytes{0}), K::ExtraAfterNexus},
    };
    for (const Case& c : cases) {
        const auto result = read_instrument_state(c.blob);
        // Ends the test at the first blob that is accepted, before error() is read from it.
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name;
    }
}

TEST(StateBlob, AcceptsQuirksOfTheFormat) {
    // Magic and a zero count: no parameters, no sub-block.
    EXPECT_EQ(*read_instrument_state(header(0)), InstrumentState{});
    // Bytes after a patch text are not read.
    const auto trailing = read_instrument_state(concat(concat(header(0), patch_block(3, "abc")), Bytes{1, 2, 3}));
    EXPECT_EQ(trailing->patch_text, std::optional<std::string>("abc"));
    // A count above 4096 reads 4096 rows and then looks for a sub-block.
    Bytes over = header(5000);
    for (std::uint32_t i = 0; i < 4096; ++i) append_row(over, i, 1.0);
    // The announced 5000 rows are not a fault in themselves: after 4096 the reader moves on and
    // finds the patch block.
    const auto capped = read_instrument_state(concat(over, patch_block(1, "x")));
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->params.size(), 4096u);
    EXPECT_EQ(capped->patch_text, std::optional<std::string>("x"));
}

TEST(StateBlob, MessagesAreTheUsersTexts) {
    using K = StateBlobError::Kind;
    // The texts are pinned word for word, so rewording a message means changing it here too.
    EXPECT_EQ(StateBlobError{K::CutShort}.message(), "the state is cut short");
    EXPECT_EQ(StateBlobError{K::NotInstrumentState}.message(), "not a Plovatek instrument state");
    EXPECT_EQ(StateBlobError{K::UnknownData}.message(), "unknown data after the parameters");
    EXPECT_EQ(StateBlobError{K::NexusPathTooLong}.message(), "the Nexus path is too long");
    EXPECT_EQ(StateBlobError{K::NexusPathNotUtf8}.message(), "the Nexus path is not UTF-8");
    EXPECT_EQ(StateBlobError{K::NexusPathNotAbsolute}.message(),
              "Nexus state requires bounded absolute file and library paths");
    EXPECT_EQ(StateBlobError{K::ExtraAfterNexus}.message(), "extra data after the Nexus state");
    EXPECT_EQ(StateBlobError{K::PatchTextTooLong}.message(), "the patch text is too long");
    EXPECT_EQ(StateBlobError{K::PatchTextNotUtf8}.message(), "the patch text is not UTF-8");
}

TEST(StateBlob, NexusWriterNeedsBoundedAbsolutePaths) {
    // One character over the limit. The writer reports it as not absolute, like every other
    // refusal here, whereas the reader has a separate kind for paths that are too long.
    const std::string too_long = "/" + std::string(kStateMaxNexusPath, 'p');
    // Each pair has one good path and one bad one, in both positions, so both arguments must be
    // checked. The explicit length 4 keeps the zero byte inside the string, where a plain literal
    // would end at it.
    for (const auto& [file, library] : std::vector<std::pair<std::string, std::string>>{
             {"/a.nxp", "lib"},
             {"a.nxp", "/lib"},
             {too_long, "/lib"},
             {"/a.nxp", std::string("/l\0b", 4)},
             {"C:a.nxp", "/lib"},
             {"\\a.nxp", "/lib"},
             {"\\\\server", "/lib"},
         }) {
        const auto blob = write_nexus_state({}, file, library);
        ASSERT_FALSE(blob.has_value()) << file << " " << library;
        EXPECT_EQ(blob.error().kind, StateBlobError::Kind::NexusPathNotAbsolute);
    }
}

TEST(StateBlob, AbsolutePathForms) {
    // Both Windows and Unix forms count, on whichever system the test runs, and either slash will
    // do after a drive letter or in a server path.
    for (std::string_view ok : {"C:\\x", "c:/x", "\\\\server\\share", "//server/share/x", "\\\\?\\C:\\x",
                                "\\\\.\\pipe\\x", "/home/me/x"})
        EXPECT_TRUE(is_bounded_absolute_path(ok)) << ok;
    // A drive needs a letter and a slash after the colon: "C:x" depends on the drive's current
    // directory, and "1:\\x" has no letter. A server path also needs a share name, which
    // "\\\\server\\" leaves empty.
    for (std::string_view bad : {"", "x", "C:", "C:x", "\\x", "\\\\server\\", "1:\\x", "./x"})
        EXPECT_FALSE(is_bounded_absolute_path(bad)) << bad;
}

}  // namespace
}  // namespace daw::dsp
