#include "orvo/app.hpp"

#include <cstdio>

namespace orvo {
int run_main(const std::vector<std::string>& args) {
    (void)args;
    std::puts("orvo: no commands yet");
    return 0;
}
}  // namespace orvo
