#pragma once
// The script functions of the mix reports: audibility, vocal_ride, stereo_report, noise_report,
// chain_report, ducking_report, smear_report and harshness_report.
#include "script/script_frame.hpp"

namespace daw::diagnose {

void register_diagnose_functions(script::Registrar& r);

}  // namespace daw::diagnose
