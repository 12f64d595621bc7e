// Token signing, one-time codes and the text helpers they rest on.
#include <gtest/gtest.h>

#include "auth/jwt.h"
#include "auth/totp.h"
#include "util/crypto.h"
#include "util/text.h"

using namespace tovira::backend;

TEST(Crypto, EncodingsRoundTrip) {
  // The lengths 0 to 3 cover each remainder of a three-byte group for base64url; the explicit
  // length on the literal keeps all three bytes past the embedded zero, and 33 random bytes add a
  // longer input.
  for (std::string s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                        std::string("\xff\x00\xfe", 3), crypto::random_bytes(33)}) {
    EXPECT_EQ(crypto::base64url_decode(crypto::base64url_encode(s)), s);
    EXPECT_EQ(crypto::base32_decode(crypto::base32_encode(s)), s);
  }
  // Six bytes are 48 bits, ten five-bit symbols with the last one partly filled; the expected text
  // carries no '=' padding.
  EXPECT_EQ(crypto::base32_encode("foobar"), "MZXW6YTBOI");
  // '+' is outside the url-safe alphabet, so decoding yields nullopt instead of a value.
  EXPECT_FALSE(crypto::base64url_decode("ab+c").has_value());
}

TEST(Totp, MatchesRfc6238Vectors) {
  // A 20-byte ASCII secret; each case pairs a time in seconds with the six-digit code expected at
  // that time.
  const std::string secret = "12345678901234567890";
  struct Case {
    int64_t t;
    const char* code;
  } cases[] = {{59, "287082"}, {1111111109, "081804"}, {1234567890, "005924"}, {2000000000, "279037"}};
  for (const auto& c : cases) EXPECT_EQ(totp::code(secret, c.t), c.code) << c.t;
  // With 30 s steps, 59 lies in step 1, 89 in step 2 (accepted) and 149 in step 4 (refused).
  EXPECT_TRUE(totp::check(secret, "287082", 59 + 30));   // one step late is accepted
  EXPECT_FALSE(totp::check(secret, "287082", 59 + 90));  // three steps late is not
  // A five-digit prefix of the right code is still refused.
  EXPECT_FALSE(totp::check(secret, "28708", 59));
}

TEST(Totp, QrCodeIsSvg) {
  std::string svg = totp::qr_svg("otpauth://totp/Tovira:a%40b.c?secret=ABC&issuer=Tovira");
  // rfind with start 0 can only match at position 0, so this is a starts-with check.
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("<path"), std::string::npos);
}

TEST(Jwt, VerifiesSignatureAlgorithmAndExpiry) {
  nlohmann::json claims = {{"sub", "u"}, {"exp", 2000}};
  std::string t = jwt::sign(claims, "secret");
  EXPECT_TRUE(jwt::verify(t, "secret", 1999).has_value());
  // exp 2000 is accepted at 1999 and refused at exactly 2000, so expiry is reached when now equals
  // exp.
  EXPECT_FALSE(jwt::verify(t, "secret", 2000).has_value()) << "expired at exp";
  EXPECT_FALSE(jwt::verify(t, "other", 1000).has_value()) << "wrong key";
  std::string tampered = t;
  // find('.') + 2 is the second character of the payload; flipping its low bit changes the claims
  // while keeping the old signature.
  tampered[tampered.find('.') + 2] ^= 1;
  EXPECT_FALSE(jwt::verify(tampered, "secret", 1000).has_value());
  // An unsigned token claiming alg "none" is never accepted.
  std::string none = crypto::base64url_encode(R"({"alg":"none"})") + "." + crypto::base64url_encode(claims.dump()) + ".";
  EXPECT_FALSE(jwt::verify(none, "secret", 1000).has_value());
  EXPECT_FALSE(jwt::verify("garbage", "secret", 1000).has_value());
}

TEST(Text, IsoTimestamps) {
  EXPECT_EQ(text::iso_utc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(text::parse_iso("1970-01-01T00:00:01.5Z"), 1500);
  EXPECT_EQ(text::parse_iso("1970-01-01T01:00:00+01:00"), 0);
  EXPECT_EQ(text::parse_iso(text::iso_utc(1797000000123)), 1797000000123);
  for (const char* bad : {"", "2026-12-12", "2026-12-12T10:00:00", "2026-13-01T00:00:00Z", "x026-12-12T10:00:00Z"})
    EXPECT_FALSE(text::parse_iso(bad).has_value()) << bad;
}

TEST(Text, IdsAndClockStamps) {
  EXPECT_TRUE(text::is_uuid("0190a0b1-c2d3-7e4f-8a9b-0c1d2e3f4a5b"));
  EXPECT_FALSE(text::is_uuid("0190a0b1-c2d3-7e4f-8a9b-0c1d2e3f4a5"));
  EXPECT_FALSE(text::is_uuid("' OR 1=1 --aaaaaaaaaaaaaaaaaaaaaaaaaa"));
  EXPECT_TRUE(text::is_hlc("1797000000000:0000:abc123"));
  EXPECT_FALSE(text::is_hlc("1797000000000:0000:ABC"));
  EXPECT_FALSE(text::is_hlc("179700000000:0000:abc"));
  EXPECT_FALSE(text::is_hlc("1797000000000:0000:abcdefghijklmnopq"));
}
