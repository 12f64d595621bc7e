/*
 * Signs claims as HS256 tokens and checks them strictly. sign joins the base64url header, the
 * base64url claims and a base64url HMAC-SHA256 over those first two parts. verify splits a token
 * into exactly three parts and decodes each. It checks the header algorithm, then compares the MAC
 * in constant time, and only after that parses the claims and requires a numeric exp later than
 * now.
 */
#include "auth/jwt.h"

#include "util/crypto.h"

namespace tovira::backend::jwt {

using nlohmann::json;

std::string sign(const json& claims, std::string_view secret) {
  static const std::string header = crypto::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = header + "." + crypto::base64url_encode(claims.dump());
  return body + "." + crypto::base64url_encode(crypto::hmac_sha256(secret, body));
}

std::optional<json> verify(std::string_view token, std::string_view secret, int64_t now_s) {
  if (token.size() > 8192) return std::nullopt;
  size_t a = token.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = token.find('.', a + 1);
  // A fourth dot makes the token invalid, so only three segments pass; for "h.p.s", a is 1 and b
  // is 3.
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) return std::nullopt;
  auto header = crypto::base64url_decode(token.substr(0, a));
  auto payload = crypto::base64url_decode(token.substr(a + 1, b - a - 1));
  auto sig = crypto::base64url_decode(token.substr(b + 1));
  if (!header || !payload || !sig) return std::nullopt;
  json h = json::parse(*header, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return std::nullopt;
  // The MAC covers the header and payload text exactly as received (everything before the second
  // dot), not a re-encoding of the decoded parts.
  std::string expected = crypto::hmac_sha256(secret, token.substr(0, b));
  if (!crypto::equal_constant_time(expected, *sig)) return std::nullopt;
  json claims = json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return std::nullopt;
  auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) return std::nullopt;
  // A token whose exp equals now_s is already refused.
  if (exp->get<double>() <= static_cast<double>(now_s)) return std::nullopt;
  return claims;
}

}  // namespace tovira::backend::jwt
