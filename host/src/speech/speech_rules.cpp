/*
 * Pure functions behind dictation. They choose a recogniser tag from the supported list, trim and
 * join UTF-8 phrase texts, and map recogniser statuses and system failure codes to the UI's error
 * codes. choose_language relies on primary and the case-insensitive lookup in listed, so its
 * answer keeps the spelling found in the supported list. trim_text walks the text one code point
 * at a time with decode_at and is_white. The SpeechFailure overload of failure_code defers to
 * compile_failure when a status is present. Nothing here keeps state: each answer depends only on
 * the arguments and the constant name table.
 */
#include "speech/speech_rules.h"

#include <array>

namespace tovira::speech {

using platform::SpeechStatus;

namespace {

// Only the ASCII letters A to Z are lowered; bytes of multi-byte UTF-8 sequences are 0x80 or above
// and pass through unchanged, so such bytes must match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
  // The lengths must be equal before both views can be indexed by the same position.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The listed form of `tag` in `supported`, if listed.
std::optional<std::string> listed(const std::vector<std::string>& supported, std::string_view tag) {
  for (const auto& s : supported) {
    // The first match in list order wins, so when two entries differ only in case, the earlier
    // spelling is answered.
    if (same_ascii_case_insensitive(s, tag)) return s;
  }
  return std::nullopt;
}

bool is_white(char32_t c) {
  // A 0xFFFD from an invalid byte is not in this set, so broken bytes count as content and are
  // never trimmed.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i`; answers it and its length (an
// invalid byte counts as one non-white character).
std::pair<char32_t, size_t> decode_at(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // cont(k) also checks the end of the view, so a lead byte whose continuation bytes are cut off
  // by the end falls through to the invalid case.
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto bits = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) return {b, 1};
  // Two-byte form: the bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0 with length 2.
  if ((b & 0xE0) == 0xC0 && cont(1)) return {(char32_t(b & 0x1F) << 6) | bits(1), 2};
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) return {(char32_t(b & 0x0F) << 12) | (bits(1) << 6) | bits(2), 3};
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    return {(char32_t(b & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3), 4};
  }
  // Any other lead byte, a stray continuation byte or a truncated sequence advances by exactly one
  // byte, so the callers' loops always make progress.
  return {0xFFFD, 1};
}

}  // namespace

