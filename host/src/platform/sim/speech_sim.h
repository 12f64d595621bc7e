// The simulated speech recogniser: a script the harness writes (the
// languages on offer, failures at each step, the compile status, starts that
// hang until released) and recognitions that speak only when told to
// (hypotheses, final phrases, completions with any status).
//
// Handlers run on the calling thread of the harness verb (the loop thread),
// like a recogniser thread would call them. A stop completes the session on
// a thread of its own with the scripted stop status, as a real recogniser
// answers a stop asynchronously. Verbs: docs/host-harness.md.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"
#include "platform/platform.h"

namespace tovira::platform::sim {

class SimPlatform;

class SimSpeech : public SpeechRecognizer {
 public:
  explicit SimSpeech(SimPlatform& platform) : platform_(platform) {}

  bool available() override;
  std::vector<std::string> supported_languages() override;
  std::optional<std::string> system_language() override;
  std::unique_ptr<SpeechRecognition> create(const std::string& tag) override;

  // A harness verb starting with "speech_"; answers its value or throws
  // std::runtime_error.
  Json control(const std::string& verb, const Json& args);
  // Lets every held start go on (the platform is going away).
  void release_all();

  // One recognition as the script sees it.
  struct Record {
    size_t index = 0;
    std::string language;
    SpeechStatus compile_status = SpeechStatus::Success;
    std::optional<uint32_t> compile_failure;
    std::optional<uint32_t> start_failure;
    std::optional<SpeechStatus> stop_status;
    bool hold = false;
    bool released = false;
    bool parked = false;  // its start waits for the release
    bool listening = false;
    bool stopped = false;
    bool cancelled = false;
    bool closed = false;
    SpeechHandlers handlers;
  };

 private:
  friend class SimRecognition;
  struct Script {
    bool available = true;
    std::vector<std::string> supported{"en-US", "de-DE"};
    std::optional<std::string> system{"de-DE"};
    std::optional<uint32_t> list_failure;
    std::optional<uint32_t> create_failure;
    std::optional<uint32_t> compile_failure;
    SpeechStatus compile_status = SpeechStatus::Success;
    std::optional<uint32_t> start_failure;
    bool hold = false;
    std::optional<SpeechStatus> stop_status = SpeechStatus::Success;
  };
  std::shared_ptr<Record> target(const Json& args);
  void release(const std::shared_ptr<Record>& record);
  void complete_later(const std::shared_ptr<Record>& record, std::optional<SpeechStatus> status);

  SimPlatform& platform_;
  std::mutex mutex_;
  std::condition_variable released_;
  Script script_;
  std::vector<std::shared_ptr<Record>> records_;
};

}  // namespace tovira::platform::sim
