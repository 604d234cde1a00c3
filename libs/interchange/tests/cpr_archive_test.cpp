#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/cpr_archive.hpp"
#include "testsupport/cpr_bytes.hpp"

namespace {

using namespace daw::interchange;
using cpr_test::Bytes;
using cpr_test::ObjectStream;

std::string error_of(const Bytes& bytes) {
    auto parsed = parse_cpr_container(bytes);
    return parsed ? std::string("ok") : parsed.error().message();
}

std::vector<std::string> class_names_of(const CprArchive& archive, const std::vector<CprIndex>& objects) {
    std::vector<std::string> names;
    for (CprIndex i : objects) names.push_back(cpr_class_name(archive, i));
    return names;
}

// A stream holding one PArrangement with the given body.
ObjectStream arrangement_stream(bool wide, std::string_view body = {}) {
    ObjectStream s(wide);
    s.object("PArrangement", body);
    return s;
}

TEST(CprContainer, RefusesWhatIsNotAUsableContainer) {
    ObjectStream usable = arrangement_stream(false);
    ObjectStream no_arrangement(false);
    no_arrangement.object("PSomethingElse");
    Bytes wrong_form = cpr_test::project_file(usable);
    wrong_form[8] = 'X';
    Bytes huge_chunk = cpr_test::container(false, {{"JUNK", Bytes(4)}});
    huge_chunk[16] = 0xFF;  // the chunk's size now runs past the end
    Bytes wide_overflow = cpr_test::container(true, {{"JUNK", {}}});
    for (int i = 0; i < 8; ++i) wide_overflow[20 + i] = 0xFF;
    Bytes late_cut = cpr_test::project_file(usable);
    cpr_test::put_chunk(late_cut, "JUNK", Bytes(4), false);
    late_cut.pop_back();
    late_cut.pop_back();

    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"15 bytes of RIF2", Bytes{'R', 'I', 'F', '2', 0, 0, 0, 0, 0, 0, 0, 0, 'N', 'U', 'N'},
              "not a Cubase project (.cpr)"},
             {"wrong form", wrong_form, "not a Cubase project (.cpr)"},
             {"no chunks", cpr_test::container(false, {}), "the Cubase project has no arrangement"},
             {"no ROOT", cpr_test::container(false, {{"ARCH", usable.bytes()}}), "the Cubase project has no arrangement"},
             {"other root key",
              cpr_test::container(false, {{"ROOT", cpr_test::root_chunk_body("PProject")}, {"ARCH", usable.bytes()}}),
              "the Cubase project has no arrangement"},
             {"ARCH without PArrangement", cpr_test::project_file(no_arrangement), "the Cubase project has no arrangement"},
             {"chunk past the end", huge_chunk, "the Cubase project is cut short"},
             {"wide size overflows", wide_overflow, "the Cubase project is cut short"},
             {"cut after the arrangement", late_cut, "ok"},
             {"ARCH before ROOT counts only after it",
              cpr_test::container(false, {{"ARCH", no_arrangement.bytes()},
                                          {"ROOT", cpr_test::root_chunk_body("PArrangement")},
                                          {"ARCH", usable.bytes()}}),
              "ok"},
         }) {
        EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
    }
    Bytes riff_too_short = cpr_test::container(false, {});
    riff_too_short.resize(11);
    EXPECT_EQ(error_of(riff_too_short), "not a Cubase project (.cpr)");
}

TEST(CprContainer, RootKeyFollowsTheLastReadableRootChunk) {
    ObjectStream s = arrangement_stream(true);
    const Bytes root = cpr_test::root_chunk_body("PArrangement");
    // Strings are bounded by the file, not the chunk: these lengths run past the file's end.
    ObjectStream second_unreadable(true);
    second_unreadable.str("Version").u32(0xFFFFFFF0);
    const Bytes first_unreadable{0xFF, 0xFF, 0xFF, 0xF0};

    EXPECT_EQ(error_of(cpr_test::container(true, {{"ROOT", root}, {"ROOT", second_unreadable.bytes()}, {"ARCH", s.bytes()}})),
              "the Cubase project has no arrangement");
    EXPECT_EQ(error_of(cpr_test::container(true, {{"ROOT", root}, {"ROOT", first_unreadable}, {"ARCH", s.bytes()}})),
              "ok");
}

TEST(CprStrings, ByteOrderMarkNulAndInvalidUtf8) {
    struct Case {
        std::string field;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"abc\xEF\xBB\xBF", "abc"},
             {"\xEF\xBB\xBF" "abc", "\xEF\xBB\xBF" "abc"},
             {std::string("ab\0cd", 5), "ab"},
             {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
             {"", ""},
         }) {
        ObjectStream s;
        s.raw_string(c.field).u8(7);
        auto read = read_cpr_string(s.bytes(), 0);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->first, c.text);
        EXPECT_EQ(read->second, 4 + c.field.size());
    }
    ObjectStream cut;
    cut.u32(5).raw("abcd");
    EXPECT_FALSE(read_cpr_string(cut.bytes(), 0));
    EXPECT_FALSE(read_cpr_string(cut.bytes(), 6));
}

