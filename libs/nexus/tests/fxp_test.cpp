/*
 * Builds FXP presets byte by byte in memory and checks how the container reader, the payload
 * decoder and the record lookups take them. add_record appends records to a payload, make_fxp
 * wraps that payload in a header with matching sizes, and the tests then damage a chosen part and
 * compare the exact error text. Reading follows the same path as in the first test: container
 * check, then decoding from payload_offset, then lookup by name. The last test writes a real file
 * to try the size limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "nexus/fxp.hpp"
#include "nexus/records.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::nexus {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Most significant byte first: 2701 is stored as 00 00 0A 8D. The vector is not grown, so four
// bytes must already exist at the position.
void put_be(ByteVec& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (24 - 8 * i));
}
// Writes no closing NUL; a shorter text ends properly only because the bytes after it are already
// zero.
void put_text(ByteVec& b, std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) b[at + i] = std::uint8_t(s[i]);
}

void add_record(ByteVec& payload, std::string_view name, const ByteVec& data) {
    ByteVec head(kRecordHeaderBytes, 0);
    put_text(head, 0, name);
    // Unlike the container's sizes, a record's length is stored least significant byte first,
    // right after the name field.
    for (int i = 0; i < 4; ++i) head[kRecordNameBytes + i] = std::uint8_t(data.size() >> (8 * i));
    payload.insert(payload.end(), head.begin(), head.end());
    payload.insert(payload.end(), data.begin(), data.end());
}

ByteVec make_fxp(const ByteVec& payload, std::string_view marker = "NEXUS2.7 Preset",
                 std::string_view name = "Warm Keys") {
    ByteVec f(kFxpHeaderBytes, 0);
    put_text(f, 0, "CcnK");
    put_text(f, 8, "FPCh");
    put_be(f, 12, 1);
    put_text(f, 16, "NEXU");
    put_be(f, 20, 2701);
    put_be(f, 24, 1);
    put_text(f, 28, name);
    put_text(f, 60, marker);
    for (std::uint8_t b : payload) f.push_back(b);
    // Both sizes depend on the finished length, so they are written last. The first leaves out the
    // 8 bytes up to its own end, the second the 60 before the marker: a 4-byte payload makes 80
    // bytes, with sizes 72 and 20.
    put_be(f, 4, std::uint32_t(f.size() - 8));
    put_be(f, 56, std::uint32_t(f.size() - 60));
    return f;
}

std::string error_of(const ByteVec& file) {
    auto r = check_fxp_container(file);
    return r ? std::string("ok") : r.error().text;
}

TEST(FxpContainer, SmallPresetReadsToItsRecords) {
    ByteVec payload;
    add_record(payload, "PRESET_VERSI", {0x8C, 0x0A, 0, 0});  // 2700
    add_record(payload, "LAY0_PROP", {1, 1, 0});
    add_record(payload, "EMPTY", {});
    const ByteVec file = make_fxp(payload, "NEXUS2.7 Preset", "Warm Keys");

    auto c = check_fxp_container(file);
    ASSERT_TRUE(c) << c.error().text;
    EXPECT_EQ(c->marker, "NEXUS2.7 Preset");
    EXPECT_EQ(c->program_name, "Warm Keys");
    // The version in the container header is separate from the revision in the PRESET_VERSI
    // record, which is 2700 here.
    EXPECT_EQ(c->fx_version, 2701u);
    // The 16 marker bytes start at 60, so the payload begins at 76.
    EXPECT_EQ(c->payload_offset, 76u);
    EXPECT_EQ(c->payload_length, payload.size());
    EXPECT_FALSE(c->byte_size_was_zero);

    auto p = decode_preset_payload(std::span(file).subspan(c->payload_offset));
    ASSERT_TRUE(p) << p.error().text;
    ASSERT_EQ(p->records.size(), 3u);
    EXPECT_EQ(p->records[1].name, "LAY0_PROP");
    EXPECT_EQ(*preset_revision(*p), 2700u);
    auto prop = find_record(*p, "LAY0_PROP");
    ASSERT_TRUE(prop);
    EXPECT_EQ(ByteVec(prop->begin(), prop->end()), (ByteVec{1, 1, 0}));
    // A record that is present with the wrong size gets a different error from one that is absent.
    EXPECT_EQ(require_record(*p, "LAY0_PROP", 4).error().text, "unsupported LAY0_PROP size: 3");
    EXPECT_EQ(require_record(*p, "LAY1_PROP", 3).error().text, "missing FXP record LAY1_PROP");
    // Layer numbers above 9 are written as one hexadecimal digit, which keeps the prefix at five
    // characters.
    EXPECT_EQ(layer_prefix(15), "LAYF_");
}

TEST(FxpContainer, ProgramNameAndByteSizeZero) {
    ByteVec file = make_fxp({}, "NEXUS4.5 Preset", "");
    // 28 name bytes with no NUL, one of them not UTF-8.
    for (std::size_t i = 0; i < 28; ++i) file[28 + i] = 'a';
    // Index 30 is the third name byte. It is replaced by U+FFFD, three bytes in UTF-8, so 28
    // stored bytes become a 30-byte string.
    file[30] = 0xFF;
    // A byte size of 0 is accepted and reported through a flag, whereas other wrong sizes are
    // refused.
    put_be(file, 4, 0);
    auto c = check_fxp_container(file);
    ASSERT_TRUE(c) << c.error().text;
    EXPECT_TRUE(c->byte_size_was_zero);
    EXPECT_EQ(c->program_name, "aa\xEF\xBF\xBD" + std::string(25, 'a'));
    EXPECT_EQ(c->payload_length, 0u);
}

TEST(FxpContainer, ErrorTexts) {
    const ByteVec good = make_fxp({1, 2, 3, 4});
    // Edits a copy, so each case starts from the same valid file.
    auto with = [&](auto edit) {
        ByteVec f = good;
        edit(f);
        return f;
    };
    // Cuts the file and then makes the size fields agree with the new length, so the error comes
    // from the missing bytes and not from a size mismatch. A field is rewritten only if it still
    // lies inside the file: at 40 bytes that is the one at offset 4.
    auto truncated_with_sizes = [](std::size_t len) {
        ByteVec f = make_fxp({});
        f.resize(len);
        if (len >= 8) put_be(f, 4, std::uint32_t(len - 8));
        if (len >= 60) put_be(f, 56, std::uint32_t(len - 60));
        return f;
    };
    auto marker = [&](std::string_view m) {
        return with([&](ByteVec& f) {
            // Clears the whole field first; otherwise a shorter marker would keep the tail of the
            // old one behind it.
            std::fill(f.begin() + 60, f.begin() + 76, 0);
            put_text(f, 60, m);
        });
    };
    // The correct sizes are the file size less 8 and less 60, so the cases using 7 and 61 are off
    // by one, upward and downward.
    const struct {
        const char* what;
        ByteVec file;
        const char* text;
    } cases[] = {
        {"empty", {}, "truncated header"},
        {"three bytes", {'C', 'c', 'n'}, "truncated header"},
        {"wrong chunk magic", with([](ByteVec& f) { f[0] = 'X'; }), "not a chunk-style FXP preset"},
        {"ends after byte size", ByteVec(good.begin(), good.begin() + 11), "truncated header"},
        {"not an opaque chunk", with([](ByteVec& f) { put_text(f, 8, "FxCk"); }),
         "not a chunk-style FXP preset"},
        {"ends before version", ByteVec(good.begin(), good.begin() + 15), "truncated header"},
        {"format version 2", with([](ByteVec& f) { put_be(f, 12, 2); }),
         "not a supported Nexus FXP container"},
        {"ends before identifier", ByteVec(good.begin(), good.begin() + 19), "truncated header"},
        {"other plug-in", with([](ByteVec& f) { put_text(f, 16, "ABCD"); }),
         "not a supported Nexus FXP container"},
        {"byte size too large", with([](ByteVec& f) { put_be(f, 4, std::uint32_t(f.size() - 7)); }),
         "FXP declared lengths do not match the file"},
        {"byte size L", with([](ByteVec& f) { put_be(f, 4, std::uint32_t(f.size())); }),
         "FXP declared lengths do not match the file"},
        {"byte size right, file ends at 40", truncated_with_sizes(40), "truncated header"},
        {"chunk size wrong", with([](ByteVec& f) { put_be(f, 56, std::uint32_t(f.size() - 61)); }),
         "FXP declared lengths do not match the file"},
        {"60 bytes, sizes right", truncated_with_sizes(60), "truncated header"},
        {"75 bytes, sizes right", truncated_with_sizes(75), "truncated header"},
        {"no version in marker", marker("NEXUS Preset"), "unknown Nexus preset marker"},
        {"letter in version", marker("NEXUS2.7a Preset"), "unknown Nexus preset marker"},
        {"wrong head", marker("NEXOS2.7 Preset"), "unknown Nexus preset marker"},
        {"no blank before Preset", marker("NEXUS2.7Preset"), "unknown Nexus preset marker"},
        {"16 text bytes", marker("NEXUS2.7.1 Preset"), "unknown Nexus preset marker"},
        {"text after the NUL", with([&](ByteVec& f) { f = marker("NEXUS2 Preset"); f[74] = 'x'; }),
         "unknown Nexus preset marker"},
        {"marker not UTF-8",
         with([](ByteVec& f) { f[65] = 0xC3; }), "unknown Nexus preset marker"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.text) << c.what;

    EXPECT_EQ(error_of(marker("NEXUS4.5 Preset")), "ok");
    // The version part may be a lone dot; digits are not required.
    EXPECT_EQ(error_of(marker("NEXUS. Preset")), "ok");
}

TEST(PresetPayload, RecordTableErrorsAndLimits) {
    ByteVec payload;
    add_record(payload, "PRESET_VERSI", {1, 2, 3, 4});
    auto error_of_payload = [](const ByteVec& p) {
        auto r = decode_preset_payload(p);
        return r ? std::string("ok") : r.error().text;
    };
    EXPECT_EQ(error_of_payload(payload), "ok");
    EXPECT_EQ(error_of_payload({}), "ok");
    EXPECT_EQ(error_of_payload(ByteVec(payload.begin(), payload.end() - 1)),
              "truncated FXP record table");
    // Fifteen bytes are one short of a record header, while the case above loses a byte of the
    // record's data.
    EXPECT_EQ(error_of_payload(ByteVec(payload.begin(), payload.begin() + 15)),
              "truncated FXP record table");
    ByteVec huge = payload;
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 4 GiB claimed, 4 bytes there
    // Added up in 32 bits, the 16 header bytes and this length would wrap to 15 and seem to fit.
    EXPECT_EQ(error_of_payload(huge), "truncated FXP record table");
    ByteVec unnamed;
    add_record(unnamed, "", {1});
    EXPECT_EQ(error_of_payload(unnamed), "invalid FXP record name");

    ByteVec many;
    // The loop includes kMaxRecords itself, so it adds one record more than the limit.
    for (std::size_t i = 0; i <= kMaxRecords; ++i) add_record(many, "X", {});
    EXPECT_EQ(error_of_payload(many), "too many FXP records");
}

TEST(PresetPayload, RevisionRecordAndOutOfRangeRecords) {
    DecodedPreset p;
    p.payload = {0x00, 0x05, 0x04, 0x00, 9, 9};
    // The fields are name, offset and length. The first LAY0_PROP ends at 4 + 3 = 7, past the 6
    // payload bytes.
    p.records = {{"LAY0_PROP", 4, 3}, {"PRESET_VERSI", 0, 4}, {"LAY0_PROP", 4, 2}};
    // The first LAY0_PROP runs past the payload: it is missing, and the later one is not used.
    EXPECT_FALSE(find_record(p, "LAY0_PROP"));
    // The bytes 00 05 04 00 are read least significant first, giving 0x00040500.
    EXPECT_EQ(*preset_revision(p), 0x40500u);

    // The record lies inside the payload but is not four bytes long, so it is invalid rather than
    // missing.
    p.records = {{"PRESET_VERSI", 0, 2}};
    EXPECT_EQ(preset_revision(p).error().text, "invalid preset revision record");
    p.records = {{"PRESET_VERSI", 4, 4}};
    EXPECT_EQ(preset_revision(p).error().text, "preset revision record is missing");
    // SIZE_MAX + 4 wraps round to 3, which would pass a plain comparison of the sum with the
    // payload size.
    p.records = {{"PRESET_VERSI", SIZE_MAX, 4}};
    EXPECT_EQ(preset_revision(p).error().text, "preset revision record is missing");
    p.records = {};
    EXPECT_EQ(preset_revision(p).error().text, "preset revision record is missing");
}

TEST(FxpFile, SizeLimitIsExact) {
    const daw::testsupport::TempFolder dir{"nexus_fxp_test"};
    const auto path = dir / "limit.fxp";
    {
        // The inner scope closes the stream, so the bytes are written out before the file is read.
        std::ofstream out(path, std::ios::binary);
        out << std::string(1000, 'x');
    }
    // A file exactly as long as the limit is accepted; with a limit one byte lower it is refused.
    auto exact = read_fxp_file(path, 1000);
    ASSERT_TRUE(exact) << exact.error().text;
    EXPECT_EQ(exact->size(), 1000u);
    EXPECT_EQ(read_fxp_file(path, 999).error().text,
              "file exceeds the live FXP size limit: " + path.string());
    EXPECT_EQ(read_fxp_file(dir / "absent.fxp", 1000).error().text, "No such file or directory");
}

}  // namespace
}  // namespace daw::nexus
