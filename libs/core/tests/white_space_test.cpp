/*
 * Checks that trimming strips Unicode white space from both ends or from the end alone, and keeps
 * inner spaces and invalid bytes.
 */
#include <gtest/gtest.h>

#include "core/white_space.hpp"

namespace daw::core {
namespace {

TEST(WhiteSpace, TrimsUnicodeSpaceOnly) {
    EXPECT_EQ(trim_white_space("\u3000 a b\u2029"), "a b");
    EXPECT_EQ(trim_white_space_end("  a \u00a0"), "  a");
    EXPECT_EQ(trim_white_space(" \t"), "");
    EXPECT_EQ(trim_white_space_end(" \t"), "");
    EXPECT_EQ(trim_white_space("\xff "), "\xff");
    EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not white space
}

}  // namespace
}  // namespace daw::core
