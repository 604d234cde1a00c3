// The control worker with a real in-memory session: commands in, status records out, the count
// of finished commands, publishing, script requests, the poisoned lock and the worker's end.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/window_runner.hpp"
#include "script/session_edits.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// Runs the real worker thread on a session of its own and keeps a second handle to that session,
// so that a test can look at it beside the update records.
struct Worker {
    explicit Worker(model::Project project = two_tracks(), std::shared_ptr<const CommandServices> services = nullptr) {
        GuiBackend backend = backend_on(std::move(project), folder.path);
        if (services) backend.services = std::move(services);
        // Copied before the backend moves into the worker. Both handles refer to the same session,
        // so a poisoned lock on the worker's side shows here as well.
        session = std::make_unique<script::SharedSession>(backend.session);
        auto spawned = control_worker_spawn(std::move(backend), repaint);
        EXPECT_TRUE(spawned);
        handle = std::move(*spawned);
    }
    // try_send gives an error or nothing, so false means accepted. The command is merely queued
    // then; a test has to wait for a record before it checks the effect.
    void send(GuiCommand command) { ASSERT_FALSE(handle.commands.try_send(command)); }
    std::size_t tracks() {
        auto guard = session->lock();
        return guard ? (*guard)->project().tracks.size() : 0;
    }
    // The order of these members matters at the end: handle is destroyed first and joins the
    // worker, and the folder goes last, when no thread uses it any more.
    TempFolder folder;
    std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
    std::unique_ptr<script::SharedSession> session;
    ControlHandle handle;
};

// Six commands go in and three count: the plain new track, the rename and the failed delete. The
// metronome, the preview note and the boxed command run without raising the number.
TEST(ControlWorker, CountsFinishedCommandsButNotPreviewsMetronomeOrBoxed) {
    Worker w;
    w.send(cmd::AddAudioTrack{});
    w.send(cmd::SetMetronome{});
    w.send(cmd::AuditionNote{});
    w.send(cmd::Boxed(cmd::AddAudioTrack{}));
    w.send(cmd::RenameTrack{"Lead vocal", m::TrackId{1}});
    w.send(cmd::DeleteTrack{m::TrackId{99}});  // fails, but counts
    // Commands run in the order sent, so a count of 3 is reached with the last one and the record
    // then shows the effect of all six.
    auto update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 3; });
    ASSERT_TRUE(update);
    EXPECT_EQ(update->snapshot->tracks.size(), 4u);  // two, plus one added plainly and one boxed
    EXPECT_EQ(update->snapshot->tracks[0].name, "Lead vocal");
    // The bar's "+ Track" names each new track alike, without a number.
    EXPECT_EQ(update->snapshot->tracks[2].name, "Audio track");
    EXPECT_EQ(update->snapshot->tracks[3].name, "Audio track");
    EXPECT_EQ(update->status_text, "track 99 was not found");
    EXPECT_TRUE(update->can_undo);
    EXPECT_TRUE(update->unsaved);
    EXPECT_GT(w.repaint->count.load(), 0u);
}

// Two tracks plus two added, less one undone, leaves three. The undo is itself a finished command,
// which is why the wait is for 3.
TEST(ControlWorker, UndoAndRedoStepThroughTheHistory) {
    Worker w;
    w.send(cmd::AddAudioTrack{});
    w.send(cmd::AddAudioTrack{});
    w.send(cmd::Undo{});
    auto update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 3; });
    ASSERT_TRUE(update);
    EXPECT_EQ(update->snapshot->tracks.size(), 3u);
    EXPECT_TRUE(update->can_undo);
    EXPECT_TRUE(update->can_redo);
    w.send(cmd::Redo{});
    update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 4; });
    ASSERT_TRUE(update);
    EXPECT_EQ(update->snapshot->tracks.size(), 4u);
    // Just one step had been undone, so a single redo uses up everything that could be redone.
    EXPECT_FALSE(update->can_redo);
}

// The delete fails and sets the text; the track added after it succeeds without one and must not
// wipe the message before the user has read it. Dismissing is what clears it.
TEST(ControlWorker, ACommandWithoutTextKeepsTheStatusLine) {
    Worker w;
    w.send(cmd::DeleteTrack{m::TrackId{42}});
    w.send(cmd::AddAudioTrack{});
    auto update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 2; });
    ASSERT_TRUE(update);
    EXPECT_EQ(update->status_text, "track 42 was not found");
    w.send(cmd::DismissMessages{});
    update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 3; });
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->status_text);
}

