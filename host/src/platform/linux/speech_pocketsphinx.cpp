/*
 * Runs dictation for one recognition. compile loads the decoder, and start opens a mono 16-bit
 * record stream and launches a capture thread. That thread reads fixed blocks, feeds the decoder
 * and passes its events to handlers copied under the mutex. stop and cancel only set atomic flags
 * that the thread checks between blocks. close cancels, clears the handlers, joins the thread,
 * then frees the stream and decoder. The recognizer offers "en-US" only while the model files are
 * present.
 */
#include "platform/linux/speech_pocketsphinx.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdlib>
#include <stdexcept>

namespace tovira::platform::linux_desktop {

namespace {

// Failure codes of this recogniser, in the system-code space the host maps
// (anything it does not know becomes "unknown").
constexpr uint32_t kFailure = 0x80004005u;  // unspecified failure

class PocketsphinxRecognition : public SpeechRecognition {
 public:
  explicit PocketsphinxRecognition(SpeechModel model) : model_(std::move(model)) {}
  ~PocketsphinxRecognition() override { close(); }

  SpeechStatus compile() override {
    try {
      decoder_ = std::make_unique<SpeechDecoder>(model_);
    } catch (const std::exception&) {
      // A failed decoder is reported by cause: if the model files are present, loading failed; if
      // they are missing, the language cannot be offered.
      return speech_model_present(model_) ? SpeechStatus::GrammarCompilationFailure
                                          : SpeechStatus::TopicLanguageNotSupported;
    }
    return SpeechStatus::Success;
  }

  void start(SpeechHandlers handlers) override {
    if (!decoder_) throw SpeechFailure(kFailure);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSpeechSampleRate;
    spec.channels = 1;
    // Small fragments, so a stop is heard within one block.
    pa_buffer_attr attr{};
    // (uint32_t)-1 leaves the maximum buffer length to the server.
    attr.maxlength = uint32_t(-1);
    // One fragment is one block: 1600 samples of 2 bytes, 3200 bytes.
    attr.fragsize = kBlockSamples * sizeof(int16_t);
    int error = 0;
    pa_simple* source = pa_simple_new(nullptr, "Tovira", PA_STREAM_RECORD, nullptr, "Spracheingabe", &spec,
                                      nullptr, &attr, &error);
    if (!source) throw SpeechFailure(kFailure, SpeechStatus::MicrophoneUnavailable, pa_strerror(error));
    {
      std::lock_guard<std::mutex> g(mutex_);
      source_ = source;
      handlers_ = std::move(handlers);
    }
    // The thread starts only after source_ and handlers_ are set, and it reads source_ and
    // decoder_ without taking the lock.
    capture_ = std::thread([this] { capture(); });
  }

  void stop() override { stop_.store(true); }
  void cancel() override { cancel_.store(true); }

  void close() override {
    // Handlers are cleared before the join, so anything the thread reports while winding down
    // finds no handler. The source and decoder are freed only after the thread has ended.
    cancel_.store(true);
    {
      std::lock_guard<std::mutex> g(mutex_);
      handlers_ = {};
    }
    if (capture_.joinable()) capture_.join();
    if (source_) {
      pa_simple_free(source_);
      source_ = nullptr;
    }
    decoder_.reset();
  }

 private:
  static constexpr size_t kBlockSamples = kSpeechSampleRate / 10;

  // Returns a copy, so each handler runs without the mutex held.
  SpeechHandlers handlers() {
    std::lock_guard<std::mutex> g(mutex_);
    return handlers_;
  }

  void capture() {
    SpeechDecoder::Events events;
    events.hypothesis = [this](const std::string& text) {
      if (auto h = handlers(); h.hypothesis) h.hypothesis(text);
    };
    events.phrase = [this](const std::string& text) {
      if (auto h = handlers(); h.result) h.result(SpeechStatus::Success, false, text);
    };
    std::vector<int16_t> block(kBlockSamples);
    std::optional<SpeechStatus> end;
    for (;;) {
      // The flags are read only between blocks, so a stop or cancel takes effect within about one
      // 100 ms block. Cancel is checked first and wins when both are set; it skips finish, so the
      // phrase in progress is not reported.
      if (cancel_.load()) {
        end = SpeechStatus::UserCanceled;
        break;
      }
      if (stop_.load()) {
        decoder_->finish(events);
        end = SpeechStatus::Success;
        break;
      }
      int error = 0;
      if (pa_simple_read(source_, block.data(), block.size() * sizeof(int16_t), &error) < 0) {
        end = SpeechStatus::MicrophoneUnavailable;
        break;
      }
      decoder_->feed(block, events);
    }
    // Every loop exit sets end, so completed gets one status per capture.
    if (auto h = handlers(); h.completed) h.completed(end);
  }

  SpeechModel model_;
  std::unique_ptr<SpeechDecoder> decoder_;
  pa_simple* source_ = nullptr;
  std::mutex mutex_;
  SpeechHandlers handlers_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cancel_{false};
  std::thread capture_;
};

}  // namespace

std::vector<std::string> PocketsphinxRecognizer::supported_languages() {
  if (!available()) return {};
  return {"en-US"};
}

std::optional<std::string> PocketsphinxRecognizer::system_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale = value;
    // Strips the codeset and modifier, then turns underscores into hyphens: "de_AT.UTF-8" gives
    // "de-AT", while "C.UTF-8" gives "C" and so nothing. The first non-empty variable decides.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX" || locale.empty()) return std::nullopt;
    for (char& c : locale) {
      if (c == '_') c = '-';
    }
    return locale;
  }
  return std::nullopt;
}

std::unique_ptr<SpeechRecognition> PocketsphinxRecognizer::create(const std::string&) {
  return std::make_unique<PocketsphinxRecognition>(model_);
}

}  // namespace tovira::platform::linux_desktop