TEST(CprObjects, TreeOfDefinitionsAndReferences) {
    for (bool wide : {false, true}) {
        ObjectStream s(wide);
        const std::size_t arrangement = s.begin("PArrangement");
        s.raw("xy");  // bytes that begin no object are searched over
        const std::size_t root = s.begin("MRoot");
        s.object("MTrackList", "abc");
        s.object("MTrackList");
        s.end(root);
        s.object("MRoot");  // a reference to the class defined above
        s.end(arrangement);
        s.object("PArrangement");

        Bytes file = cpr_test::project_file(s);
        auto archive = parse_cpr_container(file);
        ASSERT_TRUE(archive) << archive.error().message();
        const std::uint64_t base = cpr_test::arch_base(wide);
        EXPECT_EQ(archive->base, base);
        EXPECT_EQ(archive->arrangement, 0u);
        EXPECT_EQ(class_names_of(*archive, archive->objects[0].children), (std::vector<std::string>{"MRoot", "MRoot"}));
        const CprObject& first_root = archive->objects[archive->objects[0].children[0]];
        EXPECT_EQ(first_root.key, root);
        EXPECT_EQ(first_root.body_start, base + root + s.w());
        EXPECT_EQ(class_names_of(*archive, first_root.children), (std::vector<std::string>{"MTrackList", "MTrackList"}));
        EXPECT_EQ(archive->class_names, (std::vector<std::string>{"PArrangement", "MRoot", "MTrackList"}));
        // The second top-level PArrangement is found too, but the first is the arrangement.
        EXPECT_EQ(archive->objects.size(), 6u);

        EXPECT_EQ(find_cpr_child(*archive, 0, "MRoot"), archive->objects[0].children[0]);
        EXPECT_EQ(find_cpr_child(*archive, 0, "MTrackList"), std::nullopt);
        EXPECT_EQ(find_cpr_descendants(*archive, 0, "MTrackList").size(), 2u);
        EXPECT_EQ(class_names_of(*archive, find_cpr_descendants(*archive, 0, "MRoot")),
                  (std::vector<std::string>{"MRoot", "MRoot"}));
    }
}

