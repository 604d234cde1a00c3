#include "remote/qr.hpp"

#include <array>
#include <cstdlib>

namespace daw::remote {

namespace {

// Level M, versions 1 to 10, by version - 1.
constexpr std::array<int, 10> kDataCodewords{16, 28, 44, 64, 86, 108, 124, 154, 182, 216};
constexpr std::array<int, 10> kEccPerBlock{10, 16, 26, 18, 24, 16, 18, 22, 22, 26};
constexpr std::array<int, 10> kBlocks{1, 1, 1, 2, 2, 4, 4, 4, 5, 5};
constexpr std::array<std::array<int, 3>, 10> kAlignment{{{0, 0, 0},
                                                         {6, 18, 0},
                                                         {6, 22, 0},
                                                         {6, 26, 0},
                                                         {6, 30, 0},
                                                         {6, 34, 0},
                                                         {6, 22, 38},
                                                         {6, 24, 42},
                                                         {6, 26, 46},
                                                         {6, 28, 50}}};

int gf_multiply(int x, int y) {
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return z & 0xFF;
}

// Generator with roots 2^0 .. 2^(degree-1), highest coefficient (1) left out.
std::vector<int> rs_generator(int degree) {
    std::vector<int> g(static_cast<std::size_t>(degree), 0);
    g.back() = 1;
    int root = 1;
    for (int i = 0; i < degree; ++i) {
        for (std::size_t j = 0; j < g.size(); ++j) {
            g[j] = gf_multiply(g[j], root);
            if (j + 1 < g.size()) g[j] ^= g[j + 1];
        }
        root = gf_multiply(root, 2);
    }
    return g;
}

std::vector<int> rs_remainder(const std::vector<int>& data, const std::vector<int>& generator) {
    std::vector<int> r(generator.size(), 0);
    for (int b : data) {
        const int factor = b ^ r.front();
        r.erase(r.begin());
        r.push_back(0);
        for (std::size_t i = 0; i < r.size(); ++i) r[i] ^= gf_multiply(generator[i], factor);
    }
    return r;
}

class Matrix {
public:
    explicit Matrix(int version) : version_(version), side_(17 + 4 * version),
        dark_(static_cast<std::size_t>(side_ * side_), 0), function_(dark_.size(), 0) {}

    int side() const { return side_; }
    bool dark(int x, int y) const { return dark_[index(x, y)] != 0; }

    void draw_function_patterns() {
        for (int i = 0; i < side_; ++i) {
            set_function(6, i, i % 2 == 0);
            set_function(i, 6, i % 2 == 0);
        }
        finder(3, 3);
        finder(side_ - 4, 3);
        finder(3, side_ - 4);
        const auto& positions = kAlignment[static_cast<std::size_t>(version_ - 1)];
        const int count = version_ == 1 ? 0 : (version_ >= 7 ? 3 : 2);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j) {
                if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
                alignment(positions[static_cast<std::size_t>(i)], positions[static_cast<std::size_t>(j)]);
            }
        draw_format(0);
        draw_version();
    }

    // Level M is 00; the 15 bits go around the upper left finder and split between the others.
    void draw_format(int mask) {
        const int data = (0 << 3) | mask;
        int rem = data;
        for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
        const int bits = ((data << 10) | rem) ^ 0x5412;
        const auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) set_function(8, i, bit(i));
        set_function(8, 7, bit(6));
        set_function(8, 8, bit(7));
        set_function(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) set_function(14 - i, 8, bit(i));
        for (int i = 0; i < 8; ++i) set_function(side_ - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) set_function(8, side_ - 15 + i, bit(i));
        set_function(8, side_ - 8, true);  // the dark module
    }

    void draw_codewords(const std::vector<int>& codewords) {
        std::size_t i = 0;
        const std::size_t total_bits = codewords.size() * 8;
        for (int right = side_ - 1; right >= 1; right -= 2) {
            if (right == 6) right = 5;
            for (int vert = 0; vert < side_; ++vert) {
                for (int j = 0; j < 2; ++j) {
                    const int x = right - j;
                    const bool upward = ((right + 1) & 2) == 0;
                    const int y = upward ? side_ - 1 - vert : vert;
                    if (function_[index(x, y)]) continue;
                    if (i < total_bits) {
                        dark_[index(x, y)] = static_cast<std::uint8_t>((codewords[i >> 3] >> (7 - static_cast<int>(i & 7))) & 1);
                        ++i;
                    }
                }
            }
        }
    }

    void apply_mask(int mask) {
        for (int y = 0; y < side_; ++y)
            for (int x = 0; x < side_; ++x) {
                bool invert = false;
                switch (mask) {
                case 0: invert = (x + y) % 2 == 0; break;
                case 1: invert = y % 2 == 0; break;
                case 2: invert = x % 3 == 0; break;
                case 3: invert = (x + y) % 3 == 0; break;
                case 4: invert = (x / 3 + y / 2) % 2 == 0; break;
                case 5: invert = x * y % 2 + x * y % 3 == 0; break;
                case 6: invert = (x * y % 2 + x * y % 3) % 2 == 0; break;
                default: invert = ((x + y) % 2 + x * y % 3) % 2 == 0; break;
                }
                if (invert && !function_[index(x, y)]) dark_[index(x, y)] ^= 1;
            }
    }

