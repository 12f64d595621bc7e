// Removing personal data from report texts.
//
// `scrub_text` runs four passes in order: quoted text becomes "[text]";
// word by word, e-mail addresses become "[email]", tokens and identifiers
// "[token]" and query values "=[x]"; user names after "\Users\", "/Users/"
// and "/home/" become "[user]"; and a text longer than 300 characters is cut
// to 300 followed by "…". Characters are Unicode code points: the cut never
// splits a UTF-8 sequence (bytes that are not valid UTF-8 count one each).
#pragma once

#include <string>
#include <string_view>

namespace tovira::diagnostics {

inline constexpr size_t kMaxScrubbedChars = 300;

std::string scrub_text(std::string_view text);

// The single passes, for tests.
std::string scrub_quotes(std::string_view text);
std::string scrub_words(std::string_view text);
std::string scrub_user_names(std::string_view text);
std::string cut_to_length(std::string_view text, size_t max_chars);

}  // namespace tovira::diagnostics