std::string primary(std::string_view tag) {
  // With no separator this is npos and substr takes the whole tag, so "EN" gives "en", "de_AT"
  // gives "de" and an empty tag gives "".
  const size_t end = tag.find_first_of("-_");
  std::string out(tag.substr(0, end));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::optional<std::string> choose_language(std::string_view requested,
                                           const std::vector<std::string>& supported,
                                           const std::optional<std::string>& system) {
  // Any primary but "en" targets German, including an empty one or another language such as "fr".
  const std::string target = primary(requested) == "en" ? "en" : "de";
  // 1. the system speech language in the target language
  if (system && primary(*system) == target) {
    // For example, requested "en", system "en-GB" and supported {"de-DE", "EN-gb"} answer "EN-gb".
    if (auto tag = listed(supported, *system)) return tag;
  }
  // 2. the target's default tag
  if (auto tag = listed(supported, target == "en" ? "en-US" : "de-DE")) return tag;
  // 3. any tag in the target language
  for (const auto& s : supported) {
    // The first in list order: with {"en-AU", "en-IN"} and no en-US, target "en" answers "en-AU".
    if (primary(s) == target) return s;
  }
  // 4. the system speech language, whatever it is
  if (system) {
    // This is reached only when no tag of the target's primary is listed, so a system tag found
    // here belongs to another language.
    if (auto tag = listed(supported, *system)) return tag;
  }
  // 5. whatever there is
  if (!supported.empty()) return supported.front();
  // Only an empty supported list yields nothing.
  return std::nullopt;
}

std::string trim_text(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto [c, n] = decode_at(text, begin);
    if (!is_white(c)) break;
    begin += n;
  }
  // The trailing pass decodes forward and keeps end just past each non-white code point, so white
  // space inside the text stays. All-white text leaves end equal to begin and answers "".
  size_t end = begin;  // one past the last non-white character
  for (size_t i = begin; i < text.size();) {
    auto [c, n] = decode_at(text, i);
    i += n;
    if (!is_white(c)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string join_texts(std::string_view a, std::string_view b) {
  std::string left = trim_text(a);
  std::string right = trim_text(b);
  // Trimming both sides first leaves exactly one separator: " Hallo " and "Welt\n" give "Hallo
  // Welt"; an empty or all-white side answers the other side, trimmed, on its own.
  if (left.empty()) return right;
  if (right.empty()) return left;
  return left + " " + right;
}

std::optional<std::string> compile_failure(SpeechStatus status) {
  switch (status) {
    case SpeechStatus::Success:
    case SpeechStatus::UserCanceled:
    case SpeechStatus::TimeoutExceeded:
    case SpeechStatus::PauseLimitExceeded:
      return std::nullopt;
    case SpeechStatus::TopicLanguageNotSupported:
    case SpeechStatus::GrammarLanguageMismatch:
      return kLanguage;
    case SpeechStatus::AudioQualityFailure:
      return kNoSpeech;
    case SpeechStatus::NetworkFailure:
      return kNetwork;
    case SpeechStatus::MicrophoneUnavailable:
      return kNoMicrophone;
    // GrammarCompilationFailure, Unknown and any value not listed above land here.
    default:
      return kUnknown;
  }
}

std::string failure_code(uint32_t system_code) {
  switch (system_code) {
    case 0x80045509u: return kPrivacy;     // speech privacy policy not accepted
    case 0x80070005u: return kMicrophone;  // access denied
    case 0x8004503Au: return kLanguage;    // language not supported
    case 0x80072EE7u:                      // name not resolved
    case 0x80072EFDu:                      // cannot connect
    case 0x80072EE2u:                      // timeout
      return kNetwork;
    // Any system code not listed above, zero included, becomes unknown.
    default: return kUnknown;
  }
}

std::string failure_code(const platform::SpeechFailure& failure) {
  if (failure.status) {
    // A failure told as a status ends the start as that status would.
    if (auto code = compile_failure(*failure.status)) return *code;
    // A status for which compile_failure answers nothing, such as Success, still gives unknown
    // here, because a failure was reported.
    return kUnknown;
  }
  return failure_code(failure.code);
}

SpeechEnd completion_result(std::optional<SpeechStatus> status, std::string_view text) {
  // A completion without a status gives empty text and unknown, even when phrases were gathered.
  if (!status) return {"", kUnknown};
  switch (*status) {
    case SpeechStatus::Success:
    case SpeechStatus::UserCanceled:
    case SpeechStatus::TimeoutExceeded:
    case SpeechStatus::PauseLimitExceeded: {
      std::string trimmed = trim_text(text);
      // These endings keep what was recognised, but an empty trimmed text becomes no_speech, so a
      // silent session never ends without an error.
      if (trimmed.empty()) return {"", kNoSpeech};
      return {trimmed, std::nullopt};
    }
    case SpeechStatus::AudioQualityFailure: return {"", kNoSpeech};
    case SpeechStatus::TopicLanguageNotSupported:
    case SpeechStatus::GrammarLanguageMismatch: return {"", kLanguage};
    case SpeechStatus::NetworkFailure: return {"", kNetwork};
    case SpeechStatus::MicrophoneUnavailable: return {"", kNoMicrophone};
    default: return {"", kUnknown};
  }
}

namespace {
// status_name and status_from_name both scan this table linearly; a status missing from it is
// named "Unknown".
constexpr std::array<std::pair<SpeechStatus, std::string_view>, 11> kNames{{
    {SpeechStatus::Success, "Success"},
    {SpeechStatus::TopicLanguageNotSupported, "TopicLanguageNotSupported"},
    {SpeechStatus::GrammarLanguageMismatch, "GrammarLanguageMismatch"},
    {SpeechStatus::GrammarCompilationFailure, "GrammarCompilationFailure"},
    {SpeechStatus::AudioQualityFailure, "AudioQualityFailure"},
    {SpeechStatus::UserCanceled, "UserCanceled"},
    {SpeechStatus::Unknown, "Unknown"},
    {SpeechStatus::TimeoutExceeded, "TimeoutExceeded"},
    {SpeechStatus::PauseLimitExceeded, "PauseLimitExceeded"},
    {SpeechStatus::NetworkFailure, "NetworkFailure"},
    {SpeechStatus::MicrophoneUnavailable, "MicrophoneUnavailable"},
}};
}  // namespace

std::string_view status_name(SpeechStatus status) {
  for (const auto& [s, name] : kNames) {
    if (s == status) return name;
  }
  // This is the same text as the Unknown entry, so status_from_name on this fallback answers
  // SpeechStatus::Unknown.
  return "Unknown";
}

std::optional<SpeechStatus> status_from_name(std::string_view name) {
  for (const auto& [s, n] : kNames) {
    // Matching is exact and case-sensitive, unlike the tag lookups above: "success" answers
    // nothing.
    if (n == name) return s;
  }
  return std::nullopt;
}

}  // namespace tovira::speech
