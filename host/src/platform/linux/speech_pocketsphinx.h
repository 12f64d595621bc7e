// The linux speech recogniser: pocketsphinx's US English model, fed from
// the default PulseAudio source (the microphone) through libpulse-simple.
//
// Only "en-US" is on offer (Debian ships no other model), so dictation in
// German is recognised as English. Each recognition has one capture thread:
// it reads 100 ms blocks, feeds the decoder and calls the handlers; a stop
// ends the phrase in progress and completes with Success, a cancel ends the
// capture and completes with UserCanceled.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/speech_decoder.h"
#include "platform/platform.h"

namespace tovira::platform::linux_desktop {

class PocketsphinxRecognizer : public SpeechRecognizer {
 public:
  PocketsphinxRecognizer() : model_(default_speech_model()) {}
  bool available() override { return speech_model_present(model_); }
  std::vector<std::string> supported_languages() override;
  // The locale's language (LC_ALL, LC_MESSAGES, LANG) as a tag; nothing for
  // the C locale.
  std::optional<std::string> system_language() override;
  std::unique_ptr<SpeechRecognition> create(const std::string& tag) override;

 private:
  SpeechModel model_;
};

}  // namespace tovira::platform::linux_desktop
