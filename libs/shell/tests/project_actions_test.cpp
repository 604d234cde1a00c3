/*
 * Drives the window's logic without a window or a worker: a test sets fields of a WindowState,
 * calls the function for an action or a frame, and reads the commands that reached the channel.
 * The worker's replies are imitated by writing to state.update. The link between both directions
 * is a pair of counts, commands_sent and finished_commands: while the second is behind, the
 * worker's picture of the project is older than what the user asked for. Prompts, screens and the
 * idle playhead all depend on that comparison.
 */
#include <gtest/gtest.h>

#include "gui/channel.hpp"
#include "shell/frame_logic.hpp"
#include "shell/project_actions.hpp"
#include "shell/prompts.hpp"

namespace daw::shell {
namespace {

// A window state whose command channel is read by the test instead of a worker.
struct Harness {
    WindowState state;
    gui::Receiver<gui::GuiCommand> commands;
    // A capacity of 1 lets a test fill the queue with a single command.
    explicit Harness(std::size_t capacity = 64) {
        auto [sender, receiver] = gui::make_channel<gui::GuiCommand>(capacity);
        state.control.commands = std::move(sender);
        commands = std::move(receiver);
    }
    // Takes everything out of the queue, so a call also makes room for further commands and hides
    // earlier ones from later checks. The order of the names is the order of sending.
    std::vector<std::string> sent() {
        std::vector<std::string> names;
        while (auto c = commands.try_recv()) names.emplace_back(gui::command_name(c->index()));
        return names;
    }
};

// Gives the tracks fixed ids, so tests can name them without looking them up.
model::Project project_with_tracks(std::initializer_list<std::pair<std::uint64_t, std::string>> tracks) {
    model::Project project = model::project_new("Song", 48000, 120.0);
    for (const auto& [id, name] : tracks) {
        model::Track track;
        track.id = model::TrackId{id};
        track.name = name;
        project.tracks.push_back(track);
    }
    return project;
}

TEST(CommandSending, CountsCountedCommandsAndReportsAFullQueue) {
    Harness h(1);
    EXPECT_TRUE(send_command(h.state, gui::cmd::Undo{}));
    EXPECT_EQ(h.state.commands_sent, 1u);
    EXPECT_FALSE(send_command(h.state, gui::cmd::Redo{}));
    // A command that never got into the queue must not be counted. The worker could never finish
    // it, and finished_commands would stay behind for good.
    EXPECT_EQ(h.state.commands_sent, 1u);
    EXPECT_EQ(h.state.window_notice, "Control queue: sending on a full channel. Please retry.");
    (void)h.sent();
    // The old notice is cleared so that the check for no notice below speaks only of the uncounted
    // commands.
    h.state.window_notice.reset();
    EXPECT_TRUE(send_command(h.state, gui::cmd::SetMetronome{}));  // uncounted
    EXPECT_EQ(h.state.commands_sent, 1u);
    // An uncounted command that does not fit is dropped without a word.
    EXPECT_FALSE(send_command(h.state, gui::cmd::Boxed(gui::cmd::Undo{})));
    EXPECT_FALSE(send_command(h.state, gui::cmd::AuditionNote{}));
    EXPECT_EQ(h.state.window_notice, std::nullopt);
    // Replacing the receiver destroys the reading end, which makes the next send fail as closed
    // instead of full.
    h.commands = {};  // the worker is gone
    EXPECT_FALSE(send_command(h.state, gui::cmd::Undo{}));
    EXPECT_EQ(h.state.window_notice, "Control queue: sending on a closed channel. Please retry.");
}

TEST(CommandSending, ParametersAreWatchedForWhatTheViewsShowThisFrame) {
    Harness h(1);
    // Tells "no command was sent" (nullopt) from "watch nothing" (an empty list). Any other kind
    // of command in the queue makes std::get throw and the test fail.
    const auto watched = [&]() -> std::optional<std::vector<model::InsertId>> {
        auto c = h.commands.try_recv();
        if (!c) return std::nullopt;
        return std::get<gui::cmd::WatchInserts>(c->value).inserts;
    };
    using Ids = std::vector<model::InsertId>;
    // Two views want the same insert: asked for once, in order.
    h.state.wanted_parameters = {model::InsertId{5}, model::InsertId{2}, model::InsertId{5}};
    // The wish list is sorted, stripped of duplicates and then emptied, so the views have to state
    // their wishes again each frame.
    send_watched_parameters(h.state);
    EXPECT_EQ(watched(), (Ids{model::InsertId{2}, model::InsertId{5}}));
    EXPECT_TRUE(h.state.wanted_parameters.empty());
    // The same wish next frame sends nothing; a full queue is asked again the frame after.
    h.state.wanted_parameters = {model::InsertId{2}, model::InsertId{5}};
    // The sorted wish equals watched_parameters, the last list that was sent, so there is nothing
    // to say.
    send_watched_parameters(h.state);
    EXPECT_EQ(watched(), std::nullopt);
    ASSERT_TRUE(send_command(h.state, gui::cmd::Undo{}));
    send_watched_parameters(h.state);  // nothing wanted any more, but the queue is full
    // The list is only replaced once the send succeeds. Had it been emptied here, the next frame
    // would see no difference and the worker would go on watching 2 and 5.
    EXPECT_EQ(h.state.watched_parameters, (Ids{model::InsertId{2}, model::InsertId{5}}));
    (void)h.sent();
    // With room in the queue the same difference is found again, and the empty list goes out.
    send_watched_parameters(h.state);
    EXPECT_EQ(watched(), Ids{});
    EXPECT_TRUE(h.state.watched_parameters.empty());
}

TEST(ProjectActions, SelectingATrackCommitsTheRenameOfTheOldOneFirst) {
    Harness h;
    h.state.update.snapshot = std::make_shared<const model::Project>(project_with_tracks({{1, "Bass"}, {2, "Keys"}}));
    // Selecting fills the rename buffer from the track's name in the snapshot.
    select_track(h.state, model::TrackId{1});
    EXPECT_EQ(h.state.rename_buffer, "Bass");
    h.state.rename_buffer = "Bass DI";
    select_track(h.state, model::TrackId{1});  // the same track: nothing, the typed name stays
    EXPECT_EQ(h.state.rename_buffer, "Bass DI");
    EXPECT_TRUE(h.sent().empty());
    // The typed name exists only in the buffer, so it must be sent before "Keys" overwrites it.
    select_track(h.state, model::TrackId{2});
    EXPECT_EQ(h.sent(), (std::vector<std::string>{"RenameTrack"}));
    EXPECT_EQ(h.state.rename_buffer, "Keys");
}

TEST(FrameLogic, TheLiveTrackFollowsTheSelectionWhileAnInputIsOpenWhateverSelectedIt) {
    using Channels = std::pair<std::uint16_t, std::uint16_t>;
    struct Case {
        const char* what;
        bool audio_open, midi_open;
        // A TrackInput here is a first channel and a channel count: {0, 2} is the pair from
        // channel 0, {2, 1} the single channel 2.
        std::optional<model::TrackInput> own;  // the newly selected track's own channels
        bool follows;                          // SetLiveTrack for the track
        std::optional<Channels> reopened;      // else SetAudioInput on these channels, for the track
    };
    // Moving the live track is enough when the open channels suit the new track. Only when its own
    // channels differ from the open ones must the device be opened again, and that command carries
    // the track too, so no SetLiveTrack comes with it.
    const std::vector<Case> cases{
        {"no input open", false, false, std::nullopt, false, std::nullopt},
        {"an audio input", true, false, std::nullopt, true, std::nullopt},
        {"a MIDI input", false, true, std::nullopt, true, std::nullopt},
        {"the track's own pair, as open", true, false, model::TrackInput{0, 2}, true, std::nullopt},
        {"the track's own channel", true, false, model::TrackInput{2, 1}, false, Channels{2, 1}},
    };
    const model::TrackId keys{2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::Project project = project_with_tracks({{1, "Bass"}, {2, "Keys"}});
        project.tracks[1].input = c.own;
        Harness h;
        h.state.update.snapshot = std::make_shared<const model::Project>(project);
        if (c.audio_open) {
            // A label in the update is what marks an input as open; with neither label set,
            // nothing follows the selection.
            h.state.update.audio_input_label = "Null audio device";
            h.state.update.audio_input_channel_count = 2;
        }
        if (c.midi_open) h.state.update.midi_input_label = "Keyboard";
        // Live monitoring starts on the other track, so following the selection needs a command.
        h.state.update.live_track = model::TrackId{1};
        // This first call settles the opening selection, and its commands are drained so that the
        // next one read belongs to the change to track 2.
        update_selection(h.state);  // the first track, selected on opening
        (void)h.sent();
        // Selected as the arrange view and the new-track picker do, by setting it.
        h.state.selected_track = keys;
        update_selection(h.state);
        // Only one command is taken here. A surplus one would still be in the queue and fail the
        // empty check at the end of the loop.
        auto sent = h.commands.try_recv();
        const auto* live = sent ? std::get_if<gui::cmd::SetLiveTrack>(&sent->value) : nullptr;
        const auto* input = sent ? std::get_if<gui::cmd::SetAudioInput>(&sent->value) : nullptr;
        EXPECT_EQ(sent.has_value(), c.follows || c.reopened.has_value());
        EXPECT_EQ(live != nullptr, c.follows);
        if (live) {
            EXPECT_EQ(live->live_track, keys);
        }
        ASSERT_EQ(input != nullptr, c.reopened.has_value());
        if (input) {
            EXPECT_EQ(input->live_track, keys);
            EXPECT_EQ(input->name, "Null audio device");
            EXPECT_EQ(Channels(input->first_channel, input->channel_count), *c.reopened);
        }
        update_selection(h.state);  // the same selection next frame asks nothing again
        // Without a memory of the last selection handled, the command would be repeated every
        // frame, since update.live_track still says track 1 here.
        EXPECT_TRUE(h.sent().empty());
    }
}

TEST(ProjectActions, ActionsRunAtOnceOnlyWhenNothingWouldBeLost) {
    struct Case {
        bool unsaved;
        std::uint64_t finished;  // of 1 command sent before
        bool at_once;
    };
    // The last case has nothing marked unsaved, but the one command sent is not finished and may
    // still change the project, so the user is asked all the same.
    for (const Case& c : std::vector<Case>{{false, 1, true}, {true, 1, false}, {false, 0, false}}) {
        Harness h;
        send_command(h.state, gui::cmd::Undo{});
        (void)h.sent();
        h.state.update.unsaved = c.unsaved;
        h.state.update.finished_commands = c.finished;
        // An older question is already waiting, to show that a new action takes its place instead
        // of queueing behind it.
        h.state.prompt = PendingAction{PendingAction::Kind::Quit, {}, {}};
        request_project_action(h.state, PendingAction{PendingAction::Kind::New, {}, {}});
        if (c.at_once) {
            EXPECT_EQ(h.sent(), (std::vector<std::string>{"NewSession"}));
        } else {
            EXPECT_TRUE(h.sent().empty());
            ASSERT_TRUE(h.state.prompt);
            EXPECT_EQ(h.state.prompt->kind, PendingAction::Kind::New);  // replaces the older action
        }
    }
}

TEST(ProjectActions, OpeningFromTheStartScreenWaitsAndAFailureReturnsWithTheError) {
    Harness h;
    h.state.screen = Screen::Start;
    h.state.selected_track = model::TrackId{4};
    new_project_command(h.state, PendingAction{PendingAction::Kind::Open, "/tmp/x.orvo", {}});
    // The selected id belongs to the project being left and could match an unrelated track in the
    // next one.
    EXPECT_FALSE(h.state.selected_track);
    EXPECT_EQ(h.state.screen, Screen::Waiting);
    // The awaited number is the count of commands sent, including this one. The wait is over when
    // finished_commands reaches it.
    EXPECT_EQ(h.state.awaited_command, 1u);
    EXPECT_EQ(h.state.opening_command, 1u);
    h.state.update.finished_commands = 1;
    // The worker has no separate failure reply: the command counts as finished, and the status
    // text tells that it went wrong.
    h.state.update.status_text = "cannot open /tmp/x.orvo";
    update_screen(h.state);
    EXPECT_EQ(h.state.screen, Screen::Start);
    EXPECT_EQ(h.state.start_error, "cannot open /tmp/x.orvo");

    Harness ok;
    ok.state.screen = Screen::Start;
    open_project_command(ok.state, "/tmp/y.orvo");
    // 0 finished is below the awaited 1, so the screen keeps waiting and does not show the old
    // project.
    update_screen(ok.state);
    EXPECT_EQ(ok.state.screen, Screen::Waiting);  // not yet processed
    ok.state.update.finished_commands = 1;
    update_screen(ok.state);
    EXPECT_EQ(ok.state.screen, Screen::Project);

    Harness bad;
    bad.state.screen = Screen::Start;
    // The byte 0xff never occurs in valid UTF-8. The path is refused before a command is sent, so
    // there is nothing to wait for.
    open_project_command(bad.state, std::string("/tmp/\xff.orvo"));
    EXPECT_EQ(bad.state.start_error, "Path is not valid Unicode");
    EXPECT_TRUE(bad.sent().empty());
}

TEST(ProjectActions, CloseGoesThroughThePromptWhileWorkWouldBeLost) {
    Harness h;
    EXPECT_TRUE(allow_close(h.state));
    h.state.update.unsaved = true;
    // Asking has a side effect: a refused close leaves a Quit action in the prompt.
    EXPECT_FALSE(allow_close(h.state));
    ASSERT_TRUE(h.state.prompt);
    EXPECT_EQ(h.state.prompt->kind, PendingAction::Kind::Quit);
    EXPECT_TRUE(prompts_to_show(h.state).save_session);
    // Carrying out Quit sends the window on its way by setting close_confirmed. The next request
    // then passes although unsaved is still true; otherwise the same question would come back
    // without end.
    new_project_command(h.state, *h.state.prompt);
    EXPECT_TRUE(h.state.close_confirmed);
    EXPECT_TRUE(allow_close(h.state));
}

TEST(Prompts, WhichPromptShowsAndTheSaveThenActSequence) {
    Harness h;
    EXPECT_FALSE(prompts_to_show(h.state).any());
    // The three sources of a notice are filled from the lowest rank to the highest, so each step
    // shows that the new one wins over those already set. Of the worker's two texts only
    // status_text counts as an error.
    h.state.update.notice_text = "Imported with losses";
    EXPECT_EQ(prompts_to_show(h.state).notice->text, "Imported with losses");
    EXPECT_FALSE(prompts_to_show(h.state).notice->error);
    h.state.update.status_text = "disk full";
    EXPECT_EQ(notice_for(h.state)->text, "disk full");
    EXPECT_TRUE(notice_for(h.state)->error);
    h.state.window_notice = "Control queue: sending on a full channel. Please retry.";
    EXPECT_EQ(notice_for(h.state)->text, *h.state.window_notice);  // the window's own first

    // The file-changed question gives way to any notice and to a waiting action; a notice and a
    // waiting action show together.
    struct Case {
        bool window_notice, status_text, notice_text, waiting;
        bool file_changed, save_session, notice;
    };
    // The first four values are the inputs and the last three the expected prompts. An outside
    // change is pending in every case, so only the first, with nothing else to show, asks about
    // the file.
    for (const Case& c : {Case{false, false, false, false, true, false, false},
                          Case{true, false, false, false, false, false, true},
                          Case{false, true, false, false, false, false, true},
                          Case{false, false, true, false, false, false, true},
                          Case{false, false, false, true, false, true, false},
                          Case{false, true, false, true, false, true, true}}) {
        Harness f;
        f.state.update.outside_change_pending = true;
        if (c.window_notice) f.state.window_notice = "download failed";
        if (c.status_text) f.state.update.status_text = "disk full";
        if (c.notice_text) f.state.update.notice_text = "x";
        if (c.waiting) f.state.prompt = PendingAction{PendingAction::Kind::New, {}, {}};
        const ShownPrompts shown = prompts_to_show(f.state);
        EXPECT_EQ(shown.file_changed, c.file_changed);
        EXPECT_EQ(shown.save_session, c.save_session);
        EXPECT_EQ(shown.notice.has_value(), c.notice);
    }

    // Save, then the pending action once the save is processed without an error.
    Harness s;
    s.state.prompt = PendingAction{PendingAction::Kind::New, {}, {}};
    send_command(s.state, gui::cmd::SaveProject{"/tmp/a.orvo"});
    // This flag says that the user chose to save first. It only takes effect once the worker has
    // finished every command sent, the save included.
    s.state.run_prompt_action_after_save = true;
    settle_prompt_after_save(s.state);
    // 0 of 1 commands are finished. Acting now would start a new session before anyone knows
    // whether the save worked.
    EXPECT_TRUE(s.state.prompt);  // not processed yet
    s.state.update.finished_commands = 1;
    settle_prompt_after_save(s.state);
    EXPECT_FALSE(s.state.prompt);
    // The order matters: the new session may only follow the save.
    EXPECT_EQ(s.sent(), (std::vector<std::string>{"SaveProject", "NewSession"}));

    // A save that fails leaves the action waiting, its question back with its buttons, and the
    // error beside it.
    Harness f;
    f.state.prompt = PendingAction{PendingAction::Kind::New, {}, {}};
    send_command(f.state, gui::cmd::SaveProject{"/tmp/a.orvo"});
    f.state.run_prompt_action_after_save = true;
    // The save is finished in the sense of the count, so only the status text keeps the action
    // from running.
    f.state.update.finished_commands = 1;
    f.state.update.status_text = "disk full";
    settle_prompt_after_save(f.state);
    EXPECT_TRUE(f.state.prompt);
    // The flag is cleared as well. If it stayed set, a later update without an error could run the
    // action although the user has not chosen again.
    EXPECT_FALSE(f.state.run_prompt_action_after_save);
    const ShownPrompts shown = prompts_to_show(f.state);
    EXPECT_TRUE(shown.save_session && shown.notice && shown.notice->error);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"SaveProject"}));

    // A save that reports nothing but leaves the project unsaved has not gone through either.
    Harness q;
    q.state.prompt = PendingAction{PendingAction::Kind::New, {}, {}};
    send_command(q.state, gui::cmd::SaveProject{"/tmp/a.orvo"});
    q.state.run_prompt_action_after_save = true;
    q.state.update.finished_commands = 1;
    // The unsaved mark is the second condition beside an empty status text: with the count reached
    // but the mark still set, going on would lose the work.
    q.state.update.unsaved = true;
    settle_prompt_after_save(q.state);
    EXPECT_TRUE(q.state.prompt);
    EXPECT_EQ(q.sent(), (std::vector<std::string>{"SaveProject"}));
}

