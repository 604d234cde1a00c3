#include "separate/separate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"

namespace daw::separate {
namespace {


// A WAV file's first two channels as floats (one channel read twice), and its rate.
struct WavChannels {
    std::vector<float> left, right;
    std::uint32_t rate = 0;
};

std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8) |
                                      (static_cast<std::uint8_t>(b[at + 2]) << 16) |
                                      (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24));
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

SeparationResult<WavChannels> read_wav(const std::filesystem::path& path) {
    const auto fail = [&](std::string why) {
        return std::unexpected(SeparationError::settings(fmt::format("{}: {}", path.string(), why)));
    };
    auto bytes = core::read_file(path, 8ull << 30);
    if (!bytes) return fail(bytes.error().reason);
    const std::string& b = *bytes;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return fail("not a WAV file");
    std::size_t at = 12;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::string_view data;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = u32(b, at + 4);
        const std::size_t body = at + 8;
        if (size > b.size() - body) {
            if (b.compare(at, 4, "data") == 0) {  // a data chunk cut short: read what is there
                data = std::string_view(b).substr(body);
                break;
            }
            return fail("a chunk runs past the end of the file");
        }
        if (b.compare(at, 4, "fmt ") == 0 && size >= 16) {
            format = u16(b, body);
            channels = u16(b, body + 2);
            rate = u32(b, body + 4);
            bits = u16(b, body + 14);
            if (format == 0xFFFE && size >= 26) format = u16(b, body + 24);
        } else if (b.compare(at, 4, "data") == 0) {
            data = std::string_view(b).substr(body, size);
        }
        at = body + size + (size & 1);
    }
    const bool is_float = format == 3 && bits == 32;
    const bool is_int = format == 1 && (bits == 16 || bits == 24 || bits == 32 || bits == 8);
    if (channels == 0 || rate == 0 || (!is_float && !is_int)) return fail("an unsupported WAV sample format");
    const std::size_t width = bits / 8;
    const std::size_t frames = data.size() / (width * channels);
    WavChannels out;
    out.rate = rate;
    out.left.resize(frames);
    out.right.resize(frames);
    const double scale = std::ldexp(1.0, -(bits - 1));
    const auto sample = [&](std::size_t frame, std::size_t channel) -> float {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.data()) + (frame * channels + channel) * width;
        if (is_float) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        if (bits == 8) return static_cast<float>((static_cast<int>(p[0]) - 128) * scale);
        std::int32_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::int32_t>(p[i]) << (8 * i);
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << (32 - bits)) >> (32 - bits);
        return static_cast<float>(v * scale);
    };
    for (std::size_t f = 0; f < frames; ++f) {
        out.left[f] = sample(f, 0);
        out.right[f] = sample(f, channels >= 2 ? 1 : 0);
    }
    return out;
}

}  // namespace

SeparationResult<SeparationModel> load_separation_model(const std::filesystem::path& weights,
                                                        const std::filesystem::path& settings_path) {
    auto settings = read_model_settings_file(settings_path);
    if (!settings) return std::unexpected(settings.error());
    // Absurd sizes are refused before anything is built from them.
    if (std::holds_alternative<NumBands>(settings->bands) && std::get<NumBands>(settings->bands).count == 0)
        return std::unexpected(SeparationError::settings("model.num_bands is not 0"));
    if (settings->stft_n_fft < 2 || settings->stft_n_fft > (1u << 16) || settings->chunk_size > (1ull << 26) ||
        settings->dim == 0 || settings->dim > 8192 || settings->heads > 256 || settings->dim_head > 1024 ||
        settings->depth > 256 || settings->batch_size > 1024 || settings->num_stems > 64 ||
        settings->ff_mult > 64 || settings->mlp_expansion_factor > 64)
        return std::unexpected(SeparationError::settings("the model's sizes are out of range"));
    auto tensors = read_weights(weights);
    if (!tensors) return std::unexpected(tensors.error());
    const std::uint64_t channels = settings->stereo ? 2 : 1;
    BandLayout layout = std::holds_alternative<FreqsPerBands>(settings->bands)
                            ? bs_band_layout(std::get<FreqsPerBands>(settings->bands).widths, channels)
                            : mel_band_layout(settings->sample_rate, settings->stft_n_fft,
                                              std::get<NumBands>(settings->bands).count, channels);
    auto net = build_separation_net(*tensors, *settings, layout);
    if (!net) return std::unexpected(net.error());
    Stft stft(settings->stft_n_fft, settings->stft_hop_length, settings->stft_win_length, settings->stft_normalized);
    return SeparationModel{std::move(*settings), std::move(layout), std::move(*net), std::move(stft)};
}

std::vector<float> separation_fade_window(std::uint64_t fade, std::uint64_t chunk_size) {
    std::vector<float> w(chunk_size, 1.0f);
    if (fade < 2) return w;
    for (std::uint64_t i = 0; i < chunk_size; ++i) {
        if (i < fade)
            w[i] = static_cast<float>(i) / static_cast<float>(fade - 1);
        else if (i >= chunk_size - fade)
            w[i] = static_cast<float>(chunk_size - 1 - i) / static_cast<float>(fade - 1);
    }
    return w;
}

