/*
 * Exports a session as a DAWproject archive. A changed copy of the project is made first, and
 * writing its XML comes next, because the zip step and the report read the writer's lists of
 * files, rendered clips and notes afterwards. XML and plug-in files go into the archive as memory
 * buffers, while audio goes in as callbacks that libzip runs inside zip_close, so decoding and
 * rendering happen there and share one ArchiveWork. The archive is built under a temporary name,
 * synced and renamed over the destination, and a failure on the way removes the temporary.
 */
#include "interchange/dawproject_export.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "tools/channel_plugins.hpp"
#include "tools/plugin_params.hpp"
#include "core/atomic_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "graph/wav_writer.hpp"
#include "model/queries.hpp"
#include "model/time_curves.hpp"
#include "script/plugin_instances.hpp"
#include "script/errors.hpp"
#include "script/session_import.hpp"
#include "script/session_sources.hpp"
#include "core/zip_library.hpp"

namespace daw::interchange {

namespace fs = std::filesystem;
namespace m = model;
using script::AppError;
using script::AppResult;
using script::ScriptSession;

namespace {

// Number of neighbouring clips rendered by one call; rendered_clip rounds a clip's position down
// to a multiple of it.
constexpr std::size_t kRenderGroup = 8;
constexpr std::size_t kCopyBuffer = 8192;
// Day 1 in the low five bits, month 1 above them and year 0, counted from 1980. With a time of 0
// it gives the entries a fixed stamp that does not depend on the clock.
constexpr zip_uint16_t kDosDate1980 = 0x0021;

bool not_zero(double value) { return !(value == 0.0); }

AppError audio_error(const graph::AudioError& error) { return AppError::make(AppError::Kind::Audio, error.message()); }

// Has to be called right after the failing system call, before another one can overwrite errno.
AppError errno_error(const fs::path& path) {
    return script::io_error(path, std::error_code(errno, std::generic_category()));
}

// ---------------------------------------------------------------- the archive's entries

// What the lazily made entries share while libzip writes the archive: the session, the exported
// copy and the first failure, so the export reports it in its own words.
struct ArchiveWork {
    ScriptSession& session;
    const m::Project& project;
    const DawprojectWriter& writer;
    std::optional<AppError> failure;
    std::optional<std::map<m::AudioSourceId, graph::SharedAudio>> decoded;
    // The order in which the rendered entries are added; groups are cut from it, so neighbours in
    // the archive are rendered together.
    std::vector<m::ClipId> rendered_order;
    // Rendered channels waiting to be encoded; an entry leaves as soon as its WAV is made.
    std::map<m::ClipId, std::vector<std::vector<float>>> prepared;
};

// An entry whose bytes exist only while libzip writes it: a file streamed from disk, or bytes made
// when libzip first asks for the entry's size and dropped when it has read them.
struct LazyEntry {
    ArchiveWork* work = nullptr;
    fs::path file;                                     // streamed when set
    std::function<AppResult<std::string>()> make;      // otherwise
    std::string bytes;
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool ready = false;
    // Stays true after release, so that a later size query does not decode or render again.
    bool size_known = false;
    zip_error_t error{};

