/*
 * Builds the input for the DAWproject tests and gives them ways to check and isolate what they do.
 * Archives come from two writers: one goes through libzip for ordinary entries, the other writes
 * the Zip records itself to make very large contents cheaply. ReaderFixture wraps a body in a
 * project document, puts the same document into an archive on disk, and sets up a reader whose
 * transport has been read, so a test can go on with the structure and the arrangement. The process
 * helpers let a test mount a small disk in a child without affecting the parent.
 */
#pragma once
// DAWproject archives made by hand for the tests: a Zip writer over libzip, project.xml around a
// body, and small generated WAV files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"
#include "testsupport/temp_folder.hpp"
#include "graph/wav_writer.hpp"

namespace daw::interchange::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
    // Chosen per entry, so one archive can mix stored and deflated entries.
    zip_int32_t method = ZIP_CM_DEFLATE;
    bool link = false;  // marked as a symbolic link
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    // Starts from nothing, so no entry of an earlier archive at this path can remain.
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so `entries` has to stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << entry.name;
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0), 0);
        // A link is marked by its Unix mode, 0120777, in the upper 16 bits of the external
        // attributes. The entry's bytes then stand for the link's target.
        if (entry.link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777) << 16);
    }
    // The archive is written to disk here, so trouble with an earlier entry's data may first show
    // up at this point.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// An archive entry of `prefix` followed by `zeros` zero bytes.
struct ZeroEntry {
    std::string name;
    std::string prefix;
    std::uint64_t zeros = 0;
};

// A Zip archive of deflated entries that unpack to far more than the archive holds (a zip bomb),
// written directly: each MiB of zeros is deflated on its own after a full flush, so the packed
// block is made once and repeated, and the archive is about a thousandth of what it unpacks to.
inline void write_zero_zip(const std::filesystem::path& path, const std::vector<ZeroEntry>& entries) {
    // 1 MiB, the amount of zeros that is packed once and then repeated.
    constexpr std::size_t kChunk = 1 << 20;
    const std::string zeros(kChunk, '\0');
    // Packs `in` with a single call. The output is sized by deflateBound with 64 bytes to spare
    // for the flush, then cut to the part that was filled.
    const auto deflated = [](z_stream& z, const std::string& in, int flush) {
        std::string out(deflateBound(&z, in.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // Appends the lowest `bytes` bytes of v, low byte first, as Zip stores its numbers: 0x0800 in
    // 2 bytes becomes 00 08.
    const auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The central directory is gathered while the entries are written, because it must follow them
    // and needs the offset of each.
    std::string central;
    std::uint64_t offset = 0;
    for (const ZeroEntry& entry : entries) {
        z_stream z{};
        // The negative window size, -15, gives raw deflate data without a zlib header, which is
        // the form a Zip entry holds.
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        // Fills the first chunk up to 1 MiB: a prefix of 100 bytes leaves room for 1048476 zeros.
        // The inner min keeps the unsigned subtraction from wrapping when the prefix is longer
        // than a chunk.
        const std::uint64_t first_zeros = std::min<std::uint64_t>(entry.zeros, kChunk - std::min(kChunk, entry.prefix.size()));
        std::string packed = deflated(z, entry.prefix + zeros.substr(0, first_zeros), Z_FULL_FLUSH);
        // The checksum covers the unpacked bytes. crc32_combine joins the checksums of two pieces
        // from the length of the second, so the repeated zeros need not be read again.
        uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(entry.prefix.data()),
                               static_cast<uInt>(entry.prefix.size()));
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(first_zeros)),
                            static_cast<z_off_t>(first_zeros));
        std::uint64_t left = entry.zeros - first_zeros;
        const uLong chunk_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kChunk);
        // Packed once, however often it is used. The full flush before it cleared the dictionary
        // and ended on a byte boundary, so copies of the block can follow each other.
        const std::string repeated = left >= kChunk ? deflated(z, zeros, Z_FULL_FLUSH) : std::string();
        // With an empty prefix and 3 MiB of zeros, the first chunk takes 1 MiB, this loop adds the
        // block twice, and nothing is left for the end.
        for (; left >= kChunk; left -= kChunk) {
            packed += repeated;
            crc = crc32_combine(crc, chunk_crc, kChunk);
        }
        // Needed even when no zeros are left, because Z_FINISH writes the final block that ends
        // the stream.
        packed += deflated(z, zeros.substr(0, left), Z_FINISH);
        crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left)),
                            static_cast<z_off_t>(left));
        deflateEnd(&z);
        const std::uint64_t size = entry.prefix.size() + entry.zeros;
        // Sizes are written in 4 bytes without Zip64 records, where 0xFFFFFFFF is reserved as a
        // marker, so an entry has to stay below it.
        ASSERT_LT(size, 0xFFFFFFFFull);
        std::string header;
        // The local header: signature, version needed, the flag for UTF-8 names, method 8 for
        // deflate, and a zero time and date. Checksum, sizes and name length follow.
        le(header, 0x04034b50, 4), le(header, 20, 2), le(header, 0x0800, 2), le(header, 8, 2), le(header, 0, 4);
        le(header, crc, 4), le(header, packed.size(), 4), le(header, size, 4), le(header, entry.name.size(), 2);
        le(header, 0, 2);
        header += entry.name;
        le(central, 0x02014b50, 4), le(central, 0x031e, 2), le(central, 20, 2), le(central, 0x0800, 2);
        le(central, 8, 2), le(central, 0, 4), le(central, crc, 4), le(central, packed.size(), 4), le(central, size, 4);
        le(central, entry.name.size(), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
        // The mode of a regular file, 0644, goes into the upper half of the attributes. The offset
        // is that of this entry's local header, so it may be advanced only afterwards.
        le(central, 0100644u << 16, 4), le(central, offset, 4);
        central += entry.name;
        file << header << packed;
        offset += header.size() + packed.size();
    }
    std::string end;
    // The end record gives the number of entries twice, for this disk and in total, then the size
    // and the position of the central directory.
    le(end, 0x06054b50, 4), le(end, 0, 4), le(end, entries.size(), 2), le(end, entries.size(), 2);
    le(end, central.size(), 4), le(end, offset, 4), le(end, 0, 2);
    file << central << end;
}

