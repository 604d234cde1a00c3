/*
 * Builds the message by prefixing the stored text according to kind; Io passes it through bare and
 * Cancelled ignores it.
 */
#include "separate/error.hpp"

namespace daw::separate {

std::string SeparationError::message() const {
    switch (kind) {
        case Kind::Settings: return "model settings: " + text;
        case Kind::Unsupported: return "not supported yet: " + text;
        case Kind::Model: return "model: " + text;
        case Kind::Io: return text;
        case Kind::Download: return "download: " + text;
        case Kind::Cancelled: return "cancelled";
    }
    // Reached only by a kind outside the enumerators.
    return text;
}

}  // namespace daw::separate
