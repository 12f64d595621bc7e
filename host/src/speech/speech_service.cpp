/*
 * Runs one dictation session at a time for the panel. speech_start raises the run number under the
 * SpeechState lock, disposes the previous recogniser and hands the blocking start to a spawned
 * thread. There, finish_start installs the handle only while the run is still current and then
 * arms the session-limit timer on the loop. The handlers share a TranscriptState with the handle:
 * they build texts under its mutex and post deliver_partial or deliver_end to the loop, and both
 * check the run again before emitting. speech_stop only asks the recogniser to stop, while
 * speech_cancel and a newer start free the state at once and dispose without any end event.
 */
#include "speech/speech_service.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "speech/speech_rules.h"

namespace tovira::speech {

namespace {

using platform::SpeechStatus;

constexpr const char* kPanel = "panel";

uint32_t session_arg(const CommandCall& call, const char* command) {
  // at() presumes that the table's argument check already required "session". The value arrives as
  // a JSON number read as double, and the range check below refuses negatives and anything above
  // 2^32-1 with the table's own invalid-argument text.
  const Json& v = call.args.at("session");
  const double d = v.get<double>();
  if (d < 0 || d > 4294967295.0) {
    throw CommandError(CommandTable::invalid_argument_text(
        command, "session", "invalid value: " + v.dump() + ", expected a u32"));
  }
  return static_cast<uint32_t>(d);
}

// Stops and closes a recogniser on a thread of its own, so that a handler
// that ends its own session never waits for its own unregistration.
// Failures while disposing are of no interest to anyone.
void dispose(HostContext& ctx, std::shared_ptr<RecognitionHandle> handle, bool cancelling) {
  if (!handle) return;
  // The handle is moved into the spawned thread, which keeps the recogniser and its transcript
  // alive until close returns.
  ctx.platform.spawn([handle = std::move(handle), cancelling] {
    auto close_transcript = [&] {
      std::lock_guard<std::mutex> g(handle->transcript->mutex);
      handle->transcript->closed = true;
    };
    if (cancelling) {
      // The transcript is closed before cancel, so a completion that cancel may raise finds it
      // closed and posts no end.
      close_transcript();
      try {
        handle->recognition->cancel();
      } catch (...) {
      }
    }
    // This repeats the close for the non-cancelling path, where the transcript is still open.
    close_transcript();
    try {
      handle->recognition->close();
    } catch (...) {
    }
  });
}

// A cancel clears active and a newer start raises run, so either one makes an older run stale.
bool is_current(const SpeechData& d, uint64_t run) { return d.active && d.run == run; }

// The session's end, on the loop thread: sent only when the run is still
// the current one.
void deliver_end(HostContext& ctx, uint64_t run, const SpeechEnd& end) {
  auto* state = ctx.states.find<SpeechState>();
  if (!state) return;
  std::shared_ptr<RecognitionHandle> handle;
  std::optional<platform::TimerId> timer;
  uint32_t session = 0;
  try {
    auto d = state->data.lock();
    if (!is_current(*d, run)) return;
    // The handle is taken out of the state, so the state never refers to a recogniser that is
    // being disposed.
    handle = std::exchange(d->handle, nullptr);
    timer = std::exchange(d->stop_timer, std::nullopt);
    d->active = false;
    session = d->session;
  } catch (const PoisonedLock&) {
    return;
  }
  // The timer is cancelled and the recogniser disposed only after the lock is released.
  if (timer) ctx.platform.loop().cancel_timer(*timer);
  dispose(ctx, std::move(handle), /*cancelling=*/false);
  Json payload = Json::object();
  payload["session"] = session;
  payload["text"] = end.text;
  // error is JSON null when the text stands, and otherwise the error code string.
  payload["error"] = end.error ? Json(*end.error) : Json(nullptr);
  ctx.events.emit_to(kPanel, "speech:end", payload);
}

// A running transcript, on the loop thread; dropped when its run ended
// meanwhile (a cancel, or a newer start).
void deliver_partial(HostContext& ctx, uint64_t run, const std::string& text) {
  auto* state = ctx.states.find<SpeechState>();
  if (!state) return;
  uint32_t session = 0;
  try {
    auto d = state->data.lock();
    if (!is_current(*d, run)) return;
    session = d->session;
  } catch (const PoisonedLock&) {
    return;
  }
  Json payload = Json::object();
  payload["session"] = session;
  payload["text"] = text;
  ctx.events.emit_to(kPanel, "speech:partial", payload);
}

platform::SpeechHandlers make_handlers(HostContext& ctx, uint64_t run,
                                       const std::shared_ptr<TranscriptState>& transcript) {
  // The handlers keep a raw pointer, so the HostContext must outlive every recogniser started
  // here.
  HostContext* host = &ctx;
  platform::SpeechHandlers h;
  h.hypothesis = [host, run, transcript](const std::string& hypothesis) {
    std::string text;
    {
      std::lock_guard<std::mutex> g(transcript->mutex);
      if (transcript->closed || transcript->ended) return;
      // A hypothesis is shown after the final phrases so far but is never stored; only the result
      // handler extends transcript->text.
      text = join_texts(transcript->text, hypothesis);
    }
    host->platform.loop().post([host, run, text] { deliver_partial(*host, run, text); });
  };
  h.result = [host, run, transcript](SpeechStatus status, bool rejected, const std::string& phrase) {
    // Phrases that are not Success, or that were rejected, are dropped without any event.
    if (status != SpeechStatus::Success || rejected) return;
    std::string text;
    {
      std::lock_guard<std::mutex> g(transcript->mutex);
      if (transcript->closed || transcript->ended) return;
      // For example, the text "Guten" plus the phrase " Morgen " becomes "Guten Morgen".
      transcript->text = join_texts(transcript->text, phrase);
      text = transcript->text;
    }
    host->platform.loop().post([host, run, text] { deliver_partial(*host, run, text); });
  };
  h.completed = [host, run, transcript](std::optional<SpeechStatus> status) {
    SpeechEnd end;
    {
      std::lock_guard<std::mutex> g(transcript->mutex);
      if (transcript->closed || transcript->ended) return;
      // ended makes the first completion the only one: a second completion or a late phrase after
      // it posts nothing.
      transcript->ended = true;
      end = completion_result(status, transcript->text);
    }
    host->platform.loop().post([host, run, end] { deliver_end(*host, run, end); });
  };
  return h;
}

struct StartResult {
  std::shared_ptr<RecognitionHandle> handle;  // set when listening
  std::string error;                          // set when failed
};

// The blocking part of a start, on a worker thread: choose the language,
// create and compile the recogniser, start listening.
StartResult recogniser_start(HostContext& ctx, uint64_t run, const std::string& language) {
  platform::SpeechRecognizer* recognizer = ctx.platform.speech();
  // Without a recogniser on this platform, the start fails with the language code.
  if (!recognizer) return {nullptr, kLanguage};
  try {
    std::vector<std::string> supported = recognizer->supported_languages();
    std::optional<std::string> system;
    try {
      system = recognizer->system_language();
    } catch (...) {
      // no system speech language
    }
    std::optional<std::string> tag = choose_language(language, supported, system);
    // choose_language answers nothing only when the supported list is empty.
    if (!tag) return {nullptr, kLanguage};
    auto handle = std::make_shared<RecognitionHandle>();
    handle->transcript = std::make_shared<TranscriptState>();
    handle->recognition = recognizer->create(*tag);
    // Once the recognition exists, every failing path disposes it, so a refused compile or a
    // throwing start never leaves it open. The rethrow reaches the outer handlers, which map a
    // SpeechFailure to its code and anything else to unknown.
    try {
      if (auto failed = compile_failure(handle->recognition->compile())) {
        dispose(ctx, handle, /*cancelling=*/false);
        return {nullptr, *failed};
      }
      handle->recognition->start(make_handlers(ctx, run, handle->transcript));
    } catch (...) {
      dispose(ctx, handle, /*cancelling=*/false);
      throw;
    }
    return {handle, {}};
  } catch (const platform::SpeechFailure& failure) {
    return {nullptr, failure_code(failure)};
  } catch (...) {
    return {nullptr, kUnknown};
  }
}

void stop_timer_fired(HostContext& ctx, uint64_t run) {
  auto* state = ctx.states.find<SpeechState>();
  if (!state) return;
  try {
    auto d = state->data.lock();
    // The timer acts only for its own run, and only while a recogniser is installed.
    if (!is_current(*d, run) || !d->handle) return;
    // The id is cleared because the timer has fired, so a later end or cancel does not cancel a
    // spent timer.
    d->stop_timer.reset();
    try {
      d->handle->recognition->stop();
    } catch (...) {
    }
  } catch (const PoisonedLock&) {
  }
}

// After the blocking start returned (worker thread).
void finish_start(HostContext& ctx, uint64_t run, StartResult result, const Reply& reply) {
  SpeechState& state = ctx.states.get<SpeechState>();
  if (!result.handle) {
    {
      auto d = state.data.lock();
      // Only the current run clears active; a newer start keeps its own flag.
      if (is_current(*d, run)) d->active = false;
    }
    reply(Outcome::failure(result.error));
    return;
  }
  std::shared_ptr<RecognitionHandle> stale;
  bool current = false;
  {
    auto d = state.data.lock();
    if (is_current(*d, run)) {
      // For the current run the slot is normally still empty; whatever was there is disposed
      // outside the lock.
      stale = std::exchange(d->handle, result.handle);
      current = true;
    }
  }
  dispose(ctx, std::move(stale), /*cancelling=*/true);
  if (!current) {
    // Cancelled or replaced while starting: nobody wants this recogniser.
    dispose(ctx, std::move(result.handle), /*cancelling=*/true);
    reply(Outcome::success(nullptr));
    return;
  }
  // Timers belong to the loop thread.
  HostContext* host = &ctx;
  // The success reply is sent on the loop after the timer is armed, and it is sent even when the
  // lock is poisoned. The !stop_timer check keeps a second arming from replacing the first.
  ctx.platform.loop().post([host, run, reply] {
    try {
      auto d = host->states.get<SpeechState>().data.lock();
      if (is_current(*d, run) && d->handle && !d->stop_timer) {
        d->stop_timer = host->platform.loop().start_timer(
            kSessionLimitMs, [host, run] { stop_timer_fired(*host, run); });
      }
    } catch (const PoisonedLock&) {
    }
    reply(Outcome::success(nullptr));
  });
}

void speech_start(HostContext& ctx, const CommandCall& call, Reply reply) {
  const uint32_t session = session_arg(call, "speech_start");
  const std::string language = call.args.at("language").get<std::string>();
  SpeechState& state = ctx.states.get<SpeechState>();
  std::shared_ptr<RecognitionHandle> previous;
  std::optional<platform::TimerId> previous_timer;
  uint64_t run = 0;
  {
    auto d = state.data.lock();
    previous = std::exchange(d->handle, nullptr);
    previous_timer = std::exchange(d->stop_timer, std::nullopt);
    // active becomes true before any recogniser exists, so a cancel during the blocking start
    // already finds the session.
    d->active = true;
    d->session = session;
    d->run = run = ++d->last_run;
  }
  // The previous session ends silently.
  if (previous_timer) ctx.platform.loop().cancel_timer(*previous_timer);
  dispose(ctx, std::move(previous), /*cancelling=*/true);
  HostContext* host = &ctx;
  // The reply moves into the worker, which answers it with a failure when finish_start throws a
  // std::exception.
  ctx.platform.spawn([host, run, language, reply = std::move(reply)] {
    StartResult result;
    try {
      result = recogniser_start(*host, run, language);
    } catch (...) {
      result = {nullptr, kUnknown};
    }
    try {
      finish_start(*host, run, std::move(result), reply);
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
    }
  });
}

Json speech_stop(HostContext& ctx, const CommandCall& call) {
  const uint32_t session = session_arg(call, "speech_stop");
  auto d = ctx.states.get<SpeechState>().data.lock();
  // A stop while the session is still starting does nothing.
  if (d->active && d->session == session && d->handle) {
    try {
      d->handle->recognition->stop();
    } catch (...) {
    }
  }
  // It answers null whether or not a session matched.
  return nullptr;
}

Json speech_cancel(HostContext& ctx, const CommandCall& call) {
  const uint32_t session = session_arg(call, "speech_cancel");
  std::shared_ptr<RecognitionHandle> handle;
  std::optional<platform::TimerId> timer;
  {
    auto d = ctx.states.get<SpeechState>().data.lock();
    // A cancel for another or an already ended session is ignored and answers null.
    if (!d->active || d->session != session) return nullptr;
    // Frees the session at once, also while its start still hangs: that
    // start then finds its run gone and disposes what it made.
    d->active = false;
    handle = std::exchange(d->handle, nullptr);
    timer = std::exchange(d->stop_timer, std::nullopt);
  }
  if (timer) ctx.platform.loop().cancel_timer(*timer);
  dispose(ctx, std::move(handle), /*cancelling=*/true);
  return nullptr;
}

}  // namespace

void register_speech_commands(CommandTable& table) {
  // speech_start is asynchronous because its reply comes from the worker thread; the other
  // commands answer inline.
  table.add_async("speech_start", {{"session", ArgType::Integer}, {"language", ArgType::String}},
                  speech_start);
  table.add("speech_stop", {{"session", ArgType::Integer}}, speech_stop);
  table.add("speech_cancel", {{"session", ArgType::Integer}}, speech_cancel);
  table.add("speech_available", {}, [](HostContext& ctx, const CommandCall&) -> Json {
    platform::SpeechRecognizer* recognizer = ctx.platform.speech();
    // This is false when the platform has no recogniser.
    return recognizer != nullptr && recognizer->available();
  });
}

// The commands use get<SpeechState>, which requires this step to have run.
void setup_speech_state(HostContext& ctx) { ctx.states.add(std::make_unique<SpeechState>()); }

}  // namespace tovira::speech