    // Keeps the first failure for the export's message and gives libzip a bare code. It returns
    // false so that prepare can hand the result straight on.
    bool fail(AppError failure, int code) {
        if (!work->failure) work->failure = std::move(failure);
        core::libzip().zip_error_set(&error, code, 0);
        return false;
    }
    // Runs for the size query or the open, whichever comes first; ready then turns a second call
    // into a no-op until release resets it.
    bool prepare() {
        if (ready) return true;
        position = 0;
        if (!file.empty()) {
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return fail(errno_error(file), ZIP_ER_OPEN);
            struct stat status {};
            if (::fstat(fd, &status) != 0) return fail(errno_error(file), ZIP_ER_OPEN);
            size = static_cast<std::uint64_t>(status.st_size);
        } else {
            auto made = make();
            if (!made) return fail(std::move(made.error()), ZIP_ER_OPEN);
            bytes = std::move(*made);
            size = bytes.size();
        }
        ready = size_known = true;
        return true;
    }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        // Swapping with an empty string gives the memory back, where clear could keep the
        // capacity; otherwise each finished WAV would stay in memory until the archive is done.
        std::string().swap(bytes);
        ready = false;
    }
    // Hands libzip the next piece, with 0 as the end and -1 as an error. The descriptor tells the
    // two kinds of entry apart: a made entry never opens one.
    zip_int64_t read(void* data, zip_uint64_t length) {
        if (fd < 0) {
            const std::uint64_t n = std::min<std::uint64_t>(length, bytes.size() - position);
            std::memcpy(data, bytes.data() + position, n);
            position += n;
            return static_cast<zip_int64_t>(n);
        }
        const std::size_t want = static_cast<std::size_t>(std::min<zip_uint64_t>(length, kCopyBuffer));
        for (;;) {
            const ssize_t n = ::read(fd, data, want);
            if (n >= 0) return n;
            if (errno != EINTR) {
                fail(errno_error(file), ZIP_ER_READ);
                return -1;
            }
        }
    }
};

// libzip's side of a LazyEntry: the commands arrive here with the entry as user. After a negative
// result libzip fetches the stored error through ZIP_SOURCE_ERROR.
zip_int64_t lazy_entry_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<LazyEntry*>(user);
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return core::libzip().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                                 ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            // libzip can ask for the size before opening, and the size of a made entry is known
            // only by making it, so the bytes are made now and kept for the open that follows.
            if (!entry->size_known && !entry->prepare()) return -1;
            auto* stat = static_cast<zip_stat_t*>(data);
            core::libzip().zip_stat_init(stat);
            stat->size = entry->size;
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN: return entry->prepare() ? 0 : -1;
        case ZIP_SOURCE_READ: return entry->read(data, length);
        case ZIP_SOURCE_CLOSE: entry->release(); return 0;
        case ZIP_SOURCE_ERROR: return core::libzip().zip_error_to_data(&entry->error, data, length);
        // The entry itself is not deleted, since the list in write_dawproject_zip owns it.
        case ZIP_SOURCE_FREE: entry->release(); return 0;
        default: core::libzip().zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

AppResult<std::string> converted_source(ArchiveWork& work, const ExportAudioFile& file) {
    const m::AudioSource& source = work.project.audio_sources[file.source_index];
    // One import serves the whole project, so the cost falls on the first converted source and
    // later ones look theirs up.
    if (!work.decoded) {
        auto decoded = graph::import_audio_files(work.project, script::session_audio_cache(work.session),
                                                 work.session.base_folder);
        if (!decoded) return std::unexpected(audio_error(decoded.error()));
        work.decoded = std::move(*decoded);
    }
    auto found = work.decoded->find(source.id);
    if (found == work.decoded->end() || !found->second)
        return script::invalid(fmt::format("audio {} is not loaded", source.id.value));
    return encode_float_wav(found->second->channels, work.project.sample_rate, 1.0f);
}

AppResult<std::string> rendered_clip(ArchiveWork& work, m::ClipId clip, float gain) {
    if (!work.prepared.contains(clip)) {
        const auto at = std::find(work.rendered_order.begin(), work.rendered_order.end(), clip);
        // Integer division finds the group's start: position 13 gives 13 / 8 * 8 = 8, so positions
        // 8 to 15 are rendered, or fewer where the list ends.
        const std::size_t first = static_cast<std::size_t>(at - work.rendered_order.begin()) / kRenderGroup * kRenderGroup;
        const std::vector<m::ClipId> group(work.rendered_order.begin() + static_cast<std::ptrdiff_t>(first),
                                           work.rendered_order.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(first + kRenderGroup, work.rendered_order.size())));
        auto prepared = script::prepare_clip_sources_in_session(work.session, work.project, group);
        if (!prepared) return std::unexpected(prepared.error());
        work.prepared.clear();
        for (auto& [id, channels] : *prepared) work.prepared[id] = std::move(channels);
    }
    auto found = work.prepared.find(clip);
    if (found == work.prepared.end()) return script::invalid(fmt::format("clip {} could not be rendered", clip.value));
    auto wav = encode_float_wav(found->second, work.project.sample_rate, gain);
    // The samples go as soon as the WAV exists. Asking for the same clip again would render its
    // group again.
    work.prepared.erase(found);
    return wav;
}