TEST(ControlWorker, AnswersScriptRequestsWithTheirLines) {
    Worker w;
    // A request carries the sending end of its own reply channel. One slot is enough for the one
    // answer, so the worker need not wait for the receiver.
    auto [reply_tx, reply_rx] = make_channel<PipeReply>(1);
    ASSERT_TRUE(w.handle.requests.send(PipeRequest{std::move(reply_tx), "print(\"a\"); say(\"b\"); 5"}));
    auto reply = reply_rx.recv();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    // Printed lines and the final value come back as one text, joined by line breaks.
    EXPECT_EQ(reply->text, "a\nb\n5");
    // The script's console lines reach the window.
    auto update = update_where(w.handle, [](const GuiUpdate& u) { return u.console_lines->size() == 3; });
    ASSERT_TRUE(update);
    EXPECT_EQ(update->console_lines->back(), "5");
}

TEST(ControlWorker, WatchedInsertsCarryTheirParametersWithNamesAndRanges) {
    auto services = std::make_shared<CommandServices>();
    // Replaces the plug-in query, so no real plug-in is needed: insert 5 answers with two
    // parameters, and std::nullopt says that an insert is not running.
    services->parameter_list = [](script::ScriptSession&, m::InsertId insert) -> std::optional<std::vector<plugin::ParamInfo>> {
        if (insert != m::InsertId{5}) return std::nullopt;  // not running
        auto param = [](std::uint32_t id, std::string name, double max, double value) {
            plugin::ParamInfo p;
            p.id = id;
            p.name = std::move(name);
            p.max = max;
            p.value = value;
            return p;
        };
        std::vector<plugin::ParamInfo> params{param(3, "Cutoff", 20000.0, 440.0), param(9, "Mode", 3.0, 2.0)};
        params[0].text = "440 Hz";
        params[1].stepped = true;
        return params;
    };
    Worker w(two_tracks(), services);
    // The two commands watch different inserts, 5 and 7. Both lists feed the same query, and 7
    // yields nothing because it does not run.
    w.send(cmd::WatchInserts{{m::InsertId{5}}});
    w.send(cmd::WatchParams{{m::InsertId{7}}});
    // The count alone would not do: the condition also waits for the parameters themselves to
    // reach a record.
    auto update = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 2 && !u.param_records->empty(); });
    ASSERT_TRUE(update);
    ASSERT_EQ(update->param_records->size(), 1u);  // the insert that does not run has no entry
    const auto& records = update->param_records->at(m::InsertId{5});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "Cutoff");
    EXPECT_EQ(records[0].text, "440 Hz");
    EXPECT_EQ(records[0].max, 20000.0);
    EXPECT_TRUE(records[1].stepped);
    // The short list carries just id and current value, in the same order as the full records.
    const std::vector<std::pair<std::uint32_t, double>> pairs{{3, 440.0}, {9, 2.0}};
    EXPECT_EQ(update->param_lists->at(m::InsertId{5}), pairs);

    // No longer watched, they leave the record.
    w.send(cmd::WatchInserts{{}});
    auto cleared = update_where(w.handle, [](const GuiUpdate& u) { return u.finished_commands == 3 && u.param_records->empty(); });
    EXPECT_TRUE(cleared);
}

