/*
 * These tests check the defaults and equality rules of the project records, then the copy-on-write
 * containers and indexes that hold them. The container tests mostly run the same edits on a
 * standard container and compare the two, and many also ask how much storage or how many elements
 * a changed copy still has in common with its source. That second check matters because a
 * container that copied everything on each edit would still hold the right values. Random edits
 * come from fixed seeds, so a failing step can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ranges>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <thread>

#include "model/id_set.hpp"
#include "model/position_index.hpp"
#include "model/project.hpp"

namespace daw::model {
namespace {

TEST(ProjectRecord, NewProjectHasDefaults) {
    Project p = project_new("song", 48000, 120.0);
    EXPECT_EQ(p.name, "song");
    EXPECT_EQ(p.sample_rate, 48000u);
    EXPECT_EQ(p.tempo_bpm, 120.0);
    EXPECT_EQ(p.master_gain_db, 0.0f);
    EXPECT_TRUE(p.tracks.empty());
    EXPECT_TRUE(p.audio_sources.empty());
    EXPECT_TRUE(p.view.is_empty());
    EXPECT_TRUE(p.time_signature.is_four_four());
    EXPECT_EQ(p.grid_offset_sec, 0.0);
    // The two ways of making a project differ only in how they take the name, so the results must
    // be equal in every compared field.
    EXPECT_EQ(p, project_new_from_string(std::string("song"), 48000, 120.0));
}

TEST(ProjectRecord, NewTrackDefaults) {
    Track t = track_new(TrackId{3}, "Vox");
    EXPECT_EQ(t.id, TrackId{3});
    EXPECT_EQ(t.name, "Vox");
    // The equalizer starts switched off but already holds three bands, so turning it on needs no
    // further setup.
    EXPECT_FALSE(t.effects.equalizer.enabled);
    ASSERT_EQ(t.effects.equalizer.bands.size(), 3u);
    EXPECT_EQ(t.effects.equalizer.bands[0], (EqBand{120.0, 0.0, 1.0, BandShape::Peak}));
    EXPECT_EQ(t.effects.equalizer.bands[1].frequency_hz, 1000.0);
    EXPECT_EQ(t.effects.equalizer.bands[2].frequency_hz, 3000.0);
    EXPECT_EQ(t.effects.compressor, (CompressorSettings{false, -18.0, 4.0, 10.0, 100.0, 0.0}));
    EXPECT_TRUE(prep_is_neutral(t.effects.prep));
    EXPECT_EQ(t, track_new_owned_name(TrackId{3}, std::string("Vox")));
    EXPECT_EQ(t, track_new_cloned_name(TrackId{3}, std::string("Vox")));
}

TEST(ProjectRecord, CopiesAreIndependentAndShareUntilChanged) {
    Project a = project_new("a", 48000, 120.0);
    for (std::uint64_t i = 1; i <= 3; ++i) {
        Track t = track_new(TrackId{i}, "t");
        Clip c;
        c.id = ClipId{i};
        // The note gives each clip a list inside a list inside a list, so the write further down
        // has to separate every level on its way.
        c.pitch_map.notes.push_back(PitchNote{});
        t.clips.push_back(c);
        a.tracks.push_back(std::move(t));
    }
    Project b = a;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.tracks.shares_element_with(a.tracks, 1));
    // Writing through b gives it its own track at position 1 only. Its neighbours stay shared, and
    // a keeps the old name.
    b.tracks[1].name = "changed";
    EXPECT_EQ(a.tracks[1].name, "t");
    EXPECT_FALSE(b.tracks.shares_element_with(a.tracks, 1));
    EXPECT_TRUE(b.tracks.shares_element_with(a.tracks, 0));
    // The changed track's clip list is still shared with the original's.
    EXPECT_TRUE(b.tracks[1].clips.shares_element_with(std::as_const(a).tracks[1].clips, 0));
    // This write passes through tracks, clips and notes. If any of those levels were changed in
    // place while still shared, the original's shift_cents would change as well.
    b.tracks[2].clips[0].pitch_map.notes[0].shift_cents = 100.0;
    EXPECT_EQ(a.tracks[2].clips[0].pitch_map.notes[0].shift_cents, 0.0);
    EXPECT_NE(a, b);
}

TEST(ProjectRecord, FloatsCompareNumerically) {
    Project a = project_new("a", 48000, 120.0);
    Project b = a;
    // Negative zero equals the default 0.0 although its bits differ, and NaN differs from itself
    // although its bits match. Comparing bytes would get both cases wrong.
    b.grid_offset_sec = -0.0;
    EXPECT_EQ(a, b);
    a.grid_offset_sec = std::numeric_limits<double>::quiet_NaN();
    Project c = a;
    EXPECT_NE(a, c);  // NaN equals nothing, not even its own copy
}

TEST(ProjectRecord, PathsCompareByComponent) {
    // A backslash separates components just as a slash does. Inner dots and a trailing slash are
    // passed over, but letter case and a leading slash make a different path.
    ReferenceAlignment a{"refs\\mix.wav", 1.0};
    EXPECT_EQ(a, (ReferenceAlignment{"refs/mix.wav", 1.0}));
    EXPECT_EQ(a, (ReferenceAlignment{"refs/./mix.wav/", 1.0}));
    EXPECT_NE(a, (ReferenceAlignment{"Refs/mix.wav", 1.0}));
    EXPECT_NE(a, (ReferenceAlignment{"/refs/mix.wav", 1.0}));
    // Only a "." inside the path is passed over; one that starts a relative path counts.
    EXPECT_NE(a, (ReferenceAlignment{"./refs/mix.wav", 1.0}));
    EXPECT_EQ((ReferenceAlignment{"./refs/mix.wav", 1.0}), (ReferenceAlignment{".\\refs\\.\\mix.wav", 1.0}));
}

TEST(ProjectRecord, MixerParamOrder) {
    std::map<MixerParam, int> lanes;
    // The keys go in against their order, so the result shows the comparison at work: volume comes
    // before any send, and sends follow their track identifiers, 4 before 9.
    lanes[MixerParam::send(TrackId{9})] = 1;
    lanes[MixerParam::send(TrackId{4})] = 2;
    lanes[MixerParam::volume()] = 3;
    std::vector<MixerParam> order;
    for (const auto& [k, v] : lanes) order.push_back(k);
    EXPECT_EQ(order, (std::vector<MixerParam>{MixerParam::volume(), MixerParam::send(TrackId{4}),
                                              MixerParam::send(TrackId{9})}));
}

TEST(ProjectRecord, TimeSignatureRule) {
    // The pairs reach both ends of each range: 1 and 32 for the count, 2 and 32 for the note
    // value.
    for (auto [n, d] : std::vector<std::pair<int, int>>{{1, 2}, {4, 4}, {7, 8}, {32, 32}})
        EXPECT_TRUE(check_time_signature({std::uint8_t(n), std::uint8_t(d)}).has_value());
    // Each pair breaks one half of the rule. Counts 0 and 33 lie just outside the range, while 1,
    // 3, 6 and 64 are not among the five note values.
    for (auto [n, d] : std::vector<std::pair<int, int>>{{0, 4}, {33, 4}, {4, 1}, {4, 3}, {4, 6}, {4, 64}}) {
        auto r = check_time_signature({std::uint8_t(n), std::uint8_t(d)});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "invalid project: a time signature is 1..32 notes of 1/2, 1/4, 1/8, 1/16 or 1/32");
    }
    EXPECT_EQ(time_signature_text({6, 8}), "6/8");
}

TEST(ProjectRecord, SongPartEqualityTreatsNanAsUnequal) {
    std::vector<SongPart> a{{"A", 0, 1}, {"B", 1, 2}};
    // The same parts in another order are not equal, so the order of the list is part of its
    // value.
    std::vector<SongPart> b{{"B", 1, 2}, {"A", 0, 1}};
    EXPECT_FALSE(song_parts_eq(a, b));
    EXPECT_TRUE(song_parts_eq(a, a));
    // The list is compared with itself, so a shortcut that takes the same object as equal would
    // give the wrong answer here.
    std::vector<SongPart> n{{"A", std::nan(""), 1}};
    EXPECT_FALSE(song_parts_eq(n, n));
}


// Sorting and indexing through iterators, as the tests below do, need random access, so losing it
// fails here at compile time.
static_assert(std::ranges::random_access_range<CowList<Track>>);
static_assert(std::ranges::random_access_range<const CowList<Track>>);
static_assert(std::ranges::random_access_range<CowVec<MidiNote>>);
// Identifiers of different kinds do not convert into one another, so passing a track's where a
// clip's is expected does not compile.
static_assert(!std::is_convertible_v<TrackId, ClipId>);

TEST(CowContainers, MutableIterationSortingAndTaking) {
    CowList<std::string> a{"c", "a", "b"};
    CowList<std::string> b = a;
    // Sorting writes through b's mutable iterators, which must separate b from a first. Otherwise
    // a would be sorted too.
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b.to_vector(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a.to_vector(), (std::vector<std::string>{"c", "a", "b"}));
    CowList<std::string>::const_iterator it = b.begin();
    EXPECT_EQ(*it, "a");
    EXPECT_EQ(b.take_at(0), "a");
    EXPECT_EQ(a.take_at(1), "a");  // shared with nothing now, still a value
    // b holds b, c at this point. A target past the end is brought back to the end, which gives c,
    // b.
    b.move_to(0, 99);
    EXPECT_EQ(b.to_vector(), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(b.remove_if([](const std::string& s) { return s == "c"; }), 1u);

    CowVec<int> x{1, 2, 3};
    CowVec<int> y = x;
    EXPECT_TRUE(y.shares_with(x));
    y.insert_at(0, 0);
    EXPECT_FALSE(y.shares_with(x));
    EXPECT_EQ(x.vec(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(y.vec(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(y.take_at(3), 3);
    // Nothing matches, so the count of removed elements is 0.
    EXPECT_EQ(x.remove_if([](int v) { return v > 5; }), 0u);
    EXPECT_TRUE(CowVec<int>{}.empty());

    CowMap<ClipId, Color> m;
    // Identifier 9 is put in before 2, yet iteration starts at 2, because the map is ordered by
    // key.
    m[ClipId{9}] = Color{1, 1, 1};
    m[ClipId{2}] = Color{2, 2, 2};
    CowMap<ClipId, Color> n = m;
    // Erasing from the copy n must leave both entries in m.
    n.erase(ClipId{9});
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(n.size(), 1u);
    EXPECT_EQ(m.begin()->first, ClipId{2});
    EXPECT_EQ(debug_text(ClipId{7}), "ClipId(7)");
}

// Every list of the index against a plain list of its handles: runs put in and taken out at the
// front, the back and anywhere, small and large, until the lists grow several levels and shrink
// back to nothing, with handles freed and handed out again.
TEST(CowContainers, PositionIndexFollowsPlainLists) {
    struct Shape {
        unsigned seed;
        int steps;
        std::size_t longest_run;
        int inserts_in_ten;  // of each ten steps, how many put a run in
    };
    // The first shape grows long lists from runs of one or two, the second moves blocks of up to
    // 300, and the third puts in and takes out equally often, so handles are freed and used again
    // often.
    const Shape shapes[] = {{1, 6000, 2, 7}, {2, 1500, 300, 6}, {3, 4000, 40, 5}};
    for (const Shape& shape : shapes) {
        std::mt19937 rng(shape.seed);
        detail::PositionIndex index;
        std::vector<std::vector<detail::PositionIndex::Handle>> plain(3);
        // These are the handles that are dead at the moment, across all three lists. The index
        // must not report any of them as live.
        std::vector<detail::PositionIndex::Handle> freed;
        const auto check = [&](int step) {
            for (std::size_t list = 0; list < plain.size(); ++list) {
                // The first check comes after a single run, when two of the lists have never been
                // touched. Their size must read as 0.
                ASSERT_EQ(index.size(list), plain[list].size()) << "seed " << shape.seed << " step " << step;
                for (std::size_t i = 0; i < plain[list].size(); ++i) {
                    ASSERT_TRUE(index.live(plain[list][i]));
                    ASSERT_EQ(index.position(plain[list][i]), i) << "seed " << shape.seed << " step " << step;
                    ASSERT_EQ(index.at(list, i), plain[list][i]);
                }
            }
            for (const auto h : freed) ASSERT_FALSE(index.live(h));
        };
        const auto run = [&](std::size_t list, bool put_in, std::size_t first, std::size_t count) {
            auto& entries = plain[list];
            const auto at = entries.begin() + static_cast<std::ptrdiff_t>(first);
            if (put_in) {
                std::vector<detail::PositionIndex::Handle> made(count);
                // The callback gets each new handle with its offset in the run, not its position
                // in the list, so made is filled from 0 to count - 1.
                index.insert(list, first, count, [&](std::size_t i, detail::PositionIndex::Handle h) { made[i] = h; });
                entries.insert(at, made.begin(), made.end());
                // A freed handle may be handed out again. It is then live, so it has to leave the
                // freed list or the next check would fail.
                std::erase_if(freed, [&](auto h) { return std::ranges::find(made, h) != made.end(); });
                return;
            }
            // The handles are saved before the erase below, which invalidates the iterator at. The
            // index takes a half-open range when erasing, but a start and a count when inserting.
            freed.insert(freed.end(), at, at + static_cast<std::ptrdiff_t>(count));
            entries.erase(at, at + static_cast<std::ptrdiff_t>(count));
            index.erase(list, first, first + count);
        };
        for (int step = 0; step < shape.steps; ++step) {
            const std::size_t list = rng() % plain.size(), size = plain[list].size();
            // An empty list always gets a run. This also keeps the modulus in the next line above
            // zero, since a removal then has at least one entry to take.
            const bool put_in = size == 0 || static_cast<int>(rng() % 10) < shape.inserts_in_ten;
            const std::size_t count = 1 + rng() % (put_in ? shape.longest_run : std::min(size, shape.longest_run));
            // This counts the possible starting places. In a list of 10, a run of 3 can be put in
            // at 11 places but taken out at 8, so room - 1 is the last valid start in either case.
            const std::size_t room = put_in ? size + 1 : size - count + 1;
            const std::size_t where = rng() % 3;  // the front, the back or anywhere
            const std::size_t first = where == 0 ? 0 : where == 1 ? room - 1 : rng() % room;
            run(list, put_in, first, count);
            // A check visits every handle, so it runs only on each 500th step and once more after
            // the loop.
            if (step % 500 == 0) check(step);
        }
        check(shape.steps);
        for (std::size_t list = 0; list < plain.size(); ++list)
            while (!plain[list].empty()) {
                const std::size_t count = std::min<std::size_t>(plain[list].size(), 7);
                // Emptying starts a third of the way in rather than at an end: with 10 entries, 7
                // go from position 1, and the last 3 go from position 0.
                run(list, false, (plain[list].size() - count) / 3, count);
            }
        // Step -1 in a failure message marks the state after all lists were emptied.
        check(-1);
    }
}

}  // namespace

// Copies of one list taken, changed and dropped on several threads at once, while the owner keeps
// changing its own: the shared nodes and records count their holders across threads, so none is
// freed while a copy still reads it, and each copy keeps the values it was given.
TEST(CowContainers, CopiesOnSeveralThreadsKeepTheirValues) {
    CowList<std::string> shared;
    for (int i = 0; i < 600; ++i) shared.push_back("item " + std::to_string(i));
    // The threads copy only from this list, which nobody changes, while the owner writes to
    // shared. No list object is written by one thread and read by another; they have only the
    // nodes underneath in common.
    const CowList<std::string> original = shared;
    std::vector<std::thread> readers;
    // Each thread counts in its own element, and the vector is not resized while they run, so no
    // lock is needed. The counts are read after the joins.
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                CowList<std::string> mine = original;
                // The remainder is at most 598, so at + 1 is still a valid position in a list of
                // 600. In the last round thread 3 gets 1396 % 599 = 198.
                const std::size_t at = static_cast<std::size_t>(round * 7 + t) % (mine.size() - 1);
                mine[at] = "changed";
                // Erasing the element after the changed one leaves position at where it was, so
                // the check below can look there for "changed".
                mine.erase_at(at + 1);
                const CowList<std::string> again = mine;
                if (original[at] != "item " + std::to_string(at) || again[at] != "changed") ++faults[t];
            }
        });
    for (int round = 0; round < 200; ++round) {
        shared[static_cast<std::size_t>(round) % shared.size()] = "owner";
        // This copy dies at the end of each round, so holders are released here while the threads
        // take and drop their own.
        CowList<std::string> dropped = shared;
        dropped.insert_at(0, "front");
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(faults, std::vector<int>(4, 0));
    EXPECT_EQ(original[599], "item 599");
    EXPECT_EQ(shared[0], "owner");
}

// Long lists, where the elements hang in several levels of shared nodes: every operation
// against a plain vector, and copies that share all but the changed paths.
TEST(CowContainers, LongListsKeepTheirOrderAndShareUnchangedParts) {
    std::mt19937 rng(5);
    // The argument must be above zero. The test for an empty list in the first branch below makes
    // sure of that by appending instead.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    CowList<int> list;
    std::vector<int> plain;
    for (int step = 0; step < 6000; ++step) {
        // Holding the state before each step keeps all of its nodes shared, so every edit has to
        // copy its path instead of writing in place.
        const CowList<int> before = list;
        const std::size_t op = pick(10);
        std::vector<std::size_t> changed;
        // Half of the steps append and a tenth drop the last element, while inserts and erases
        // balance out. The list ends near 2400 elements, enough for the reads at 1100 further
        // down.
        if (op < 5 || plain.empty()) {
            list.push_back(step);
            plain.push_back(step);
        } else if (op == 5) {
            const std::size_t i = pick(plain.size());
            list[i] = -step;
            plain[i] = -step;
            changed.push_back(i);
        } else if (op == 6) {
            EXPECT_EQ(list.take_at(plain.size() - 1), plain.back());
            plain.pop_back();
        } else if (op == 7 && step % 5 == 0) {
            const std::size_t i = pick(plain.size() + 1);
            list.insert_at(i, step);
            plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(i), step);
            // Everything but the new element is still shared, on either side of it.
            ASSERT_EQ(list.shared_ends(before), std::make_pair(i, plain.size() - 1 - i)) << "step " << step;
        } else if (op == 8 && step % 5 == 0) {
            const std::size_t i = pick(plain.size());
            list.erase_at(i);
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(i));
            // Erasing position 3 of 10 leaves 3 shared elements before the gap and 9 - 3 = 6 after
            // it. The size used here is the one after the erase.
            ASSERT_EQ(list.shared_ends(before), std::make_pair(i, plain.size() - i)) << "step " << step;
        } else if (op == 9 && step % 5 == 0) {
            // The target may lie up to two places past the end, to cover the limit that the plain
            // vector copies with landed.
            const std::size_t from = pick(plain.size()), to = pick(plain.size() + 3);
            list.move_to(from, to);
            const int moved = plain[from];
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(from));
            const std::size_t landed = std::min(to, plain.size());
            plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(landed), moved);
            // The elements the moved one jumped over are still shared, one place along.
            if (landed > from) {
                // Moving 2 to 5 brings the old elements 3, 4 and 5 to places 2, 3 and 4, so a run
                // of three is shared between the new place 2 and the old place 3.
                ASSERT_EQ(list.shared_run(from, before, from + 1, landed - from), landed - from) << "step " << step;
            } else if (landed < from) {
                // Moving 5 to 2 pushes the old elements 2, 3 and 4 to places 3, 4 and 5, so here
                // the new side of the run is one place ahead.
                ASSERT_EQ(list.shared_run(landed + 1, before, landed, from - landed), from - landed) << "step " << step;
            }
        }
        ASSERT_EQ(list.size(), plain.size()) << "step " << step;
        if (op <= 6) {
            // Appending, dropping the last element or changing one leaves the rest shared.
            std::vector<std::size_t> found;
            // Only positions that both lists have are reported: an append or a dropped last
            // element yields no difference, and changed stays empty for them.
            list.for_each_difference(before, [&](std::size_t i) { found.push_back(i); });
            ASSERT_EQ(found, changed) << "step " << step;
        }
        if (step % 500 == 0) {
            ASSERT_EQ(list.to_vector(), plain) << "step " << step;
        }
    }
    EXPECT_EQ(list.to_vector(), plain);
    EXPECT_TRUE(std::equal(list.begin() + 40, list.end(), plain.begin() + 40));
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(plain.size()));
    EXPECT_EQ(list.begin()[1100], plain[1100]);

    const CowList<int> copy = list;
    EXPECT_TRUE(copy.shares_with(list));
    // The sort works on a list that is fully shared with copy, so it must give list its own
    // elements and leave copy in the old order.
    std::sort(list.begin(), list.end());
    EXPECT_FALSE(copy.shares_element_with(list, 0));
    EXPECT_EQ(copy.to_vector(), plain);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // The negative values are those written by the steps that change an element. Sorting does not
    // alter how many there are, so the unsorted vector gives the expected count.
    EXPECT_EQ(list.remove_if([](int v) { return v < 0; }),
              static_cast<std::size_t>(std::count_if(plain.begin(), plain.end(), [](int v) { return v < 0; })));
    while (!list.empty()) list.erase_at(list.size() - 1);
    EXPECT_EQ(list, CowList<int>{});
}

// A sequence of plain elements in shared blocks, long enough for several levels: each edit
// against a plain vector, the copy it was made from left as it was, and what the two share.
TEST(CowContainers, SequenceEditsLeaveTheirSourceAndShareTheRest) {
    constexpr int kLength = 5000;
    std::vector<int> start(kLength);
    // Each element equals its position, so an element that ends up in the wrong place shows up in
    // the comparison.
    std::iota(start.begin(), start.end(), 0);
    const CowSeq<int> source(start);
    using Edit = void (*)(CowSeq<int>&, std::vector<int>&);
    struct Case {
        const char* name;
        Edit edit;
        std::size_t front, back;  // expected shared_ends with the source
    };
    // The helpers are static because the cases are plain function pointers: a lambda converts to
    // one only without captures, and it can name a static variable without capturing it.
    static auto insert = [](CowSeq<int>& s, std::vector<int>& v, std::size_t i) {
        s.insert_at(i, -1);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), -1);
    };
    static auto erase = [](CowSeq<int>& s, std::vector<int>& v, std::size_t i) {
        s.erase_at(i);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
    };
    // The two numbers count the unchanged elements on either side of the edit. Erasing position
    // 1234 of 5000 leaves 1234 before it and 5000 - 1235 = 3765 after it. Reversing an even length
    // moves every element, so nothing matches at either end.
    const Case cases[] = {
        {"insert at the front", [](CowSeq<int>& s, std::vector<int>& v) { insert(s, v, 0); }, 0, kLength},
        {"insert in the middle", [](CowSeq<int>& s, std::vector<int>& v) { insert(s, v, 2500); }, 2500, 2500},
        {"insert at the end", [](CowSeq<int>& s, std::vector<int>& v) { insert(s, v, kLength); }, kLength, 0},
        {"erase at the front", [](CowSeq<int>& s, std::vector<int>& v) { erase(s, v, 0); }, 0, kLength - 1},
        {"erase in the middle", [](CowSeq<int>& s, std::vector<int>& v) { erase(s, v, 1234); }, 1234, kLength - 1235},
        {"erase at the end", [](CowSeq<int>& s, std::vector<int>& v) { erase(s, v, kLength - 1); }, kLength - 1, 0},
        {"change one", [](CowSeq<int>& s, std::vector<int>& v) { s[3000] = v[3000] = -7; }, 3000, kLength - 3001},
        {"reverse through mutable iterators",
         [](CowSeq<int>& s, std::vector<int>& v) {
             std::reverse(s.begin(), s.end());
             std::reverse(v.begin(), v.end());
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CowSeq<int> edited = source;
        EXPECT_TRUE(edited.shares_with(source));
        std::vector<int> plain = start;
        c.edit(edited, plain);
        EXPECT_EQ(edited.to_vector(), plain);
        EXPECT_EQ(source.to_vector(), start);
        EXPECT_FALSE(edited.shares_with(source));
        EXPECT_FALSE(edited == source);
        // The second sequence is built from scratch, so equality has to depend on the elements and
        // not on how the blocks were formed.
        EXPECT_EQ(edited, CowSeq<int>(plain));
        EXPECT_EQ(edited.shared_ends(source), std::make_pair(c.front, c.back));
        EXPECT_EQ(edited.end() - edited.begin(), static_cast<std::ptrdiff_t>(plain.size()));
        EXPECT_EQ(edited.begin()[1700], plain[1700]);
    }
    CowSeq<int> grown;
    for (int i = 0; i < kLength; ++i) grown.push_back(i);
    EXPECT_EQ(grown, source);
    // This sequence was never copied from source, yet all its elements count as shared, so equal
    // plain values are enough. The front takes all 5000 and leaves none for the back.
    EXPECT_EQ(grown.shared_ends(source), std::make_pair(std::size_t{kLength}, std::size_t{0}));
    while (!grown.empty()) grown.erase_at(grown.size() / 2);
    // Erasing from the middle until nothing is left must end in the same value as a new sequence.
    EXPECT_EQ(grown, CowSeq<int>{});
}

TEST(CowContainers, IdMapRemovesEntriesAndFindsTheRest) {
    std::mt19937 rng(9);
    IdMap<int> map;
    std::map<std::uint64_t, int> plain;
    for (int step = 0; step < 20000; ++step) {
        // Few identifiers, so that runs of colliding entries form and break up.
        const std::uint64_t id = std::uniform_int_distribution<std::uint64_t>(0, 300)(rng);
        if (step % 3 == 0) {
            // The result tells whether the identifier was there, so erasing one that is missing
            // must return false.
            EXPECT_EQ(map.erase(id), plain.erase(id) == 1) << "step " << step;
        } else {
            // Assigning to an identifier that is already present replaces its value and must not
            // add a second entry, which the size check at the end would show.
            map.assign(id, step);
            plain[id] = step;
        }
        if (step % 1000 == 0)
            for (std::uint64_t k = 0; k <= 300; ++k) {
                const int* found = map.find(k);
                // All 301 identifiers are looked up, present or not. If an erase cut off an entry
                // that had collided with the removed one, that entry would be missing here while
                // plain still holds it.
                ASSERT_EQ(found != nullptr, plain.contains(k)) << "step " << step << " id " << k;
                if (found) {
                    ASSERT_EQ(*found, plain[k]);
                }
            }
    }
    EXPECT_EQ(map.size(), plain.size());
}

}  // namespace daw::model