// Once zip_file_add succeeds the archive owns the source; if it fails the source is still ours and
// is freed here. A null source means its creation failed, with the reason stored in the archive.
AppResult<void> add_entry(zip_t* archive, const std::string& name, zip_source_t* source, bool deflate) {
    if (!source) return script::invalid(core::libzip().zip_strerror(archive));
    const zip_int64_t index = core::libzip().zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        core::libzip().zip_source_free(source);
        return script::invalid(core::libzip().zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (core::libzip().zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0 ||
        core::libzip().zip_file_set_dostime(archive, at, 0, kDosDate1980, 0) != 0)
        return script::invalid(core::libzip().zip_strerror(archive));
    return {};
}

// What the user can do about a write the system refused, by its reason; nothing where no step of
// theirs would help.
std::optional<std::string_view> write_remedy(int system_error) {
    switch (system_error) {
        case ENOSPC: case EDQUOT: case EFBIG: return "free space on that disk or export to another folder";
        case EACCES: case EPERM: case EROFS: return "export to a folder you can write to";
        default: return std::nullopt;
    }
}

// A failure to write the archive, told as every writer tells one: the file asked for (not the
// temporary one beside it), the reason and what to do.
AppError write_failed(const fs::path& destination, int system_error, std::string_view reason) {
    std::string text = fmt::format("cannot write {}: {}", core::display_path(destination), reason);
    if (const auto remedy = write_remedy(system_error)) text += fmt::format("; {}", *remedy);
    return AppError::io(std::move(text), system_error);
}

AppError write_failed(const fs::path& destination, int system_error) {
    return write_failed(destination, system_error, std::strerror(system_error));
}

AppError archive_write_error(const fs::path& destination, zip_error_t& error) {
    const core::ZipFunctions& zip = core::libzip();
    // A failure that did not come from the system gets 0, for which write_remedy has no advice.
    const int system = zip.zip_error_system_type(&error) == ZIP_ET_SYS ? zip.zip_error_code_system(&error) : 0;
    return write_failed(destination, system, zip.zip_error_strerror(&error));
}

AppResult<void> write_dawproject_zip(ScriptSession& session, const fs::path& temp, const fs::path& destination,
                                     const m::Project& project, const DawprojectWriter& writer, const std::string& xml) {
    int code = 0;
    zip_t* archive = core::libzip().zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // With no archive to ask, the code has to be wrapped in an error of its own; the message
        // is made before zip_error_fini releases it.
        zip_error_t error;
        core::libzip().zip_error_init_with_code(&error, code);
        AppError failure = archive_write_error(destination, error);
        core::libzip().zip_error_fini(&error);
        return std::unexpected(failure);
    }
    ArchiveWork work{session, project, writer, std::nullopt, std::nullopt, {}, {}};
    for (const auto& [clip, rendered] : writer.rendered_audio) work.rendered_order.push_back(clip);
    const std::string metadata = write_metadata_xml(project.name);
    // Owns the entries the callbacks point at, so it has to live until zip_close or zip_discard
    // has returned. The unique pointers keep an entry's address fixed while the vector grows.
    std::vector<std::unique_ptr<LazyEntry>> lazy;
    auto lazy_source = [&](std::unique_ptr<LazyEntry> entry) {
        entry->work = &work;
        core::libzip().zip_error_init(&entry->error);
        zip_source_t* source = core::libzip().zip_source_function(archive, lazy_entry_callback, entry.get());
        lazy.push_back(std::move(entry));
        return source;
    };

    const auto buffer = [archive](const auto& bytes) {
        // The last argument of 0 tells libzip not to free the data. It is not copied either, so
        // xml, metadata and the writer's plug-in files must stay unchanged until the archive is
        // closed.
        return core::libzip().zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    };
    AppResult<void> added = add_entry(archive, "project.xml", buffer(xml), true);
    if (added) added = add_entry(archive, "metadata.xml", buffer(metadata), true);
    for (const auto& [path, bytes] : writer.plugin_files)
        if (added) added = add_entry(archive, path, buffer(bytes), true);
    for (const auto& [id, file] : writer.audio_files) {
        if (!added) break;
        // A file copied as it is must be the source's own: another file, or a damaged one, would
        // go into the archive as the song's audio.
        if (file.copy_source_file)
            if (auto own = graph::check_source_file(project.audio_sources[file.source_index],
                                                    script::session_audio_cache(session), session.base_folder);
                !own)
                added = std::unexpected(audio_error(own.error()));
        if (!added) break;
        auto entry = std::make_unique<LazyEntry>();
        if (file.copy_source_file) entry->file = project.audio_sources[file.source_index].path;
        else entry->make = [&work, &file] { return converted_source(work, file); };
        added = add_entry(archive, file.path, lazy_source(std::move(entry)), false);
    }
    for (const auto& [clip, rendered] : writer.rendered_audio) {
        if (!added) break;
        auto entry = std::make_unique<LazyEntry>();
        entry->make = [&work, clip = clip, gain = rendered.gain] { return rendered_clip(work, clip, gain); };
        added = add_entry(archive, rendered.path, lazy_source(std::move(entry)), false);
    }
    if (!added) {
        core::libzip().zip_discard(archive);
        return added;
    }
    // The real work happens here: libzip reads the buffers, streams the files and calls back for
    // decoded and rendered audio. A failure noted by an entry is preferred, since libzip's own
    // error would hold just a code.
    if (core::libzip().zip_close(archive) != 0) {
        AppError failure =
            work.failure ? *work.failure : archive_write_error(destination, *core::libzip().zip_get_error(archive));
        // A failed zip_close leaves the archive open, so it still has to be discarded, after its
        // error has been read.
        core::libzip().zip_discard(archive);
        return std::unexpected(failure);
    }
    return {};
}