TEST(ControlWorker, PoisonedSessionEndsOnlyTheWorkerAndClosesItsChannels) {
    // A body that fails with an exception while it holds the session lock poisons the session;
    // the worker then ends, and the window finds every channel closed instead of the program
    // terminating under it.
    auto services = std::make_shared<CommandServices>();
    // The table holds one body per command type, found by its index; this swaps the one for
    // RefreshPlugins and leaves the other commands as they are.
    services->bodies[command_index<cmd::RefreshPlugins>()] = [](GuiBackend&, script::ScriptSession&,
                                                                 GuiCommand&) -> std::optional<std::string> {
        throw std::runtime_error("plug-in scan crashed");
    };
    Worker w(two_tracks(), services);
    w.send(cmd::RefreshPlugins{});
    // The worker sets these fields from its own thread, so they are read under the mutex, and
    // polled because the end comes some time after the send.
    ASSERT_TRUE(testsupport::eventually([&] {
        std::lock_guard lock(w.handle.end->mutex);
        return w.handle.end->ended;
    }));
    {
        std::lock_guard lock(w.handle.end->mutex);
        EXPECT_EQ(w.handle.end->failure, "plug-in scan crashed");
    }
    EXPECT_TRUE(w.session->poisoned());
    // The error has to be Closed and not a full queue, for the window can tell from it that
    // waiting will not help.
    EXPECT_EQ(w.handle.commands.try_send(cmd::Undo{}), SendError::Closed);
    EXPECT_EQ(send_error_text(SendError::Closed), "sending on a closed channel");
    auto [reply_tx, reply_rx] = make_channel<PipeReply>(1);
    EXPECT_FALSE(w.handle.requests.send(PipeRequest{std::move(reply_tx), "1"}));
    // Records sent before the failure may still be queued. They are taken out first, because the
    // channel reports its closing when nothing is left to receive.
    while (w.handle.updates.try_recv()) {
    }
    // The deadline is an hour away, so a prompt answer can come just from the closed channel and
    // not from a timeout.
    EXPECT_EQ(w.handle.updates.recv_until(std::chrono::steady_clock::now() + std::chrono::hours(1)).first,
              RecvStatus::Closed);
}

TEST(ControlWorker, DroppingTheHandleEndsTheWorker) {
    // Held by pointer so that the test can destroy it at a chosen point and look at what remains.
    auto w = std::make_unique<Worker>();
    w->send(cmd::AddAudioTrack{});
    // Shares ownership of the end record, which has to outlive the handle to be read after the
    // reset.
    auto end = w->handle.end;
    w.reset();  // joins
    std::lock_guard lock(end->mutex);
    // No polling here: the destructor has joined the thread, so the flag is final. An ordinary end
    // leaves no failure text, in contrast to the poisoned session.
    EXPECT_TRUE(end->ended);
    EXPECT_FALSE(end->failure);
}

// ---- the handler and publishing, without the worker thread

struct Backend {
    Backend() : backend(backend_on(two_tracks(), folder.path)) {}
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    TempFolder folder;
    GuiBackend backend;
};

// The pass hook sees the record of every pass, the same one the window gets.
std::atomic<std::size_t> g_seen_tracks{0};
void remember_tracks(GuiBackend&, const GuiUpdate& update) {
    if (update.snapshot) g_seen_tracks.store(update.snapshot->tracks.size());
}

TEST(ControlWorker, ThePassHookSeesEachStatusRecord) {
    // The hook is set before the worker starts and removed after the inner block has joined it, so
    // it does not change under a running pass.
    set_worker_pass_hook(&remember_tracks);
    {
        Worker w;
        w.send(cmd::AddAudioTrack{});
        ASSERT_TRUE(update_where(w.handle, [](const GuiUpdate& u) { return u.snapshot->tracks.size() == 3; }));
        EXPECT_EQ(g_seen_tracks.load(), 3u);  // the hook ran for the record before the window had it
    }
    set_worker_pass_hook(nullptr);
}

// Counts passes of the worker, including those that send no record, which gives the next test a
// clock to wait by.
std::atomic<std::size_t> g_passes{0};
void count_pass(GuiBackend&, const GuiUpdate&) { ++g_passes; }

// An idle window sleeps: passes that find nothing new neither send a record nor wake it, and the
// first one that does both.
TEST(ControlWorker, WakesTheWindowOnlyForARecordThatSaysSomethingNew) {
    set_worker_pass_hook(&count_pass);
    {
        Worker w;
        ASSERT_TRUE(update_where(w.handle, [](const GuiUpdate&) { return true; }));
        // The first records' wakes follow their sending; a few passes later all of them are in.
        const auto passes_from_now = [](std::size_t count) {
            // Counts from the moment of the call. The comparison is "at least", as several passes
            // can go by between two polls.
            const std::size_t start = g_passes.load();
            return testsupport::eventually([&] { return g_passes.load() >= start + count; });
        };
        ASSERT_TRUE(passes_from_now(5)) << "five passes of the worker after its first record";
        // Empties the queue, so that a record found later must come from a later pass.
        while (w.handle.updates.try_recv()) {
        }
        // The baseline after things have settled: five more passes must leave it unchanged, and
        // the new track must raise it.
        const std::uint64_t woken = w.repaint->count.load();
        ASSERT_TRUE(passes_from_now(5)) << "five more passes of the worker";
        EXPECT_EQ(w.repaint->count.load(), woken);
        EXPECT_FALSE(w.handle.updates.try_recv());
        w.send(cmd::AddAudioTrack{});
        EXPECT_TRUE(update_where(w.handle, [](const GuiUpdate& u) { return u.snapshot->tracks.size() == 3; }));
        // The window is woken just after the record goes out.
        EXPECT_TRUE(testsupport::eventually([&] { return w.repaint->count.load() > woken; })) << "the window woken";
    }
    set_worker_pass_hook(nullptr);
}