TEST(Prompts, JobLabelsAndTitles) {
    struct Case {
        std::string_view status, prefix, label;
    };
    // The label is the text between the prefix and the closing bracket. The prefix may stand in
    // the middle, as in the export case, and a missing prefix or bracket gives an empty label, not
    // a part of the status.
    for (const Case& c : std::vector<Case>{
             {"separate (3/8 stems)", "separate (", "3/8 stems"},
             {"separate 3/8", "separate (", ""},
             {"separate (3/8", "separate (", ""},
             {"video export (frame 10 of 90)", "(", "frame 10 of 90"},
             {"video import", "(", ""},
         })
        EXPECT_EQ(job_label(c.status, c.prefix), c.label) << c.status;
    EXPECT_EQ(video_job_title("video export (1)"), "Exporting video");
    EXPECT_EQ(video_job_title("video convert (1)"), "Bringing in video");
}

TEST(ProjectActions, MidiClipAtTheCursorIsFourBarsSnappedToABarLine) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::optional<double> edit_cursor;
        double playhead;
        bool snap;
        double start, length;
    };
    // 120 BPM: a 4/4 bar lasts 2 s, a 6/8 bar 1.5 s.
    for (const Case& c : std::vector<Case>{{4, 4, std::nullopt, 3.2, true, 4.0, 8.0},
                                           {4, 4, std::nullopt, 3.2, false, 3.2, 8.0},
                                           {4, 4, 0.9, 7.0, true, 0.0, 8.0},
                                           {6, 8, 2.3, 0.0, true, 3.0, 6.0},
                                           {4, 4, -1.5, 0.0, false, 0.0, 8.0}}) {
        Harness h;
        model::Project project = project_with_tracks({{3, "Keys"}});
        project.time_signature = {c.numerator, c.denominator};
        h.state.update.snapshot = std::make_shared<const model::Project>(project);
        h.state.selected_track = model::TrackId{3};
        h.state.edit_cursor = c.edit_cursor;
        h.state.display_position = c.playhead;
        h.state.snap = c.snap;
        add_midi_clip_at_cursor(h.state);
        const auto sent = h.commands.try_recv();
        ASSERT_TRUE(sent.has_value());
        const auto& add = std::get<gui::cmd::AddMidiClip>(sent->value);
        EXPECT_EQ(add.track, model::TrackId{3});
        EXPECT_DOUBLE_EQ(add.start_sec, c.start);
        EXPECT_DOUBLE_EQ(add.duration_sec, c.length);
    }
    // Without a selected track there is nowhere to put the clip, and no command is sent.
    Harness none;
    none.state.update.snapshot = std::make_shared<const model::Project>(project_with_tracks({{3, "Keys"}}));
    add_midi_clip_at_cursor(none.state);
    EXPECT_TRUE(none.sent().empty());
}

