#include "video/run_rate.hpp"

#include <algorithm>
#include <cmath>

namespace daw::video {

namespace {

// Each picture's weight in what is learnt falls to a fifth over 50 pictures of the runs.
constexpr double kForget = 0.97;
// How fast the bits fall as the setting rises: a noisy clip's 4-fold in one step where the noise
// stops being coded, a clean one's 2-fold in six. What the trial showed weighs as much as two
// pictures' spread of settings. It is never taken as slower than that clean clip's: a picture's
// bits answer a change of the setting at once and again as the pictures it refers to catch up,
// so where the setting moves, the pictures alone can show bits that hardly fall with it. On a
// fractal slowly zooming in they showed a halving every 12 steps; each correction then overshot,
// the setting swung by 15 steps every 50 pictures of a run, and the export lay 2.2 dB under
// ffmpeg at the same size (0.2 dB over it with this floor).
constexpr double kGuessSlope = 0.5, kSlopeWeight = 30.0, kLeastSlope = 0.16, kMostSlope = 3.0;
// Without a trial the runs start where a noisy picture costs about its share: on clean pictures
// the setting then falls within a second.
constexpr double kGuess = 29.0;
// Bits spent over or under the shares are given back over the next 120 pictures, at most half
// the rate up or down: a few pictures that came out large are not paid for by starving the next.
constexpr double kHorizon = 360.0, kMostAdjust = 0.5;
// The setting moves a tenth of the way to where the pictures say the rate is kept, at most one
// step a picture: what it sets shows only once the pictures the encoders hold come out, 8 to 12
// pictures of four runs later.
constexpr double kApproach = 0.1, kMostStep = 1.0;
// 0 would be lossless, which the stream's profile has not; small pictures at the export's least
// rate come near it.
constexpr double kBest = 1.0, kWorst = 51.0;
// Where a doubling of the bits buys under 1 dB, most of them code noise. Between the trial's
// settings a doubling bought 2.6 dB on clean moving test pictures, 5.3 on a fractal in fast
// motion and 0.2 on the same test pictures under strong temporal noise.
constexpr double kNoiseBelow = 1.0;  // dB a doubling of the bits

}  // namespace

RunRate::RunRate(double bytes_per_picture)
    : target_(std::max(bytes_per_picture, 1.0)), quality_(kGuess), slope_(kGuessSlope) {}

std::shared_ptr<RunRate> RunRate::fixed(double quality) {
    auto rate = std::make_shared<RunRate>(1.0);
    rate->quality_ = std::clamp(quality, kBest, kWorst);
    rate->begun_ = true;
    rate->steered_ = false;
    return rate;
}

void RunRate::begin(TrialPictures low_trial, TrialPictures high_trial) {
    {
        std::lock_guard lock(mutex_);
        if (low_trial.bytes > 0.0 && high_trial.bytes > 0.0) {
            const double low = std::log2(low_trial.bytes / target_), high = std::log2(high_trial.bytes / target_);
            slope_ = std::clamp((low - high) / (kTrialHigh - kTrialLow), kLeastSlope, kMostSlope);
            quality_ = std::clamp(kTrialLow + low / slope_, std::max(kBest, kTrialLow - 12.0),
                                  std::min(kWorst, kTrialHigh + 8.0));
            if (low > high && low_trial.psnr > 0.0 && high_trial.psnr > 0.0)
                noise_ = (low_trial.psnr - high_trial.psnr) / (low - high) < kNoiseBelow;
        }
        begun_ = true;
    }
    begun_changed_.notify_all();
}

bool RunRate::begun() const {
    std::lock_guard lock(mutex_);
    return begun_;
}

void RunRate::wait_for_begin() const {
    std::unique_lock lock(mutex_);
    begun_changed_.wait(lock, [&] { return begun_; });
}

bool RunRate::codes_noise() const {
    std::lock_guard lock(mutex_);
    return noise_;
}

double RunRate::quality(std::size_t sent, std::size_t held) const {
    std::unique_lock lock(mutex_);
    if (sent >= held) begun_changed_.wait(lock, [&] { return begun_; });
    return quality_;
}

void RunRate::encoded(double quality, std::size_t bytes, bool key) {
    std::lock_guard lock(mutex_);
    if (!steered_) return;
    excess_ += static_cast<double>(bytes) - target_;
    if (key) return;
    const double share = std::max(static_cast<double>(bytes), 1.0) / target_, b = std::log2(share);
    weight_ = kForget * weight_ + 1.0;
    sum_share_ = kForget * sum_share_ + share;
    sum_q_ = kForget * sum_q_ + quality;
    sum_b_ = kForget * sum_b_ + b;
    sum_qq_ = kForget * sum_qq_ + quality * quality;
    sum_qb_ = kForget * sum_qb_ + quality * b;
    steer();
}

// A line through the pictures' (setting, log2 bytes), its slope drawn towards the trial's while
// the settings have varied little, gives the setting at which the pictures take their shares.
// It is drawn through the mean of the bytes, not of their logarithms: pictures of runs far
// apart (a clean run beside a noisy one, B pictures beside P) spend what they spend, and the
// logarithms' mean lies under it by as much as the pictures differ.
void RunRate::steer() {
    const double mean_q = sum_q_ / weight_, mean_b = sum_b_ / weight_, mean_share = sum_share_ / weight_;
    const double spread = sum_qq_ - weight_ * mean_q * mean_q;
    const double together = sum_qb_ - weight_ * mean_q * mean_b;
    const double slope =
        std::clamp((kSlopeWeight * slope_ - together) / (spread + kSlopeWeight), kLeastSlope, kMostSlope);
    const double adjust = std::clamp(-excess_ / (kHorizon * target_), -kMostAdjust, kMostAdjust);
    const double wanted = mean_q + (std::log2(mean_share) - std::log2(1.0 + adjust)) / slope;
    quality_ = std::clamp(quality_ + std::clamp(kApproach * (wanted - quality_), -kMostStep, kMostStep), kBest, kWorst);
}

}  // namespace daw::video
