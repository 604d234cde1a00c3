#pragma once
// The interface language set for one test and restored afterwards.
#include "shell/translation.hpp"

namespace daw::shell {

class LanguageScope {
public:
    explicit LanguageScope(Language language) : saved_(shell::language()) { set_language(language); }
    ~LanguageScope() { set_language(saved_); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    Language saved_;
};

}  // namespace daw::shell