TEST(FrameLogic, TitleAndIdlePlayheadFollowTheWorker) {
    gui::GuiUpdate update;
    EXPECT_EQ(window_title_for(update), "Plovatek Sonavel");
    update.snapshot = std::make_shared<const model::Project>(model::project_new("Night Song", 48000, 120.0));
    EXPECT_EQ(window_title_for(update), "Night Song — Plovatek Sonavel");
    update.unsaved = true;
    EXPECT_EQ(window_title_for(update), "Night Song * — Plovatek Sonavel");

    // An update that does not acknowledge every command sent leaves the idle playhead alone.
    Harness h;
    // This channel runs the other way: the test plays the worker and puts updates in, and the
    // window state takes them out.
    auto [updates_in, updates_out] = gui::make_channel<gui::GuiUpdate>(4);
    h.state.control.updates = std::move(updates_out);
    send_command(h.state, gui::cmd::SeekPlayhead{5.0});
    // The window shows the target of a seek at once, without waiting for the worker.
    h.state.idle_position = 5.0;
    gui::GuiUpdate old;
    old.last_position = 1.0;
    // 0 of 1 commands are finished, so the position 1.0 is from before the seek. Taking it would
    // make the playhead jump back from 5.0 for a moment.
    old.finished_commands = 0;
    (void)updates_in.try_send(old);
    EXPECT_EQ(take_updates(h.state), 1u);
    EXPECT_EQ(h.state.idle_position, 5.0);
    gui::GuiUpdate caught_up;
    caught_up.last_position = 5.0;
    // Now the count equals commands_sent, and the position in this update already includes the
    // seek.
    caught_up.finished_commands = 1;
    (void)updates_in.try_send(caught_up);
    take_updates(h.state);
    update_playhead(h.state, std::chrono::steady_clock::now());
    EXPECT_EQ(h.state.display_position, 5.0);
}

