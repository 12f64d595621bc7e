// Release versions and the trusted-comment version field.
#include <gtest/gtest.h>

#include "updater/updater.h"
#include "updater/version.h"

namespace tovira::updater {
namespace {

// compare answers negative for the older and positive for the newer, checked both ways. Numbers
// compare as numbers (0.1.9 before 0.1.15), and a release comes after its pre-releases. Numeric
// identifiers sort before text ones, and text compares by character code, so "Beta" comes before
// "beta".
TEST(UpdaterVersion, OrdersByPrecedence) {
  struct Case {
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {"0.1.15", "0.1.16"},
      {"0.1.15", "0.2.0"},
      {"0.9.9", "1.0.0"},
      {"0.1.9", "0.1.15"},            // numbers, not text
      {"1.4.0-beta.2", "1.4.0"},      // a release beats its pre-releases
      {"1.4.0-beta.9", "1.4.0-beta.10"},
      {"1.4.0-2", "1.4.0-beta"},      // numeric identifiers come first
      {"1.4.0-alpha", "1.4.0-beta"},
      {"1.4.0-beta", "1.4.0-beta.1"},  // more parts, all equal so far
      {"1.4.0-Beta", "1.4.0-beta"},    // character codes
      {"v1.2.3", "1.2.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.older) + " < " + c.newer);
    auto a = parse_version(c.older);
    auto b = parse_version(c.newer);
    ASSERT_TRUE(a && b);
    EXPECT_LT(a->compare(*b), 0);
    EXPECT_GT(b->compare(*a), 0);
  }
}

// Anything after "+" and one leading "v" do not count: "1.2.3+7" equals "1.2.3+8".
TEST(UpdaterVersion, EqualIgnoresTheBuildPartAndALeadingV) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.2.3", "1.2.3"}, {"1.2.3+7", "1.2.3+8"}, {"v1.2.3", "1.2.3"}, {"1.2.3-rc.1+x", "1.2.3-rc.1"}};
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_EQ(parse_version(a)->compare(*parse_version(b)), 0);
  }
}

TEST(UpdaterVersion, UnreadableVersionsAreRefused) {
  // Refused: fewer or more than three numbers, leading zeros in a number or in a numeric
  // pre-release identifier, empty pre-release or build parts, non-digits in a number, a sign in
  // front, trailing whitespace and a doubled "v".
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01",
                           "1.2.3+", "latest", "-1.2.3", "1.2.3 ", "vv1.2.3"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_version(text));
  }
}

// The version must be a field of its own, separated by a tab or a space, and it may stand first.
// "version:" inside another field's value does not count, and an empty comment yields nothing.
TEST(UpdaterVersion, SignedVersionIsTheTrustedCommentField) {
  EXPECT_EQ(signed_version("timestamp:1\tfile:x.tar.gz\tversion:0.2.0"), "0.2.0");
  EXPECT_EQ(signed_version("version:1.0.0 file:y"), "1.0.0");
  EXPECT_FALSE(signed_version("timestamp:1 file:version:0.2.0"));  // only a field of its own counts
  EXPECT_FALSE(signed_version(""));
}

}  // namespace
}  // namespace tovira::updater
