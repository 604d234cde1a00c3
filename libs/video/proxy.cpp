/*
 * Stores a video as separately coded JPEG pictures in one file, so that any picture can be read
 * without decoding others. The file is a 64-byte header, the JPEG data, an index of 12 bytes a
 * picture and a 24-byte trailer that tells where the index starts. ProxyWriter goes through
 * create, add_frame and finish, gathering the index in memory until the end; ProxyReader::open
 * checks header, trailer and index before frame() uses them. The JPEG functions at the end code
 * and decode single pictures and load the library when first needed.
 */
#include "video/proxy.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <turbojpeg.h>
#include <unistd.h>

#include "core/shared_library.hpp"

namespace daw::video {
namespace {

constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kTrailerBytes = 24;
constexpr std::size_t kEntryBytes = 12;
constexpr std::size_t kWriteBuffer = 8192;
// Bounds the memory one decoded picture can ask for: 16384 x 16384 x 4 bytes is 1 GiB.
constexpr std::uint32_t kMaxDecodedSide = 16384;

// Numbers are stored lowest byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
// get_u32 and get_u64 read them back from the highest byte down.
void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get_u32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}
std::uint64_t get_u64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

VideoError from_file_error(const core::FileError& error) { return VideoError::io(error.text); }

// Reads exactly `size` bytes at `offset`; a short file is an I/O failure too.
VideoResult<void> read_exact(int fd, const std::filesystem::path& path, std::uint64_t offset, void* out,
                             std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (size > 0) {
        // pread takes the offset itself and leaves the file position alone. It may return fewer
        // bytes than asked for, so the loop advances and asks for the rest.
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(VideoError::io_errno("cannot read", path, errno));
        }
        // Zero bytes means the end of the file came too early. That sets no errno, so EIO stands
        // in for it.
        if (got == 0) return std::unexpected(VideoError::io_errno("cannot read", path, EIO));
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return {};
}

// The JPEG library is opened at the first picture coded rather than at start (see
// core/shared_library.hpp).
#define DAW_TURBOJPEG_FUNCTIONS(X)                                                                             \
    X(tjInitCompress) X(tjInitDecompress) X(tjDestroy) X(tjCompress2) X(tjDecompressHeader3) X(tjDecompress2) X(tjFree) \
    X(tjGetErrorStr2) X(tjGetErrorCode)

// The function list above makes the members here and fills them in turbojpeg(), so a further
// library function is added in that one place.
struct TurboJpeg {
    DAW_TURBOJPEG_FUNCTIONS(DAW_LIBRARY_MEMBER)
};

// The library's functions, or why it could not be opened.
std::expected<const TurboJpeg*, std::string> turbojpeg() {
    // A function-local static is set up once, even with several threads calling. A failure is kept
    // as well: later calls return the same error without trying to load again.
    static const auto loaded = core::try_load_library_table<TurboJpeg>(
        "libturbojpeg.so.0", DAW_LIBRARY_FILL(TurboJpeg, DAW_TURBOJPEG_FUNCTIONS));
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

// Destroys the coder on each way out of the JPEG functions, early error returns included. It must
// not be copied, since both copies would destroy the same handle.
struct TjHandle {
    const TurboJpeg* tj = nullptr;
    tjhandle handle = nullptr;
    ~TjHandle() {
        if (handle) tj->tjDestroy(handle);
    }
};

}  // namespace

VideoResult<ProxyWriter> ProxyWriter::create(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t rate_numerator,
                                             std::uint32_t rate_denominator) {
    // JPEG keeps each side in 16 bits, hence the limit of 65535.
    if (width < 1 || width > 65535 || height < 1 || height > 65535)
        return std::unexpected(VideoError::file(path, "picture size out of range"));
    auto file = core::AtomicFile::create(path);
    if (!file) return std::unexpected(from_file_error(file.error()));
    ProxyWriter writer(path, std::move(*file));
    // Fields sit at fixed offsets: the mark at 0, the version at 8, then width, height and the two
    // parts of the rate from 12 to 27. The rest stays zero. The rate is not checked here, but
    // open() refuses a zero in either part, so the caller must pass non-zero ones.
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::memcpy(header.data(), "QZVIDEO1", 8);
    put_u32(header.data() + 8, 1);
    put_u32(header.data() + 12, width);
    put_u32(header.data() + 16, height);
    put_u32(header.data() + 20, rate_numerator);
    put_u32(header.data() + 24, rate_denominator);
    writer.buffer_.reserve(kWriteBuffer);
    if (auto put = writer.put(header.data(), header.size()); !put) return std::unexpected(put.error());
    return writer;
}

VideoResult<void> ProxyWriter::flush() {
    if (buffer_.empty()) return {};
    auto written = file_.write(buffer_.data(), buffer_.size());
    // The buffer is emptied whether or not the write worked, so after an error those bytes are
    // gone and the file cannot be carried on.
    buffer_.clear();
    if (!written) return std::unexpected(from_file_error(written.error()));
    return {};
}

VideoResult<void> ProxyWriter::put(const void* data, std::size_t size) {
    // What is buffered is flushed before a large block is written directly, or the bytes would
    // land out of order. With 8000 bytes held, 300 more make 8300, over 8192: the 8000 are written
    // and the 300 start the new buffer.
    if (buffer_.size() + size > kWriteBuffer) {
        if (auto flushed = flush(); !flushed) return flushed;
        if (size >= kWriteBuffer) {
            auto written = file_.write(data, size);
            if (!written) return std::unexpected(from_file_error(written.error()));
            return {};
        }
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return {};
}

VideoResult<void> ProxyWriter::add_frame(std::span<const std::uint8_t> jpeg) {
    // The index stores a picture's size in 32 bits; a larger one would be cut short there.
    if (jpeg.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(VideoError::file(path_, "a frame is too large"));
    if (auto put_frame = put(jpeg.data(), jpeg.size()); !put_frame) return put_frame;
    // The entry is added only after the bytes were accepted, and it takes the position before the
    // advance, which is where this picture starts. The reader refuses offsets below 64, so
    // position_ has to stand past the header at the first picture.
    index_.push_back({position_, static_cast<std::uint32_t>(jpeg.size())});
    position_ += jpeg.size();
    return {};
}

VideoResult<std::filesystem::path> ProxyWriter::finish() && {
    // A file without pictures is refused here because open() would not accept a count of 0.
    if (index_.empty()) return std::unexpected(VideoError::file(path_, "no frames were written"));
    std::array<std::uint8_t, kEntryBytes> entry{};
    for (const ProxyIndexEntry& e : index_) {
        put_u64(entry.data(), e.offset);
        put_u32(entry.data() + 8, e.size);
        if (auto p = put(entry.data(), entry.size()); !p) return std::unexpected(p.error());
    }
    std::array<std::uint8_t, kTrailerBytes> trailer{};
    // put() does not move position_, so after the index is written it still marks the end of the
    // pictures and thus the start of the index. Pictures of 1000 and 500 bytes from 64 on put the
    // index at 1564, and the file ends at 1564 + 24 + 24 = 1612.
    put_u64(trailer.data(), position_);
    put_u64(trailer.data() + 8, index_.size());
    std::memcpy(trailer.data() + 16, "QZVINDEX", 8);
    if (auto p = put(trailer.data(), trailer.size()); !p) return std::unexpected(p.error());
    // The last bytes may still be in the buffer, so the flush has to come before the commit.
    if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
    if (auto committed = file_.commit(); !committed) return std::unexpected(from_file_error(committed.error()));
    return path_;
}

VideoResult<ProxyReader> ProxyReader::open(const std::filesystem::path& path) {
    auto file = core::open_regular_file(path);
    if (!file) return std::unexpected(VideoError::io(file.error().text));
    const auto size = static_cast<std::uint64_t>(file->status().st_size);
    const auto not_ours = [&] { return std::unexpected(VideoError::file(path, "not a Sonavel video")); };
    // This also keeps the subtraction of the trailer's size below from wrapping around.
    if (size <= kHeaderBytes + kTrailerBytes - 1) return not_ours();  // 87 bytes or less
    std::array<std::uint8_t, kHeaderBytes> header{};
    if (auto r = read_exact(file->fd(), path, 0, header.data(), header.size()); !r) return std::unexpected(r.error());
    if (std::memcmp(header.data(), "QZVIDEO1", 8) != 0 || get_u32(header.data() + 8) != 1) return not_ours();
    ProxyReader reader(path, std::move(*file));
    reader.width_ = get_u32(header.data() + 12);
    reader.height_ = get_u32(header.data() + 16);
    reader.numerator_ = get_u32(header.data() + 20);
    reader.denominator_ = get_u32(header.data() + 24);
    // Zero in the rate's denominator would later divide by zero in frame_index_at.
    if (reader.width_ == 0 || reader.height_ == 0 || reader.numerator_ == 0 || reader.denominator_ == 0)
        return std::unexpected(VideoError::file(path, "damaged header"));
    std::array<std::uint8_t, kTrailerBytes> trailer{};
    if (auto r = read_exact(reader.file_.fd(), path, size - kTrailerBytes, trailer.data(), trailer.size()); !r)
        return std::unexpected(r.error());
    const std::uint64_t index_offset = get_u64(trailer.data());
    const std::uint64_t count = get_u64(trailer.data() + 8);
    // Dividing instead of multiplying tests the count without overflowing. The condition below
    // looks at this result before it forms the product.
    const bool overflow = count > (std::numeric_limits<std::uint64_t>::max() - index_offset) / kEntryBytes;
    // Index and trailer must end exactly at the end of the file. This ties the count to the real
    // file size before memory for the index is set aside, so a damaged count cannot ask for a huge
    // buffer.
    if (index_offset < kHeaderBytes || count == 0 || std::memcmp(trailer.data() + 16, "QZVINDEX", 8) != 0 || overflow ||
        index_offset + kEntryBytes * count > std::numeric_limits<std::uint64_t>::max() - kTrailerBytes ||
        index_offset + kEntryBytes * count + kTrailerBytes != size)
        return std::unexpected(VideoError::file(path, "unfinished or damaged (no index)"));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count * kEntryBytes));
    if (auto r = read_exact(reader.file_.fd(), path, index_offset, raw.data(), raw.size()); !r)
        return std::unexpected(r.error());
    reader.index_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < reader.index_.size(); ++i) {
        ProxyIndexEntry& e = reader.index_[i];
        e.offset = get_u64(raw.data() + i * kEntryBytes);
        e.size = get_u32(raw.data() + i * kEntryBytes + 8);
        // The order matters: once the offset is known not to lie past the index, the subtraction
        // cannot wrap. With the index at 1564, a picture at 1064 may have 500 bytes but not 501.
        if (e.offset < kHeaderBytes || e.offset > index_offset || e.size > index_offset - e.offset)
            return std::unexpected(VideoError::file(path, "damaged index"));
    }
    return reader;
}