TEST(FrameLogic, ViewsBelowTheArrangeShareWhatTheBarsLeaveIt) {
    // The window's first size: 692.5 points below the top bars, the transport bar (82) below.
    const StackedPanel bar{82.0f, false}, mixer{420.0f, true}, editors{320.0f, true};
    struct Case {
        std::vector<StackedPanel> panels;
        float room;
        std::vector<float> heights;
    };
    // The arrange keeps 180 points. With both views open, 692.5 - 180 - 82 = 430.5 are left for
    // 740 asked, so the mixer gets 430.5 * 420 / 740 = 244.3 and the editors 186.2. With a room of
    // 300 the mixer gets 300 - 180 - 82 = 38. With 200 the rest is negative, and the view is held
    // at 1.
    const Case cases[] = {
        {{bar, mixer}, 692.5f, {82.0f, 420.0f}},                   // room to spare: as asked
        {{bar, mixer, editors}, 692.5f, {82.0f, 244.3f, 186.2f}},  // both views, shared 420 : 320
        {{bar, mixer}, 300.0f, {82.0f, 38.0f}},                    // the arrange keeps its least
        {{bar, mixer}, 200.0f, {82.0f, 1.0f}},                     // the bar first; the view never 0
    };
    for (const Case& c : cases) {
        const std::vector<float> heights = stacked_heights(c.panels, c.room, 180.0f);
        ASSERT_EQ(heights.size(), c.heights.size());
        for (std::size_t i = 0; i < heights.size(); ++i) EXPECT_NEAR(heights[i], c.heights[i], 0.1f) << c.room << " " << i;
    }
}

