#pragma once
// The balance of the song's stems against the reference's: per section and stem, its level
// against all compared stems, how much of its loudness survives the other stems, and how its
// energy divides over five regions; warnings in words, and on request the instruments moved a
// share of the way toward the reference as one undo step.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/audibility.hpp"
#include "analysis/bands.hpp"
#include "reference/reference_stems.hpp"

namespace daw::reference {

// One side of the comparison: its stems' band frames and the masking of their sum.
struct StemSet {
    analysis::MaskingModel masking;
    std::map<std::string, analysis::BandFrames> stems;
    double first_frame_sec = 0.0;
    double hop_sec = 0.0;
    std::size_t frame_count = 0;
};

struct StemMeasure {
    std::vector<double> regions;  // low, low_mid, mid, upper_mid, high against the stem's level
    double share_db = 0.0;
    double kept = 0.0;
};

StemSet make_stem_set(std::map<std::string, analysis::BandFrames> stems, double listen_db, double first_frame_sec,
                      double hop_sec);
std::map<std::string, StemMeasure> measure_stems(const StemSet& set, const std::vector<std::string>& names,
                                                 const std::vector<std::size_t>& frames);

struct RegionBalance {
    std::string region;
    double mix_db = 0.0, reference_db = 0.0;
};

struct StemBalanceRow {
    std::string part, stem;
    std::vector<RegionBalance> balance;
    double mix_db = 0.0, reference_db = 0.0;
    double mix_kept = 0.0, reference_kept = 0.0;
};

struct AppliedStemGain {
    std::string instrument, part;
    double db = 0.0;
};

struct StemBalance {
    bool placed = false;
    double shift = 0.0;
    std::string model;
    std::vector<StemInstruments> stems;
    std::vector<StemBalanceRow> rows;
    std::vector<std::string> warnings;
    std::vector<AppliedStemGain> applied;
    bool by_tracks = false;
};

script::AppResult<StemBalance> stem_balance_report(script::ScriptSession& session, std::string_view path,
                                                   const StemComparisonOptions& options,
                                                   const tools::SeparationTools& tools = {});
nlohmann::json stem_balance_value(const StemBalance& balance);

}  // namespace daw::reference
