#include "platform/linux/speech_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace tovira::platform::linux_desktop {

namespace {

// The library's logging is process-wide; switch it off once, before the
// first configuration is read (reading it logs every setting).
void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

}  // namespace

SpeechModel default_speech_model() {
  std::string dir = "/usr/share/pocketsphinx/model/en-us";
  if (const char* d = std::getenv("TOVIRA_SPEECH_MODEL_DIR"); d && *d) dir = d;
  return SpeechModel{dir + "/en-us", dir + "/en-us.lm.bin", dir + "/cmudict-en-us.dict"};
}

bool speech_model_present(const SpeechModel& model) {
  std::error_code ec;
  return std::filesystem::is_directory(model.hmm, ec) && std::filesystem::is_regular_file(model.lm, ec) &&
         std::filesystem::is_regular_file(model.dict, ec);
}

SpeechDecoder::SpeechDecoder(const SpeechModel& model) {
  silence_library_log();
  if (!speech_model_present(model)) throw std::runtime_error("speech model missing");
  // Noise removal is off: it learns the noise from the first frames, and a
  // source that starts with digital silence (an idle or muted input, a
  // virtual device) teaches it nothing, after which it removes the speech
  // (measured: "three three three" after 1.5 s of silence came back as
  // "what"; word for word with noise removal off).
  config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-lm", model.lm.c_str(),
                        "-dict", model.dict.c_str(), "-logfn", "/dev/null", "-samprate", "16000",
                        "-remove_noise", "no", nullptr);
  if (!config_) throw std::runtime_error("speech decoder configuration refused");
  decoder_ = ps_init(config_);
  if (!decoder_) {
    cmd_ln_free_r(config_);
    throw std::runtime_error("speech decoder did not start");
  }
  ps_start_utt(decoder_);
}

SpeechDecoder::~SpeechDecoder() {
  if (decoder_) {
    ps_end_utt(decoder_);
    ps_free(decoder_);
  }
  if (config_) cmd_ln_free_r(config_);
}

void SpeechDecoder::feed(std::span<const int16_t> samples, const Events& events) {
  if (samples.empty()) return;
  ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
  fed_ = true;
  const bool in_speech = ps_get_in_speech(decoder_) != 0;
  if (in_speech) {
    in_phrase_ = true;
    const char* hyp = ps_get_hyp(decoder_, nullptr);
    std::string text = hyp ? hyp : "";
    if (!text.empty() && text != last_hypothesis_) {
      last_hypothesis_ = text;
      if (events.hypothesis) events.hypothesis(text);
    }
  } else if (in_phrase_) {
    end_phrase(events);
  }
}

void SpeechDecoder::finish(const Events& events) {
  if (in_phrase_ || fed_) end_phrase(events);
}

void SpeechDecoder::end_phrase(const Events& events) {
  ps_end_utt(decoder_);
  const char* hyp = in_phrase_ ? ps_get_hyp(decoder_, nullptr) : nullptr;
  std::string text = hyp ? hyp : "";
  in_phrase_ = false;
  fed_ = false;
  last_hypothesis_.clear();
  ps_start_utt(decoder_);
  if (!text.empty() && events.phrase) events.phrase(text);
}

}  // namespace tovira::platform::linux_desktop