TEST(FrameLogic, TheSelectionKeepsClipsOfEveryKindAndDropsGoneOnes) {
    model::Project project = project_with_tracks({{1, "Take"}, {2, "Keys"}, {3, "Film"}});
    project.tracks[0].clips.push_back(model::Clip{});
    project.tracks[0].clips.back().id = model::ClipId{10};
    project.tracks[1].midi_clips.push_back(model::MidiClip{});
    project.tracks[1].midi_clips.back().id = model::ClipId{11};
    project.tracks[2].video_clips.push_back(model::VideoClip{});
    project.tracks[2].video_clips.back().id = model::ClipId{12};
    Harness h;
    h.state.update.snapshot = std::make_shared<const model::Project>(project);
    // Ids 10, 11 and 12 each sit in a different list of a different track, and 13 is in none. A
    // check that looked only at one kind of clip would drop two valid ones; the order of those
    // kept does not change.
    h.state.selected_clips = {model::ClipId{10}, model::ClipId{11}, model::ClipId{12}, model::ClipId{13}};
    update_selection(h.state);
    EXPECT_EQ(h.state.selected_clips, (std::vector<model::ClipId>{model::ClipId{10}, model::ClipId{11}, model::ClipId{12}}));
}

}  // namespace
}  // namespace daw::shell