// Returns a pointer to the single cached picture. It holds until a call for another index replaces
// the picture, so a caller that needs it longer must copy it. Calls share the cache and the read
// buffer and so must not overlap.
VideoResult<const VideoPicture*> ProxyReader::frame(std::uint64_t index) {
    // An index past the end shows the last picture. open() refuses an empty index, so the
    // subtraction does not wrap.
    index = std::min<std::uint64_t>(index, index_.size() - 1);
    if (cached_index_ == index) return &cached_;
    const ProxyIndexEntry& entry = index_[static_cast<std::size_t>(index)];
    buffer_.resize(entry.size);
    if (auto r = read_exact(file_.fd(), path_, entry.offset, buffer_.data(), buffer_.size()); !r)
        return std::unexpected(r.error());
    auto picture = decode_jpeg_picture(buffer_);
    if (!picture) {
        const std::string text = picture.error().empty() ? "damaged frame" : "damaged frame: " + picture.error();
        return std::unexpected(VideoError::file(path_, text));
    }
    // The cache changes only after a successful decode; a damaged picture leaves the earlier one
    // and its index in place.
    cached_ = std::move(*picture);
    cached_index_ = index;
    return &cached_;
}

// Gives the picture on screen at a time: 2.5 s at 24 / 1 is picture 60, or 49 if there are just
// 50. The small addend keeps a time computed as a picture's start from falling into the one before
// through rounding.
std::uint64_t frame_index_at(double seconds, std::uint32_t numerator, std::uint32_t denominator,
                             std::uint64_t frame_count) {
    const double x = std::floor(seconds * numerator / denominator + 0.000001);
    std::uint64_t index = 0;
    // Converting a double that is out of range to an integer is undefined, so large values are
    // caught first. Negative times and NaN fail both tests and give 0.
    if (x >= 18446744073709551615.0)
        index = std::numeric_limits<std::uint64_t>::max();
    else if (x > 0.0)
        index = static_cast<std::uint64_t>(x);
    return frame_count == 0 ? 0 : std::min(index, frame_count - 1);
}