// The finished archive reaches the disk before it takes the destination's name, and an archive it
// replaces passes on its owner and permission bits, as every replaced file does.
AppResult<void> sync_and_rename(const fs::path& temp, const core::WriteTarget& destination, const fs::path& shown) {
    const fs::path& target = destination.path;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(write_failed(shown, errno));
    // Owner and mode are set while the file still has its temporary name, so the archive does not
    // appear at the destination before they are in place.
    if (destination.kind == core::WriteTarget::Kind::Regular)
        if (auto kept = core::keep_owner_and_mode(fd, destination, target); !kept) {
            ::close(fd);
            return std::unexpected(AppError::io(kept.error().text, kept.error().error_number));
        }
    // errno is saved at once because close can change it.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) return std::unexpected(write_failed(shown, synced));
    if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(write_failed(shown, errno));
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // Syncing the folder makes the rename itself last through a crash. A failure here is ignored,
    // because the archive is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

// Copies the project with a track's volume given as one automation lane. A track with neither a
// lane nor part levels is left as copied. Lanes are computed from the original, so clearing part
// levels in the copy cannot affect them.
m::Project export_project_copy(const m::Project& project) {
    m::Project copy = project;
    for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
        std::optional<m::AutomationLane> lane = m::track_volume_lane(project, project.tracks[i]);
        if (!lane && project.tracks[i].part_levels.empty()) continue;
        m::Track& track = copy.tracks[i];
        if (lane) track.automation.insert_or_assign(m::MixerParam::volume(), std::move(*lane));
        track.part_levels.clear();
    }
    return copy;
}