TEST(CprObjects, NamesOutsideTheRulesBeginNoObject) {
    // Each bad head is followed by a good object, which the byte search must still find.
    auto bad_head = [](std::string_view name_bytes) {
        ObjectStream s;
        const std::size_t arrangement = s.begin("PArrangement");
        s.word(s.all_ones()).raw_string(name_bytes).u16(0).word(0);
        s.object("MGood");
        s.end(arrangement);
        return s;
    };
    for (std::string_view name : {std::string_view("\0", 1), std::string_view("9abc\0", 5), std::string_view("ab"),
                                  std::string_view("a-b\0", 4)}) {
        ObjectStream s = bad_head(name);
        Bytes file = cpr_test::project_file(s);
        auto archive = parse_cpr_container(file);
        ASSERT_TRUE(archive);
        EXPECT_EQ(class_names_of(*archive, archive->objects[0].children), std::vector<std::string>{"MGood"})
            << std::string(name);
    }
    std::string long_name(100, 'a');
    long_name.push_back('\0');
    ObjectStream too_long = bad_head(long_name);
    Bytes file = cpr_test::project_file(too_long);
    auto archive = parse_cpr_container(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(class_names_of(*archive, archive->objects[0].children), std::vector<std::string>{"MGood"});
    // 99 letters and the NUL are a length of 100: accepted.
    ObjectStream longest = bad_head(std::string(99, 'a') + '\0');
    Bytes longest_file = cpr_test::project_file(longest);
    archive = parse_cpr_container(longest_file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(class_names_of(*archive, archive->objects[0].children),
              (std::vector<std::string>{std::string(99, 'a'), "MGood"}));
}

TEST(CprObjects, DefinitionsRegisterOnlyWithTheirObject) {
    ObjectStream s;
    const std::size_t arrangement = s.begin("PArrangement");
    // A spare definition before the object's own: both registered, the spare one usable later.
    const std::uint64_t spare = s.define_spare("MSpare");
    s.object("MOwner");
    // A head whose size runs past its parent: its definition must not count.
    s.definition("MLost", s.all_ones());
    s.word(1000);
    s.object("MSpare");
    s.end(arrangement);
    // A reference to the lost class, after the arrangement: no object.
    s.word(s.reference_of("MLost")).word(0);
    // The same name defined again at another key shares the class index.
    s.definition("MOwner", s.all_ones());
    s.word(0);

    Bytes file = cpr_test::project_file(s);
    auto archive = parse_cpr_container(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(class_names_of(*archive, archive->objects[0].children), (std::vector<std::string>{"MOwner", "MSpare"}));
    EXPECT_EQ(archive->class_map.at(spare), archive->class_lookup.at("MSpare"));
    ASSERT_EQ(archive->objects.size(), 4u);
    EXPECT_EQ(cpr_class_name(*archive, 3), "MOwner");
    EXPECT_EQ(archive->objects[3].class_index, archive->objects[1].class_index);
    EXPECT_FALSE(archive->class_lookup.contains("MLost"));
}

TEST(CprObjects, MidiPartHeadsRegisterClassesAndKeepNoChildren) {
    for (bool wide : {false, true}) {
        ObjectStream s(wide);
        const std::size_t arrangement = s.begin("PArrangement");
        const std::size_t part = s.begin("MMidiPart");
        s.str("Part");
        if (wide) s.zeros(8);
        s.zeros(12).u32(2).u8(2);  // 2 events, 2 class heads
        s.definition("MMidiNote", s.all_ones());
        s.word(0);
        s.definition("MMidiCtrl", s.all_ones());
        s.word(0);
        s.object("MInsidePart");  // not scanned: the part keeps no children
        s.end(part);
        s.object("MMidiNote");  // refers to a class only the part's heads defined
        s.end(arrangement);

        Bytes file = cpr_test::project_file(s);
        auto archive = parse_cpr_container(file);
        ASSERT_TRUE(archive);
        EXPECT_EQ(class_names_of(*archive, archive->objects[0].children),
                  (std::vector<std::string>{"MMidiPart", "MMidiNote"}));
        EXPECT_TRUE(archive->objects[1].children.empty());
        EXPECT_TRUE(archive->class_lookup.contains("MMidiCtrl"));
    }
}

TEST(CprObjects, NestingStopsAtDepth48) {
    ObjectStream s;
    std::vector<std::size_t> open;
    open.push_back(s.begin("PArrangement"));
    for (int level = 1; level <= 50; ++level) open.push_back(s.begin("MLevel"));
    while (!open.empty()) {
        s.end(open.back());
        open.pop_back();
    }
    Bytes file = cpr_test::project_file(s);
    auto archive = parse_cpr_container(file);
    ASSERT_TRUE(archive);
    // Levels 0 to 48 are objects; the object at depth 48 keeps its body unscanned.
    EXPECT_EQ(archive->objects.size(), 49u);
    EXPECT_TRUE(archive->objects.back().children.empty());
}

TEST(CprObjects, ObjectAtAnOffsetAndCountedLists) {
    for (bool wide : {false, true}) {
        ObjectStream s(wide);
        const std::size_t arrangement = s.begin("PArrangement");
        const std::size_t first = s.object("MEntry", "1");
        const std::size_t list_at = s.size();
        const std::size_t second = s.object("MEntry", "22");  // by reference to its class
        s.word(first);                                      // a reference to an object read elsewhere
        s.define_spare("MSpareEntry");
        const std::size_t third = s.object("MThird");  // one spare record, then its own definition
        s.word(12345);                                 // no such object: ends the list
        s.end(arrangement);

        Bytes file = cpr_test::project_file(s);
        auto archive = parse_cpr_container(file);
        ASSERT_TRUE(archive);
        const std::uint64_t base = archive->base;
        auto key_of = [&](CprIndex i) { return archive->objects[i].key; };
        const std::uint64_t bound = archive->objects[0].end;
        ASSERT_TRUE(cpr_object_at(*archive, base + list_at, bound));
        EXPECT_EQ(key_of(*cpr_object_at(*archive, base + list_at, bound)), second);
        EXPECT_FALSE(cpr_object_at(*archive, base + list_at + 1, bound));
        // An object that ends beyond the bound is not given.
        EXPECT_FALSE(cpr_object_at(*archive, base + list_at, base + second + 4));

        CprObjectList list = read_cpr_object_list(*archive, base + list_at, 10, bound);
        EXPECT_EQ(list.read, 3u);
        ASSERT_EQ(list.objects.size(), 2u);
        EXPECT_EQ(key_of(list.objects[0]), second);
        EXPECT_EQ(key_of(list.objects[1]), third);
        EXPECT_EQ(read_cpr_object_list(*archive, base + list_at, 2, bound).read, 2u);
    }
}

TEST(CprObjects, LongDefinitionChainsAreSearchedOnce) {
    // Thousands of spare definitions whose chain finally breaks: every byte position inside it
    // starts the search again, which must not walk the rest of the chain each time.
    ObjectStream s;
    const std::size_t arrangement = s.begin("PArrangement");
    for (int i = 0; i < 20000; ++i) s.define_spare("MSpareClassName");
    s.word(0);  // not a marker: the chain breaks
    s.object("MAfter");
    s.end(arrangement);
    Bytes file = cpr_test::project_file(s);
    auto archive = parse_cpr_container(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(class_names_of(*archive, archive->objects[0].children), std::vector<std::string>{"MAfter"});
}

}  // namespace
