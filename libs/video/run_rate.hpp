#pragma once
// The rate of an export whose runs encode at once: one constant-quality setting for all their
// encoders, steered so that the runs together keep to the export's bit rate.
//
// Each run's encoder on its own rate control starts from nothing: on hard pictures it spends
// several seconds' bits on its first pictures and starves the next hundred, once per run. Here
// the runs start from a trial of the export's first pictures, share what they learn from there
// on, and a picture's bits go where the pictures of every run are hardest, as one encoder's would
// over the whole export. The trial also tells whether the pictures' bits code mostly noise,
// where the runs' encoders weigh fewer ways of coding each block.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace daw::video {

class RunRate {
public:
    // `bytes_per_picture` is the export's share of a picture.
    explicit RunRate(double bytes_per_picture);
    // A rate that stays at `quality` whatever the pictures: for a trial.
    static std::shared_ptr<RunRate> fixed(double quality);

    // The two settings a trial encodes the export's first pictures at.
    static constexpr double kTrialLow = 28.0, kTrialHigh = 34.0;
    // A trial's pictures at one setting: their mean size in bytes (the key picture apart) and
    // their PSNR (0: not known).
    struct TrialPictures {
        double bytes = 0.0, psnr = 0.0;
    };
    // Where the runs start, from the trial's pictures at each setting, and whether their bits
    // code mostly noise; 0 bytes, for a trial that could not be made, starts at a guess.
    void begin(TrialPictures low, TrialPictures high);
    // Whether the trial found that the pictures' bits code mostly noise; false until it has.
    bool codes_noise() const;
    // Whether the trial has ended, and waiting until it has.
    bool begun() const;
    void wait_for_begin() const;

    // The setting for the next picture of a run that has sent `sent`. An encoder takes a
    // setting only for the pictures it starts encoding, which it does once it holds `held`
    // (its lookahead full), so before then a run goes on without waiting for the start. Safe
    // from several threads at once.
    double quality(std::size_t sent, std::size_t held) const;
    // A picture came out of an encoder: encoded at `quality`, `bytes` long; a key picture
    // counts in the bits spent but says little of the pictures after it.
    void encoded(double quality, std::size_t bytes, bool key);

private:
    void steer();

    mutable std::mutex mutex_;
    mutable std::condition_variable begun_changed_;
    bool begun_ = false, steered_ = true, noise_ = false;
    double target_;
    double quality_;
    double slope_;         // log2 of the bytes lost for each step of the setting, before the pictures tell
    double excess_ = 0.0;  // bytes spent over the pictures' shares so far
    // Sums of the pictures' (setting, log2 of bytes), each older one weighing a little less: the
    // bits a setting gives on the latest pictures, and how fast they fall as it rises.
    double weight_ = 0.0, sum_q_ = 0.0, sum_b_ = 0.0, sum_qq_ = 0.0, sum_qb_ = 0.0;
    double sum_share_ = 0.0;  // of the bytes over the share, weighed alike
};

}  // namespace daw::video
