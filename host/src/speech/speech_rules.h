// The pure rules of dictation: which recogniser language serves a UI
// language, how phrase texts are joined, and how the recogniser's statuses
// and failure codes become the error codes the UI explains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tovira::speech {

// The error codes sent in "speech:end" and as the failure of speech_start.
inline constexpr const char* kPrivacy = "privacy";
inline constexpr const char* kMicrophone = "microphone";
inline constexpr const char* kNoMicrophone = "no_microphone";
inline constexpr const char* kLanguage = "language";
inline constexpr const char* kNetwork = "network";
inline constexpr const char* kNoSpeech = "no_speech";
inline constexpr const char* kUnknown = "unknown";

// The primary of a tag: its text up to the first "-" or "_", lower case.
std::string primary(std::string_view tag);

// The recogniser tag for the UI language `requested` ("de", "en", "en-GB",
// ...) among `supported`, preferring the system speech language; nothing
// when the list is empty. Dictation targets English when the requested
// primary is "en" and German otherwise; the first rule that yields wins:
// the system language of the target's primary, the default tag of the
// target ("en-US" / "de-DE"), any tag of the target's primary, the system
// language whatever it is, the first tag. Tags compare without regard to
// ASCII case; the answer is spelt as in `supported`.
std::optional<std::string> choose_language(std::string_view requested,
                                           const std::vector<std::string>& supported,
                                           const std::optional<std::string>& system);

// Joins two phrase texts: both trimmed of Unicode white space, one space
// between them when both are non-empty.
std::string join_texts(std::string_view a, std::string_view b);

// Trims Unicode white space from both ends of UTF-8 text.
std::string trim_text(std::string_view text);

// The failure of a start whose constraint compiled with `status`; nothing
// when the start goes on.
std::optional<std::string> compile_failure(platform::SpeechStatus status);

// The error code for a failed recogniser call.
std::string failure_code(const platform::SpeechFailure& failure);
std::string failure_code(uint32_t system_code);

// The end of a session: the final text and its error code (nothing when the
// text stands). `status` is the completion's, nothing when it had none.
struct SpeechEnd {
  std::string text;
  std::optional<std::string> error;
};
SpeechEnd completion_result(std::optional<platform::SpeechStatus> status, std::string_view text);

// Names of the statuses, as the harness spells them ("Success", ...).
std::string_view status_name(platform::SpeechStatus status);
std::optional<platform::SpeechStatus> status_from_name(std::string_view name);

}  // namespace tovira::speech
