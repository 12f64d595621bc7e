// Offline dictation with pocketsphinx and its US English model: 16 kHz mono
// 16-bit samples in, running hypotheses and final phrases out. Phrases are
// cut where the decoder's voice-activity detection hears silence.
//
// Not thread-safe: one thread feeds one decoder. The decoder's log is off,
// so recognised text never reaches a log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

typedef struct ps_decoder_s ps_decoder_t;
typedef struct cmd_ln_s cmd_ln_t;

namespace tovira::platform::linux_desktop {

inline constexpr int kSpeechSampleRate = 16000;

struct SpeechModel {
  std::string hmm;   // acoustic model directory
  std::string lm;    // language model (binary)
  std::string dict;  // pronunciation dictionary
};

// Debian's pocketsphinx-en-us model; TOVIRA_SPEECH_MODEL_DIR overrides the
// folder (it must hold en-us/, en-us.lm.bin and cmudict-en-us.dict).
SpeechModel default_speech_model();
// Whether the model's files are all there.
bool speech_model_present(const SpeechModel& model);

class SpeechDecoder {
 public:
  // Loads the model; throws std::runtime_error when it cannot.
  explicit SpeechDecoder(const SpeechModel& model);
  ~SpeechDecoder();
  SpeechDecoder(const SpeechDecoder&) = delete;
  SpeechDecoder& operator=(const SpeechDecoder&) = delete;

  struct Events {
    // The phrase being spoken, as recognised so far (only when it changed).
    std::function<void(const std::string& text)> hypothesis;
    // A phrase ended (silence after speech); never called with empty text.
    std::function<void(const std::string& text)> phrase;
  };

  // Feeds samples; calls the events as phrases form and end.
  void feed(std::span<const int16_t> samples, const Events& events);
  // Ends the phrase in progress, if any (as after silence), and starts over.
  void finish(const Events& events);

 private:
  void end_phrase(const Events& events);
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  bool in_phrase_ = false;
  bool fed_ = false;
  std::string last_hypothesis_;
};

}  // namespace tovira::platform::linux_desktop