// A mono 32-bit float WAV file of a quiet sine, as bytes.
inline std::string wav_bytes(std::uint32_t rate, std::uint32_t frames, std::uint16_t channels = 1, float seed = 1.0f) {
    auto header = graph::wav_header(graph::RenderFormat::Float32, channels, rate, frames * channels * 4);
    std::string out(header.begin(), header.end());
    for (std::uint32_t i = 0; i < frames * channels; ++i) {
        // The integer division gives all channels of a frame the same sample: in stereo, i = 0 and
        // i = 1 are both frame 0. A larger seed raises the pitch, not the level.
        const float v = 0.25f * static_cast<float>(std::sin(0.05 * seed * (i / channels)));
        char b[4];
        std::memcpy(b, &v, 4);
        out.append(b, 4);
    }
    return out;
}

// Only fills in the fields. Rate, channels and frames are not checked against the file, which need
// not exist.
inline model::AudioSource source_of(std::uint64_t id, const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                         std::uint64_t frames) {
    model::AudioSource s;
    s.id = model::AudioSourceId{id};
    s.path = path;
    s.sample_rate = rate;
    s.channels = channels;
    s.duration_frames = frames;
    return s;
}

inline model::Clip clip_of(std::uint64_t id, const std::string& name, std::uint64_t source, double start, double offset,
                double duration) {
    model::Clip c;
    c.id = model::ClipId{id};
    c.name = name;
    c.source_id = model::AudioSourceId{source};
    c.timeline_start_sec = start;
    c.source_offset_sec = offset;
    c.duration_sec = duration;
    // Unstretched by default: the source runs at the speed of the timeline over the whole clip.
    // Points count from the clip's start, so `offset` does not enter into them.
    c.warp_map.points = std::vector<model::WarpPoint>{{0, 0}, {duration, duration}};
    return c;
}

// The document passes xmllint against one of the published schemas in the test data.
inline void expect_schema_valid(const std::string& text, const std::string& schema) {
    const daw::testsupport::TempFolder dir{"schema-check"};
    const std::filesystem::path file = dir / "document.xml", log_file = dir / "xmllint.log";
    // The unnamed stream closes at the end of this statement, so the text is on disk before
    // xmllint reads it.
    std::ofstream(file, std::ios::binary) << text;
    const std::filesystem::path xsd = std::filesystem::path(DAW_TEST_DATA_DIR) / "dawproject" / schema;
    const std::string command =
        "xmllint --noout --schema '" + xsd.string() + "' '" + file.string() + "' 2> '" + log_file.string() + "'";
    // A status other than 0 also results when xmllint is not installed; the log is added to the
    // failure to tell the cases apart.
    const int status = std::system(command.c_str());
    std::ifstream log(log_file);
    EXPECT_EQ(status, 0) << schema << ":\n" << std::string(std::istreambuf_iterator<char>(log), {});
}