SeparationResult<std::vector<StemAudio>> run_separation(const SeparationModel& model, const std::vector<float>& left,
                                                        const std::vector<float>& right,
                                                        const SeparationProgress& progress) {
    const ModelSettings& s = model.settings;
    const std::size_t C = s.stereo ? 2 : 1;
    const std::size_t F = std::min(left.size(), right.size());
    const std::size_t chunk = s.chunk_size;
    const std::size_t step = std::max<std::size_t>(chunk / s.num_overlap, 1);
    const std::size_t border = chunk - step;
    const std::size_t fade = chunk / 10;
    const bool mirrored = border != 0 && F > 2 * border;
    const std::size_t P = mirrored ? F + 2 * border : F;
    const std::size_t N = (P + step - 1) / step;
    const std::size_t K = s.targets.size();

    const auto extend = [&](const std::vector<float>& x) {
        std::vector<float> out(P);
        for (std::size_t k = 0; k < P; ++k) {
            std::int64_t i = mirrored ? static_cast<std::int64_t>(k) - static_cast<std::int64_t>(border) : static_cast<std::int64_t>(k);
            if (i < 0) i = -i;
            if (i >= static_cast<std::int64_t>(F)) i = 2 * static_cast<std::int64_t>(F) - 2 - i;
            out[k] = x[static_cast<std::size_t>(i)];
        }
        return out;
    };
    const std::vector<float> in[2] = {extend(left), extend(right)};
    const std::vector<float> window = separation_fade_window(fade, chunk);
    std::vector<std::vector<float>> acc(K * 2, std::vector<float>(P, 0.0f));
    std::vector<float> weight(P, 0.0f);

    const std::size_t E = model.layout.indices.size();
    const std::size_t bins = model.stft.bins();
    const std::size_t T = chunk / model.stft.hop() + 1;
    std::vector<float> piece(chunk);
    for (std::size_t first = 0; first < N; first += s.batch_size) {
        if (progress && !progress(first, N)) return std::unexpected(SeparationError::cancelled());
        const std::size_t count = std::min<std::size_t>(s.batch_size, N - first);
        const std::size_t items = s.stereo ? count : 2 * count;
        // spectra[item][channel][frame]
        std::vector<std::vector<std::vector<Frame>>> spectra(items);
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t start = (first + c) * step;
            for (std::size_t side = 0; side < 2; ++side) {
                const std::vector<float>& a = in[side];
                const std::size_t available = P - start;
                for (std::size_t j = 0; j < chunk; ++j) {
                    if (start + chunk <= P) {
                        piece[j] = a[start + j];
                    } else if (available > chunk / 2) {
                        const std::size_t from = j < available ? j : (available == 1 ? 0 : 2 * available - 2 - j);
                        piece[j] = a[start + std::min(from, available - 1)];
                    } else {
                        piece[j] = j < available ? a[start + j] : 0.0f;
                    }
                }
                const std::size_t item = s.stereo ? c : 2 * c + side;
                spectra[item].push_back(model.stft.frames(piece));
            }
        }
        Tensor x{{items, T, 2 * E}, std::vector<float>(items * T * 2 * E)};
        for (std::size_t i = 0; i < items; ++i)
            for (std::size_t t = 0; t < T; ++t)
                for (std::size_t e = 0; e < E; ++e) {
                    const std::uint64_t entry = model.layout.indices[e];
                    const std::complex<float> v = spectra[i][entry % C][t][entry / C];
                    x.data[(i * T + t) * 2 * E + 2 * e] = v.real();
                    x.data[(i * T + t) * 2 * E + 2 * e + 1] = v.imag();
                }
        auto masks = separation_forward(model.net, x);
        if (!masks) return std::unexpected(masks.error());
        for (std::size_t c = 0; c < count; ++c) {
            const std::size_t start = (first + c) * step;
            std::vector<float> w = window;
            if (start == 0) std::fill_n(w.begin(), std::min(fade, chunk), 1.0f);
            if (start + step >= P) std::fill(w.end() - static_cast<std::ptrdiff_t>(std::min(fade, chunk)), w.end(), 1.0f);
            const std::size_t L = std::min(P - start, chunk);
            for (std::size_t k = 0; k < K; ++k) {
                for (std::size_t side = 0; side < 2; ++side) {
                    const std::size_t item = s.stereo ? c : 2 * c + side;
                    const std::size_t channel = s.stereo ? side : 0;
                    const float* m = (*masks)[k].data.data() + item * T * 2 * E;
                    std::vector<Frame> masked(T, Frame(bins));
                    for (std::size_t t = 0; t < T; ++t) {
                        std::vector<std::complex<float>> sum(bins);
                        for (std::size_t e = 0; e < E; ++e) {
                            const std::uint64_t entry = model.layout.indices[e];
                            if (entry % C != channel) continue;
                            sum[entry / C] += std::complex<float>(m[t * 2 * E + 2 * e], m[t * 2 * E + 2 * e + 1]);
                        }
                        for (std::size_t b = 0; b < bins; ++b) {
                            const float count_b = static_cast<float>(std::max<std::uint64_t>(model.layout.bin_counts[b], 1));
                            masked[t][b] = (sum[b] / count_b) * spectra[item][channel][t][b];
                        }
                        if (s.zero_dc) masked[t][0] = 0.0f;
                    }
                    const std::vector<float> sound = model.stft.overlap_add(masked, chunk);
                    std::vector<float>& target = acc[k * 2 + side];
                    for (std::size_t j = 0; j < L; ++j) target[start + j] += (j < sound.size() ? sound[j] : 0.0f) * w[j];
                }
            }
            for (std::size_t j = 0; j < L; ++j) weight[start + j] += w[j];
        }
    }
    if (progress) progress(N, N);

    std::vector<StemAudio> stems(K);
    const std::size_t o = mirrored ? border : 0;
    for (std::size_t k = 0; k < K; ++k)
        for (std::size_t side = 0; side < 2; ++side) {
            std::vector<float>& out = side ? stems[k].right : stems[k].left;
            out.resize(F);
            for (std::size_t j = 0; j < F; ++j) {
                const float wsum = weight[o + j];
                const float v = wsum > 0.0f ? acc[k * 2 + side][o + j] / wsum : 0.0f;
                out[j] = std::isfinite(v) ? v : 0.0f;
            }
        }
    if (s.stems.size() > s.targets.size()) {
        StemAudio residual;
        residual.left.resize(F);
        residual.right.resize(F);
        for (std::size_t j = 0; j < F; ++j) {
            float l = -0.0f, r = -0.0f;
            for (const StemAudio& stem : stems) {
                l += stem.left[j];
                r += stem.right[j];
            }
            residual.left[j] = left[j] - l;
            residual.right[j] = right[j] - r;
        }
        stems.push_back(std::move(residual));
    }
    return stems;
}

