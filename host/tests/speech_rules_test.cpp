// The pure dictation rules: language choice, joining, status and failure
// mapping.
#include <gtest/gtest.h>

#include "speech/speech_rules.h"

namespace tovira::speech {
namespace {

using platform::SpeechStatus;

// One language-choice case: the requested tag, the tags offered, the system language if any, and
// the tag expected, or none when nothing is offered.
struct LanguageCase {
  const char* name;
  std::string requested;
  std::vector<std::string> supported;
  std::optional<std::string> system;
  std::optional<std::string> chosen;
};

// The cases show matching on the primary subtag, without regard to case, while the result keeps
// the list's spelling. For example, "en_US" with de-DE and en-GB offered is read as "en" and picks
// en-GB. "english" has no primary "en", so it targets German like "fr" and the empty string. When
// the target language is not offered, the system language comes next, and then the first tag.
TEST(SpeechRules, LanguageChoice) {
  const std::vector<LanguageCase> cases = {
      {"British English asked, system en-GB not offered: the English default", "en-GB",
       {"en-US", "de-DE"}, "en-GB", "en-US"},
      {"offered Australian system language wins for English", "en-GB", {"en-US", "de-DE", "en-AU"}, "en-AU",
       "en-AU"},
      {"French targets German", "fr", {"en-US", "de-DE"}, "en-US", "de-DE"},
      {"empty language targets German", "", {"en-US", "de-DE"}, std::nullopt, "de-DE"},
      {"upper-case entry matches the default, keeps its spelling", "en", {"de-DE", "EN-US"}, std::nullopt,
       "EN-US"},
      {"empty list: none", "de", {}, "de-DE", std::nullopt},
      {"German system language in the list", "de", {"de-DE", "de-AT"}, "de-at", "de-AT"},
      {"system language of another language is passed over for the default", "de", {"en-US", "de-DE"},
       "en-US", "de-DE"},
      {"any tag of the target", "de", {"en-US", "de-CH"}, std::nullopt, "de-CH"},
      {"underscore separates the primary", "en_US", {"de-DE", "en-GB"}, std::nullopt, "en-GB"},
      {"no German: the system language", "de", {"en-GB", "en-US"}, "en-GB", "en-GB"},
      {"no German, no system language: the first tag", "de", {"fr-FR", "en-US"}, std::nullopt, "fr-FR"},
      {"only US English offered (linux): German dictation uses it", "de", {"en-US"}, "de-DE", "en-US"},
      {"\"english\" is not \"en\"", "english", {"en-US", "de-DE"}, std::nullopt, "de-DE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_language(c.requested, c.supported, c.system), c.chosen) << c.name;
  }
}

TEST(SpeechRules, JoiningTexts) {
  struct Case {
    std::string a, b, joined;
  };
  const std::vector<Case> cases = {
      {"a", "b", "a b"},
      {"  a ", "\tb\n", "a b"},
      {"", "b", "b"},
      {"a", "   ", "a"},
      {"", "", ""},
      // Unicode white space: no-break space, ideographic space, line separator
      {"\u00a0a\u3000", "\u2028b c\u00a0", "a b c"},
      {"Grüße", "Straße", "Grüße Straße"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_texts(c.a, c.b), c.joined) << c.a << "|" << c.b;
}

// compile_failure gives no code for Success and for the three statuses that end a session
// normally. Every other status maps to the error text the start answers with.
TEST(SpeechRules, CompileStatusDecidesWhetherTheStartGoesOn) {
  const std::vector<std::pair<SpeechStatus, std::optional<std::string>>> cases = {
      {SpeechStatus::Success, std::nullopt},
      {SpeechStatus::UserCanceled, std::nullopt},
      {SpeechStatus::TimeoutExceeded, std::nullopt},
      {SpeechStatus::PauseLimitExceeded, std::nullopt},
      {SpeechStatus::TopicLanguageNotSupported, "language"},
      {SpeechStatus::GrammarLanguageMismatch, "language"},
      {SpeechStatus::AudioQualityFailure, "no_speech"},
      {SpeechStatus::NetworkFailure, "network"},
      {SpeechStatus::MicrophoneUnavailable, "no_microphone"},
      {SpeechStatus::GrammarCompilationFailure, "unknown"},
      {SpeechStatus::Unknown, "unknown"},
  };
  for (const auto& [status, code] : cases) EXPECT_EQ(compile_failure(status), code) << status_name(status);
}

// Numeric codes map to error texts, and unlisted codes, including 0, give "unknown".
TEST(SpeechRules, FailureCodes) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0x80045509u, "privacy"}, {0x80070005u, "microphone"}, {0x8004503Au, "language"},
      {0x80072EE7u, "network"}, {0x80072EFDu, "network"},    {0x80072EE2u, "network"},
      {0x80004005u, "unknown"}, {0u, "unknown"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(failure_code(code), text) << std::hex << code;
  // A failure told as a status maps like that status.
  EXPECT_EQ(failure_code(platform::SpeechFailure(0x80004005u, SpeechStatus::MicrophoneUnavailable)),
            "no_microphone");
  EXPECT_EQ(failure_code(platform::SpeechFailure(0x80045509u)), "privacy");
}

// completion_result trims the text for Success and the three normal-end statuses, and reports
// no_speech when nothing is left. Any failure status, or no status at all, drops the text and
// gives its error. For example, AudioQualityFailure with "a" gives "" and no_speech.
TEST(SpeechRules, CompletionResult) {
  struct Case {
    std::optional<SpeechStatus> status;
    std::string text;
    std::string result;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {SpeechStatus::Success, " a b ", "a b", std::nullopt},
      {SpeechStatus::UserCanceled, "a", "a", std::nullopt},
      {SpeechStatus::TimeoutExceeded, "a", "a", std::nullopt},
      {SpeechStatus::PauseLimitExceeded, "a", "a", std::nullopt},
      {SpeechStatus::Success, "  ", "", "no_speech"},
      {SpeechStatus::AudioQualityFailure, "a", "", "no_speech"},
      {SpeechStatus::TopicLanguageNotSupported, "a", "", "language"},
      {SpeechStatus::GrammarLanguageMismatch, "a", "", "language"},
      {SpeechStatus::NetworkFailure, "a", "", "network"},
      {SpeechStatus::MicrophoneUnavailable, "a", "", "no_microphone"},
      {SpeechStatus::Unknown, "a", "", "unknown"},
      {std::nullopt, "a", "", "unknown"},
  };
  for (const auto& c : cases) {
    SpeechEnd end = completion_result(c.status, c.text);
    EXPECT_EQ(end.text, c.result) << (c.status ? status_name(*c.status) : "none");
    EXPECT_EQ(end.error, c.error) << (c.status ? status_name(*c.status) : "none");
  }
}

}  // namespace
}  // namespace tovira::speech