std::uint64_t proxy_index_at(const ProxyReader& reader, double seconds) {
    return frame_index_at(seconds, reader.rate_numerator(), reader.rate_denominator(), reader.frame_count());
}

// JPEG has no alpha, so a picture that is coded and decoded again comes back opaque, with small
// colour losses.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_picture(const VideoPicture& picture) {
    // The size must match exactly, because the library reads width x height x 4 bytes from the
    // pointer without knowing the vector's length.
    const auto fail = [](std::string why) { return std::unexpected("cannot code a picture: " + why); };
    if (picture.width == 0 || picture.height == 0 || picture.width > 65535 || picture.height > 65535 ||
        picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
        return fail("picture size out of range");
    const auto tj = turbojpeg();
    if (!tj) return fail(tj.error());
    TjHandle coder{*tj, (*tj)->tjInitCompress()};
    if (!coder.handle) return fail((*tj)->tjGetErrorStr2(nullptr));
    // A null pointer makes the library allocate the output itself, and such memory has to go back
    // through tjFree, on failure too.
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    if ((*tj)->tjCompress2(coder.handle, picture.pixels.data(), static_cast<int>(picture.width), 0,
                    static_cast<int>(picture.height), TJPF_RGBA, &out, &out_size, TJSAMP_420, 82, 0) !=
        0) {
        // The message is copied into a string while the coder still exists, as the library owns
        // the text.
        std::string why = (*tj)->tjGetErrorStr2(coder.handle);
        if (out) (*tj)->tjFree(out);
        return fail(why);
    }
    std::vector<std::uint8_t> bytes(out, out + out_size);
    (*tj)->tjFree(out);
    return bytes;
}