SeparationResult<void> write_stems(const std::filesystem::path& path, const std::vector<float>& left,
                                   const std::vector<float>& right, std::uint32_t sample_rate) {
    const std::size_t frames = std::min(left.size(), right.size());
    if (frames * 8 > 4294967295ull - 36)
        return std::unexpected(SeparationError::settings(fmt::format("{}: the stem is too long for a WAV file", path.string())));
    const auto data_bytes = static_cast<std::uint32_t>(frames * 8);
    std::string bytes;
    bytes.reserve(44 + data_bytes);
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i));
    };
    const auto put16 = [&](std::uint16_t v) {
        bytes += static_cast<char>(v);
        bytes += static_cast<char>(v >> 8);
    };
    bytes += "RIFF";
    put32(36 + data_bytes);
    bytes += "WAVEfmt ";
    put32(16);
    put16(3);
    put16(2);
    put32(sample_rate);
    put32(sample_rate * 8);
    put16(8);
    put16(32);
    bytes += "data";
    put32(data_bytes);
    for (std::size_t f = 0; f < frames; ++f) {
        bytes.append(reinterpret_cast<const char*>(&left[f]), 4);
        bytes.append(reinterpret_cast<const char*>(&right[f]), 4);
    }
    if (auto written = core::write_file_atomic(path, bytes); !written)
        return std::unexpected(SeparationError::settings(fmt::format("{}: {}", path.string(), written.error().text)));
    return {};
}

SeparationResult<std::vector<std::pair<std::string, std::filesystem::path>>> separate_stems_in_process(
    const std::filesystem::path& weights, const std::filesystem::path& settings, const std::filesystem::path& input,
    const std::filesystem::path& output_folder, const SeparationProgress& progress) {
    auto model = load_separation_model(weights, settings);
    if (!model) return std::unexpected(model.error());
    auto audio = read_wav(input);
    if (!audio) return std::unexpected(audio.error());
    if (audio->rate != model->settings.sample_rate)
        return std::unexpected(SeparationError::settings(
            fmt::format("the input is at {} Hz, the model hears {} Hz", audio->rate, model->settings.sample_rate)));
    auto stems = run_separation(*model, audio->left, audio->right, progress);
    if (!stems) return std::unexpected(stems.error());
    std::error_code error;
    std::filesystem::create_directories(output_folder, error);
    if (error) return std::unexpected(SeparationError::io(fmt::format("{}: {}", output_folder.string(), error.message())));
    std::vector<std::pair<std::string, std::filesystem::path>> written;
    for (std::size_t i = 0; i < std::min(stems->size(), model->settings.stems.size()); ++i) {
        const std::string& name = model->settings.stems[i];
        // Stem names come from the model's settings file: each must stay a plain name in the folder.
        if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            return std::unexpected(SeparationError::settings(fmt::format("the stem name {:?} cannot be a file name", name)));
        const auto path = output_folder / (name + ".wav");
        if (auto w = write_stems(path, (*stems)[i].left, (*stems)[i].right, audio->rate); !w) return std::unexpected(w.error());
        written.emplace_back(name, path);
    }
    return written;
}

}  // namespace daw::separate
