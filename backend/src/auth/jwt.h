#pragma once
// HS256 JSON Web Tokens: signing and strict verification (algorithm, signature
// and expiry are all checked).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tovira::backend::jwt {

// Signs `claims` with `secret`.
std::string sign(const nlohmann::json& claims, std::string_view secret);

// The claims of `token` when its header says HS256, its signature matches and
// its `exp` (seconds) lies after `now_s`; otherwise nullopt.
std::optional<nlohmann::json> verify(std::string_view token, std::string_view secret, int64_t now_s);

}  // namespace tovira::backend::jwt