TEST(StatusRecord, ComparesWhatTheWindowDraws) {
    GuiUpdate shown;
    // Both fields are filled in first because the changes below reach into playback and compare
    // against an existing, empty plug-in list.
    shown.playback = engine::PlaybackState{};
    shown.plugin_status = std::make_shared<const PluginRunStatuses>();
    struct Case {
        const char* change;
        std::function<void(GuiUpdate&)> apply;
        bool same;
    };
    // Each entry names one change and says whether the window may skip the redraw. Equal content
    // in a new plug-in list is no change, nor is the callback counter of a device that does not
    // run, but a playhead that moved is one.
    const std::vector<Case> cases{
        {"nothing", [](GuiUpdate&) {}, true},
        {"a callback of a stopped device", [](GuiUpdate& u) { ++u.playback->callbacks; }, true},
        {"a rebuilt but equal run-status list",
         [](GuiUpdate& u) { u.plugin_status = std::make_shared<const PluginRunStatuses>(); }, true},
        {"the playhead", [](GuiUpdate& u) { u.playback->frame += 480; }, false},
        {"a meter", [](GuiUpdate& u) { u.track_peaks.push_back({m::TrackId{1}, 0.5f, 0.5f}); }, false},
        {"a plug-in that started",
         [](GuiUpdate& u) {
             u.plugin_status = std::make_shared<const PluginRunStatuses>(PluginRunStatuses{{m::InsertId{1}, {}}});
         },
         false},
        {"a new snapshot", [](GuiUpdate& u) { u.snapshot = std::make_shared<const m::Project>(); }, false},
        {"the status line", [](GuiUpdate& u) { u.status_text = "saved"; }, false},
        {"a finished command", [](GuiUpdate& u) { ++u.finished_commands; }, false},
        {"an import under way",
         [](GuiUpdate& u) {
             auto progress = std::make_shared<script::ImportProgress>();
             progress->total = 2;
             u.import_progress = progress;
         },
         false},
    };
    for (const Case& c : cases) {
        // Each change starts from a fresh copy, so the cases do not add up. The lambdas put new
        // shared objects in place of the old ones, as the copy still shares those with shown.
        GuiUpdate next = shown;
        c.apply(next);
        EXPECT_EQ(same_for_window(shown, next), c.same) << c.change;
    }
    // An import that goes on moves the window's bar, though the record holds the same handle.
    GuiUpdate importing = shown;
    importing.import_progress = std::make_shared<script::ImportProgress>();
    importing.import_progress->total = 3;
    // Even a record compared with itself differs here. The progress is updated through the shared
    // handle, so the earlier numbers are not there to compare with, and an import under way has to
    // count as new each time.
    EXPECT_FALSE(same_for_window(importing, importing));
}