inline std::vector<std::string> texts(const std::vector<ImportNote>& notes) {
    std::vector<std::string> out;
    for (const ImportNote& note : notes) out.push_back(note.text());
    return out;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the direct entries only, without going into subfolders. A folder that does not exist
// counts as 0.
inline std::uintmax_t entries_in(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::exists(folder, ec)
               ? static_cast<std::uintmax_t>(std::distance(std::filesystem::directory_iterator(folder), {}))
               : 0;
}

// Runs `body` in a child process and gives back what it returned; the child can change its
// limits and mounts without touching the test.
inline std::string in_child(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        const std::string out = body();
        // _exit follows, which skips the exit handlers and stream buffers inherited from the test
        // process.
        [[maybe_unused]] auto written = ::write(pipe_ends[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[512];
    // Reads until the child's end is closed, which works only because the parent has closed its
    // own write end. Reading comes before waitpid, so a child with much output does not hang on a
    // full pipe.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Empty if the child died before it could write.
    return out;
}

// In a child of in_child only: a small disk of the child's own at `folder` (tmpfs with these
// options, read-only with MS_RDONLY); false where this process may not mount one.
inline bool mount_own_disk(const std::filesystem::path& folder, const char* options, unsigned long flags = 0) {
    // The order matters: first a mount namespace of its own, then all mounts made private so that
    // nothing spreads to the parent, and only then the disk.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", flags, options) == 0;
}

// The body is inserted as it stands, without escaping, so it has to be well-formed XML.
inline std::string project_xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">"
           "<Application name=\"Test\" version=\"1\"/>" +
           body + "</Project>\n";
}

// A parsed project.xml and a reader over it, with an archive of the given entries beside it.
struct ReaderFixture {
    ReaderFixture(const std::string& body, const std::filesystem::path& folder, std::vector<ZipEntry> entries = {},
                  std::vector<tools::PluginDescriptor> plugins = {})
        : catalog(std::move(plugins)), base(folder) {
        // The reader works on this parsed copy, while the archive below gets the same text as its
        // project.xml.
        auto parsed = parse_dawproject_xml(project_xml(body));
        EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
        document = std::move(*parsed);
        entries.push_back({"project.xml", project_xml(body)});
        write_zip(folder / "fixture.dawproject", entries);
        auto opened = DawprojectArchive::open(folder / "fixture.dawproject");
        EXPECT_TRUE(opened.has_value());
        archive = std::make_unique<DawprojectArchive>(std::move(*opened));
        // The reader must exist before the transport is read into it, and that happens here so
        // that every test starts from the same state.
        reader = new_dawproject_reader(*document);
        read_dawproject_transport(reader, root());
    }
    pugi::xml_node root() const { return document->document_element(); }
    DeviceSources sources() const { return DeviceSources{catalog, *archive, base}; }
    // A body without a Structure element is allowed and leaves the reader as it was.
    void read_structure() {
        if (pugi::xml_node structure = child_element(root(), "Structure"))
            read_dawproject_structure(reader, structure, std::nullopt, sources());
    }
    // Reads the structure before the arrangement, so the tracks are known when the arrangement is
    // read.
    void read_all() {
        read_structure();
        if (pugi::xml_node arrangement = child_element(root(), "Arrangement")) read_dawproject_arrangement(reader, arrangement);
    }
    std::vector<std::string> note_texts() const {
        std::vector<std::string> out;
        for (const ImportNote& note : reader.notes) out.push_back(note.text());
        return out;
    }

    // Owns the nodes. What root() returns is only a handle into it and is valid as long as the
    // fixture lives.
    std::unique_ptr<pugi::xml_document> document;
    std::vector<tools::PluginDescriptor> catalog;
    std::filesystem::path base;
    // Held by pointer because the archive can be opened only after the constructor body has
    // written it.
    std::unique_ptr<DawprojectArchive> archive;
    DawprojectReader reader;
};

}  // namespace daw::interchange::testing