    // Runs of five or more, 2 × 2 blocks and the dark balance; no finder-like rule.
    long penalty() const {
        long score = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int a = 0; a < side_; ++a) {
                int run = 0;
                bool colour = false;
                for (int b = 0; b < side_; ++b) {
                    const bool c = pass == 0 ? dark(b, a) : dark(a, b);
                    if (b == 0 || c != colour) {
                        colour = c;
                        run = 1;
                    } else {
                        ++run;
                        if (run == 5) score += 3;
                        else if (run > 5) score += 1;
                    }
                }
            }
        for (int y = 0; y + 1 < side_; ++y)
            for (int x = 0; x + 1 < side_; ++x) {
                const bool c = dark(x, y);
                if (c == dark(x + 1, y) && c == dark(x, y + 1) && c == dark(x + 1, y + 1)) score += 3;
            }
        long d = 0;
        for (std::uint8_t m : dark_) d += m;
        const long t = static_cast<long>(dark_.size());
        const long ceiling = (std::labs(20 * d - 10 * t) + t - 1) / t;
        score += 10 * (ceiling == 0 ? 0 : ceiling - 1);
        return score;
    }

    QrCode result() const {
        return QrCode{static_cast<std::uint32_t>(side_), dark_};
    }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(x + y * side_); }
    void set_function(int x, int y, bool is_dark) {
        dark_[index(x, y)] = is_dark ? 1 : 0;
        function_[index(x, y)] = 1;
    }
    void finder(int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= side_ || y >= side_) continue;
                const int dist = std::max(std::abs(dx), std::abs(dy));
                set_function(x, y, dist != 2 && dist != 4);
            }
    }
    void alignment(int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) set_function(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
    void draw_version() {
        if (version_ < 7) return;
        int rem = version_;
        for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
        const long bits = (static_cast<long>(version_) << 12) | rem;
        for (int i = 0; i < 18; ++i) {
            const bool bit = ((bits >> i) & 1) != 0;
            const int a = side_ - 11 + i % 3, b = i / 3;
            set_function(a, b, bit);
            set_function(b, a, bit);
        }
    }

    int version_;
    int side_;
    std::vector<std::uint8_t> dark_, function_;
};

}  // namespace

std::optional<QrCode> qr_encode(std::string_view text) {
    const long n = static_cast<long>(text.size());
    int version = 0;
    for (int v = 1; v <= 10; ++v) {
        const long bits = 8 * n + (v <= 9 ? 12 : 20);
        if (bits <= 8L * kDataCodewords[static_cast<std::size_t>(v - 1)]) {
            version = v;
            break;
        }
    }
    if (version == 0) return std::nullopt;
    const std::size_t vi = static_cast<std::size_t>(version - 1);
    const int capacity_bits = kDataCodewords[vi] * 8;

    std::vector<bool> bits;
    const auto append = [&](long value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
    };
    append(0b0100, 4);
    append(n, version <= 9 ? 8 : 16);
    for (char c : text) append(static_cast<unsigned char>(c), 8);
    append(0, std::min(4, capacity_bits - static_cast<int>(bits.size())));
    append(0, static_cast<int>((8 - bits.size() % 8) % 8));
    std::vector<int> data;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (std::size_t j = 0; j < 8; ++j) byte = (byte << 1) | (bits[i + j] ? 1 : 0);
        data.push_back(byte);
    }
    for (int pad = 0xEC; static_cast<int>(data.size()) < kDataCodewords[vi]; pad ^= 0xEC ^ 0x11) data.push_back(pad);

    // Blocks (shorter ones first), their error correction, then both interleaved.
    const int blocks = kBlocks[vi];
    const int short_length = kDataCodewords[vi] / blocks;
    const int long_blocks = kDataCodewords[vi] % blocks;
    const std::vector<int> generator = rs_generator(kEccPerBlock[vi]);
    std::vector<std::vector<int>> data_blocks, ecc_blocks;
    std::size_t at = 0;
    for (int b = 0; b < blocks; ++b) {
        const int length = short_length + (b >= blocks - long_blocks ? 1 : 0);
        std::vector<int> block(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + length);
        at += static_cast<std::size_t>(length);
        ecc_blocks.push_back(rs_remainder(block, generator));
        data_blocks.push_back(std::move(block));
    }
    std::vector<int> codewords;
    for (int i = 0; i <= short_length; ++i)
        for (const auto& block : data_blocks)
            if (i < static_cast<int>(block.size())) codewords.push_back(block[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kEccPerBlock[vi]; ++i)
        for (const auto& block : ecc_blocks) codewords.push_back(block[static_cast<std::size_t>(i)]);

    Matrix base(version);
    base.draw_function_patterns();
    base.draw_codewords(codewords);
    std::optional<QrCode> best;
    long best_score = 0;
    for (int mask = 0; mask < 8; ++mask) {
        Matrix m = base;
        m.apply_mask(mask);
        m.draw_format(mask);
        const long score = m.penalty();
        if (!best || score < best_score) {
            best = m.result();
            best_score = score;
        }
    }
    return best;
}

}  // namespace daw::remote