TEST(CommandHandler, PoisonedLockRefusesEveryCommand) {
    Backend b;
    script::SharedSession shared = b.backend.session;
    // The exception leaves the block while the guard is held, and that unwinding poisons the
    // session. It is caught within the thread, since an exception that escaped a std::thread would
    // end the program. The join makes sure the lock is poisoned before the first command.
    std::thread([shared] {
        try {
            auto guard = shared.lock();
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
    }).join();
    EXPECT_EQ(b.run(cmd::AddAudioTrack{}), "poisoned lock: another task failed inside");
    // The refused command leaves the last published snapshot in place, so the window keeps
    // something to draw.
    EXPECT_EQ(b.backend.snapshot->tracks.size(), 2u);
    // A script request meets the same lock but answers with its own, shorter text.
    EXPECT_EQ(answer_pipe_request(b.backend, "1").text, "control session unavailable");
}

TEST(CommandHandler, RunScriptGivesTheErrorTextOnlyAndRunsWithoutTheFrameLock) {
    Backend b;
    // The printed line is not part of the result: a run without an error returns std::nullopt, and
    // the new track is already in the snapshot.
    EXPECT_EQ(b.run(cmd::RunScript{"print(\"quiet\"); add_track(\"Drums\")"}), std::nullopt);
    EXPECT_EQ(b.backend.snapshot->tracks.size(), 3u);
    // The boxed form gives the same result as the plain command.
    EXPECT_EQ(b.run(cmd::Boxed(cmd::RunScript{"add_track(\"Keys\")"})), std::nullopt);
    EXPECT_EQ(b.backend.snapshot->tracks.size(), 4u);
    EXPECT_EQ(b.run(cmd::RunScript{"throw \"no\""}), "no (line 1, position 1)");
}

TEST(CommandHandler, CommandsOfSubsystemsStillToComeSayTheyAreNotAvailable) {
    Backend b;
    EXPECT_EQ(b.run(cmd::AuditionNote{}), std::nullopt);  // previews never show a text
}

TEST(CommandHandler, SeparatingAMissingClipSaysWhichAndLeavesTheNotice) {
    Backend b;
    // A text set beforehand shows that the failed command neither clears nor replaces the notice.
    b.backend.notice_text = "before";
    EXPECT_EQ(b.run(cmd::SeparateClips{{m::ClipId{99}}, std::nullopt, false}), "clip 99 not found");
    EXPECT_EQ(b.backend.notice_text, std::optional<std::string>("before"));
}

TEST(Publishing, UnchangedProjectKeepsTheSnapshotAndRenameKeepsTheWaveforms) {
    Backend b;
    // Holding the old snapshot keeps it alive, so its address cannot be reused and comparing the
    // pointers below tells for certain whether a new one was published.
    const ProjectSnapshot before = b.backend.snapshot;
    const SharedWaveformMap waveforms = b.backend.waveforms;
    EXPECT_EQ(b.run(cmd::DismissMessages{}), std::nullopt);
    EXPECT_EQ(b.backend.snapshot, before);
    EXPECT_EQ(b.run(cmd::RenameTrack{"Lead 2", m::TrackId{1}}), std::nullopt);
    EXPECT_NE(b.backend.snapshot, before);
    EXPECT_EQ(b.backend.snapshot->tracks[0].name, "Lead 2");
    EXPECT_EQ(before->tracks[0].name, "Lead");  // a published snapshot never changes
    // A rename touches no audio, so the same waveform map is shared on and not built again.
    EXPECT_EQ(b.backend.waveforms, waveforms);
    // Undo then redo ends on an equal project but moved the revision: published again.
    const ProjectSnapshot renamed = b.backend.snapshot;
    b.run(cmd::Undo{});
    b.run(cmd::Redo{});
    // The pointers differ while the contents are equal: publishing follows the revision and does
    // not compare whole projects.
    EXPECT_NE(b.backend.snapshot, renamed);
    EXPECT_EQ(*b.backend.snapshot, *renamed);
}

// The result is the highest number in use plus one, so 1 and 7 give 8 and gaps stay unfilled. The
// space is optional and a plus sign is accepted: "Audio7" counts as 7, "Audio +3" as 3. Names
// without a usable number are passed over: 99999999999 does not fit 32 bits, "+" has no digits,
// "-3" is negative and "Bass 9" has another base name. With none left the answer is 1.
TEST(SharedRoutines, NextTrackNumber) {
    struct Case {
        std::vector<std::string> names;
        std::uint32_t expected;
    };
    for (const Case& c : std::vector<Case>{
             {{"Audio 1", "Audio 7", "Audio x"}, 8},
             {{}, 1},
             {{"Audio +3"}, 4},
             {{"Audio 99999999999"}, 1},
             {{"Audio7", "Audio 2"}, 8},
             {{"Audio 2", "Audio 10", "Audio x", "Audio +4"}, 11},
             {{"Audio +", "Audio -3", "Bass 9"}, 1},
         }) {
        m::Project p = m::project_new("p", 48000, 120.0);
        // Counts up with each name so that every track gets an id of its own.
        std::uint64_t id = 1;
        for (const std::string& name : c.names) p.tracks.push_back(m::track_new(m::TrackId{id++}, name));
        EXPECT_EQ(next_track_number(p, "Audio"), c.expected) << ::testing::PrintToString(c.names);
    }
}

}  // namespace
}  // namespace daw::gui