AppResult<ExportCopy> export_native_as_outside_plugins(ScriptSession& session) {
    // Every plug-in that can run is started, so the copy holds the state each has now, stored
    // parameter values included; one that cannot run keeps the state the project holds.
    script::start_plugins_with_progress(session, {});
    const std::vector<tools::OutsidePluginPlan> plans = tools::plan_outside_plugins(export_project_copy(session.project()));
    auto captured = tools::capture_outside_plugins(session, plans);
    if (!captured) return std::unexpected(captured.error());
    // When nothing was captured, the session's project with synced plug-in states is used. Either
    // one goes through export_project_copy again, because the copy made for the plans was a
    // separate one.
    ExportCopy out{export_project_copy(*captured ? (*captured)->project : script::sync_plugin_states(session)), {}};
    m::Project& project = out.project;
    const std::vector<tools::OutsideInserts> inserted = *captured ? (*captured)->inserted : std::vector<tools::OutsideInserts>{};
    if (auto handed = tools::hand_over_to_outside_plugins(project, plans, inserted); !handed)
        return std::unexpected(handed.error());
    // Where the outside plug-ins are not installed, the writer carries the filters, equalizer and
    // compressor as the format's own devices; the rest of a track's signal preparation has no
    // form there. A fader above +6 dB that no gain stage took is reported by the writer, which
    // caps it.
    std::uint64_t as_devices = 0;
    for (const m::Track& track : project.tracks) {
        // The format holds no pictures: a video track's clips stay behind, and the report says so.
        if (track.video || !track.video_clips.empty()) out.notes.push_back(ExportNote::named(ExportNote::Kind::VideoLeftOut, track.name));
        if (track.folder) continue;
        const m::SignalPrep& prep = track.effects.prep;
        // A delay on a track that is not a bus is left out of this test, because it becomes a
        // shift of the clips below. The right channel's own delay is reported for both.
        if ((not_zero(prep.delay_samples) && track.bus) || not_zero(prep.right_delay_samples) || prep.invert_left ||
            prep.invert_right || prep.mono_below_hz)
            out.notes.push_back(ExportNote::named(ExportNote::Kind::ChannelFeaturesLeftOut, track.name));
        const auto done = std::ranges::find(inserted, track.id, &tools::OutsideInserts::track);
        const bool by_plugin = done != inserted.end();
        // Counts tracks, not devices: one with both equalizer and compressor left over adds 1. A
        // track whose equalizer went to a plug-in still counts when its compressor did not.
        if ((exports_equalizer(track.effects) && !(by_plugin && done->equalizer)) ||
            (exports_compressor(track.effects) && !(by_plugin && done->compressor)))
            ++as_devices;
    }
    if (!inserted.empty()) {
        ExportNote note = ExportNote::counted(ExportNote::Kind::BuiltInAsPlugins, inserted.size());
        // The plug-in names in second tell this note from the next one, which has the same kind
        // but stands for tracks carried as devices.
        note.second = fmt::format("{} / {}", tools::kOutsideEqualizer, tools::kOutsideCompressor);
        out.notes.push_back(std::move(note));
    }
    if (as_devices > 0) out.notes.push_back(ExportNote::counted(ExportNote::Kind::BuiltInAsPlugins, as_devices));

    // A channel delay becomes a later start of the track's clips.
    for (std::size_t i = 0; i < project.tracks.size(); ++i) {
        const m::Track& track = project.tracks[i];
        if (track.bus || !not_zero(track.effects.prep.delay_samples)) continue;
        m::Track& delayed = project.tracks[i];
        // 480 samples at 48000 per second make 0.01 s. Setting the delay to 0 afterwards keeps it
        // from being applied twice.
        const double shift = delayed.effects.prep.delay_samples / static_cast<double>(project.sample_rate);
        for (std::size_t c = 0; c < delayed.clips.size(); ++c) delayed.clips[c].timeline_start_sec += shift;
        for (std::size_t c = 0; c < delayed.midi_clips.size(); ++c) delayed.midi_clips[c].timeline_start_sec += shift;
        delayed.effects.prep.delay_samples = 0.0;
    }
    return out;
}

// Looks up ranges just for inserts that have automation. One whose parameter list cannot be had is
// skipped, so the map may lack it. Keys join insert and parameter IDs, since two inserts can use
// the same parameter ID.
ParamRanges collect_param_ranges(ScriptSession& session, const m::Project& project) {
    ParamRanges ranges;
    for (const m::PluginInsert* insert : m::iter_project_inserts(project)) {
        if (insert->automation.empty()) continue;
        auto params = tools::plugin_param_list(session, insert->id);
        if (!params) continue;
        for (const plugin::ParamInfo& param : *params) ranges[{insert->id, param.id}] = {param.min, param.max};
    }
    return ranges;
}

