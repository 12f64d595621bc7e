// Dictation: the speech_* commands, the session state and the recogniser's
// handlers, which turn running hypotheses and final phrases into
// "speech:partial" and one "speech:end" for the panel.
//
// One session at a time. The UI numbers its sessions, but its numbers
// restart at 1 when the page reloads, so the host also gives every start an
// internal number of its own (`run`, never reused in a process): the stop
// timer, the end delivery and a start that returns late all act only on the
// run they belong to. The UI's number is only matched for the UI's own
// commands (stop, cancel) and sent back in the events.
//
// Threads: the commands run on the loop thread; the blocking recogniser
// start and every disposal run on threads of their own (`Platform::spawn`),
// never inside a recogniser handler; handlers run on the recogniser's
// threads and hand their events to the loop. The SpeechState lock is never
// held while a recogniser starts or is disposed, and never together with a
// transcript lock. Recognised text is never logged and never put into an
// error text: failures carry only the error code.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/host.h"
#include "app/locked.h"
#include "platform/platform.h"

namespace tovira::speech {

// The longest a session records: it is stopped this long after it started
// listening (on the platform's clock).
inline constexpr int64_t kSessionLimitMs = 60'000;

// What the handlers of one recognition share with the host.
struct TranscriptState {
  std::mutex mutex;
  bool closed = false;  // disposed or cancelled: handlers do nothing
  bool ended = false;   // the completion produced the final result
  std::string text;     // the final phrases so far, joined
};

// Everything needed to stop and dispose one running recogniser.
struct RecognitionHandle {
  std::unique_ptr<platform::SpeechRecognition> recognition;
  std::shared_ptr<TranscriptState> transcript;
};

struct SpeechData {
  bool active = false;    // a session is starting or running
  uint32_t session = 0;   // the UI's number of the current session
  uint64_t run = 0;       // the host's number of the current session
  uint64_t last_run = 0;  // the last number handed out
  std::shared_ptr<RecognitionHandle> handle;  // present once listening
  std::optional<platform::TimerId> stop_timer;  // the session limit
};

struct SpeechState {
  Locked<SpeechData> data;
};

// speech_start, speech_stop, speech_cancel and speech_available (whether
// this host can take dictation at all; the UI offers it only then).
void register_speech_commands(CommandTable& table);

// Setup step: the idle SpeechState.
void setup_speech_state(HostContext& ctx);

}  // namespace tovira::speech
