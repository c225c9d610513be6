/*
 * Checks that built-in resources are found by name and that an unknown or empty name gives an
 * empty view.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Resources, BuiltInFilesByName) {
    std::string_view jquery = resource("jquery.min.js");
    EXPECT_TRUE(jquery.starts_with("/*! jQuery")) << jquery.substr(0, 40);
    EXPECT_GT(jquery.size(), 10000u);
    EXPECT_TRUE(resource("no such file").empty());
    EXPECT_TRUE(resource("").empty());
}

} // namespace
} // namespace kiv