std::expected<VideoPicture, std::string> decode_jpeg_picture(std::span<const std::uint8_t> jpeg) {
    const auto tj = turbojpeg();
    if (!tj) return std::unexpected(tj.error());
    TjHandle coder{*tj, (*tj)->tjInitDecompress()};
    if (!coder.handle) return std::unexpected(std::string((*tj)->tjGetErrorStr2(nullptr)));
    // The header is read first, so the size can be checked before the pixel buffer is allocated.
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if ((*tj)->tjDecompressHeader3(coder.handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colorspace) != 0)
        return std::unexpected(std::string((*tj)->tjGetErrorStr2(coder.handle)));
    // The empty text means there is no reason to give; ProxyReader::frame then reports just
    // "damaged frame".
    if (width <= 0 || height <= 0) return std::unexpected(std::string());
    if (static_cast<std::uint32_t>(width) > kMaxDecodedSide || static_cast<std::uint32_t>(height) > kMaxDecodedSide)
        return std::unexpected(std::string("picture larger than 16384 by 16384"));
    VideoPicture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.pixels.resize(std::size_t{picture.width} * picture.height * 4);
    if ((*tj)->tjDecompress2(coder.handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), picture.pixels.data(), width, 0,
                      height, TJPF_RGBA, 0) != 0) {
        // Warnings (a truncated but displayable picture) still give pixels; only errors fail.
        if ((*tj)->tjGetErrorCode(coder.handle) == TJERR_FATAL) return std::unexpected(std::string((*tj)->tjGetErrorStr2(coder.handle)));
    }
    return picture;
}

}  // namespace daw::video
