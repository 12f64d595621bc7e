/*
 * Checks url_allowed against an allow list that mixes exact https origins, a wildcard subdomain
 * pattern with its bare domain listed next to it, a localhost origin with a port, one mail address
 * and one settings URI. It also checks the built-in config: identity, the two windows in order,
 * the content security policy and the stable update endpoint.
 */
#include <gtest/gtest.h>

#include "app/config.h"

namespace tovira {
namespace {

TEST(UrlPolicy, OpensOnlyAllowedDestinations) {
  const std::vector<std::string> allow{"https://qelt.at", "https://*.zoom.us", "https://zoom.us",
                                       "http://localhost:3000", "mailto:support@qelt.at",
                                       "ms-settings:privacy-speech"};
  struct Case {
    const char* url;
    bool allowed;
  };
  // The scheme and the port must match and the host must be exactly the listed one, compared
  // without regard to case. A longer host that only starts with it, user info in front of another
  // host, or an allowed URL inside a query are refused. The wildcard covers subdomains but not a
  // different name with the same ending. A mail address may carry a query but must match exactly,
  // and the settings URI must match in full. The empty string is refused.
  const Case cases[] = {
      {"https://qelt.at", true},
      {"https://qelt.at/status/abc?x=1", true},
      {"https://QELT.at/path", true},
      {"http://qelt.at/", false},                  // other scheme
      {"https://qelt.at.evil.com/", false},        // suffix trick
      {"https://qelt.at@evil.com/", false},        // user info hides the real host
      {"https://evil.com/?https://qelt.at", false},
      {"https://us02web.zoom.us/j/123", true},
      {"https://zoom.us/j/1", true},
      {"https://evilzoom.us/", false},
      {"http://localhost:3000/dev", true},
      {"http://localhost:3001/", false},
      {"mailto:support@qelt.at", true},
      {"mailto:support@qelt.at?subject=Hilfe", true},
      {"mailto:someone@else.at", false},
      {"ms-settings:privacy-speech", true},
      {"ms-settings:privacy-speechx", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_allowed(allow, c.url), c.allowed) << c.url;
  }
}

// The dock is 56 by 404, visible and accepting file drops; the panel is 420 by 720, hidden and
// without drops. The update endpoint ends in the same stable manifest path that the updater tests
// serve.
TEST(Config, WindowTableAndIdentity) {
  const Config& c = builtin_config();
  EXPECT_EQ(c.identity.version, "0.1.15");
  EXPECT_EQ(c.identity.identifier, "at.qelt.widget");
  ASSERT_EQ(c.windows.size(), 2u);
  EXPECT_EQ(c.windows[0].label, "dock");
  EXPECT_EQ(c.windows[0].width, 56u);
  EXPECT_EQ(c.windows[0].height, 404u);
  EXPECT_TRUE(c.windows[0].visible);
  EXPECT_TRUE(c.windows[0].file_drop);
  EXPECT_EQ(c.windows[1].label, "panel");
  EXPECT_EQ(c.windows[1].width, 420u);
  EXPECT_EQ(c.windows[1].height, 720u);
  EXPECT_FALSE(c.windows[1].visible);
  EXPECT_FALSE(c.windows[1].file_drop);
  EXPECT_NE(c.content_security_policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(c.updater.endpoint.find("/storage/v1/object/public/downloads/desktop/stable/update.json"),
            std::string::npos);
}

}  // namespace
}  // namespace tovira