AppResult<std::string> encode_float_wav(const std::vector<std::vector<float>>& channels, std::uint32_t sample_rate,
                                        float gain) {
    // No channels still makes a file: one channel with no frames.
    const std::size_t count = std::max<std::size_t>(channels.size(), 1);
    const std::size_t frames = channels.empty() ? 0 : channels.front().size();
    if (count > 65535) return script::invalid("WAV: more than 65535 channels");
    // Computed in floating point so that a huge product cannot wrap round and pass the test. For
    // scale, 48000 stereo frames come to 384000 bytes.
    if (static_cast<long double>(frames) * count * 4 > graph::WavWriter::kMaxDataBytes)
        return script::invalid("WAV: the audio is longer than a WAV file can hold");
    const auto data_bytes = static_cast<std::uint32_t>(frames * count * 4);
    const auto header = graph::wav_header(graph::RenderFormat::Float32, static_cast<std::uint16_t>(count), sample_rate, data_bytes);
    std::string out;
    out.reserve(header.size() + data_bytes);
    out.append(reinterpret_cast<const char*>(header.data()), header.size());
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t c = 0; c < count; ++c) {
            float sample = 0.0f;
            // The first channel sets the length; a shorter one is filled with silence and a longer
            // one is cut.
            if (c < channels.size() && frame < channels[c].size()) sample = channels[c][frame] * gain;
            char bytes[4];
            std::memcpy(bytes, &sample, 4);
            out.append(bytes, 4);
        }
    }
    return out;
}

AppResult<std::vector<ExportNote>> export_dawproject_op(ScriptSession& session, const fs::path& path) {
    const fs::path joined = script::resolve_session_path(session, path);
    if (core::ascii_lower(core::display_path(joined.filename().extension())) != ".dawproject")
        return script::invalid("export_dawproject requires a .dawproject filename");
    // The destination is checked before plug-ins are started and audio is rendered, so a path that
    // cannot be used fails early, with no temporary to remove.
    if (auto replaceable = core::check_replaceable(joined); !replaceable)
        return std::unexpected(AppError::io(replaceable.error().text, replaceable.error().error_number));
    auto target = core::resolve_write_target(joined);
    if (!target) return std::unexpected(AppError::io(target.error().text, target.error().error_number));
    if (target->kind != core::WriteTarget::Kind::Missing && target->kind != core::WriteTarget::Kind::Regular)
        return script::invalid(fmt::format("cannot write {}: a DAWproject archive goes into a regular file",
                                           core::display_path(joined)));

    auto converted = export_native_as_outside_plugins(session);
    if (!converted) return std::unexpected(converted.error());
    ExportCopy copy = std::move(*converted);
    DawprojectWriter writer(copy.project, collect_param_ranges(session, copy.project));
    const std::string xml = write_project_xml(writer);

    std::vector<ExportNote> notes = std::move(copy.notes);
    notes.insert(notes.end(), writer.export_notes.begin(), writer.export_notes.end());
    if (!writer.rendered_audio.empty())
        notes.push_back(ExportNote::counted(ExportNote::Kind::RenderedClips, writer.rendered_audio.size()));
    if (!copy.project.midi_mappings.empty())
        notes.push_back(ExportNote::counted(ExportNote::Kind::MidiLearnLeftOut, copy.project.midi_mappings.size()));

    // The process ID in the name tells the next export here whether a left-over one (and the
    // library's own temporary beside it) has a live writer.
    const fs::path temp = target->path.string() + fmt::format(".partial.{}", ::getpid());
    // Left-overs of dead exports go before the new temporary is made. That one sits beside the
    // target because rename cannot cross file systems.
    core::sweep_dead_temporaries(target->path);
    auto written = write_dawproject_zip(session, temp, joined, copy.project, writer, xml);
    if (written) written = sync_and_rename(temp, *target, joined);
    if (!written) {
        // The removal's own error is dropped so that the reported one is the failure that led
        // here.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(written.error());
    }
    return notes;
}

}  // namespace daw::interchange
