/*
 * Simulates a speech recogniser driven by a test harness. The harness's script chooses the
 * languages, the failures, the compile and stop statuses and whether starts block, and harness
 * verbs make a recognition deliver hypotheses, results and completions. create copies the current
 * script into a shared Record kept in records_. Both the returned SimRecognition and the verbs
 * work on that record under the owner's single mutex. Handlers are copied out under the lock and
 * called after it is dropped, and a held start blocks on released_ until speech_release or
 * release_all marks its record released.
 */
#include "platform/sim/speech_sim.h"

#include <stdexcept>

#include "platform/sim/sim_platform.h"
#include "speech/speech_rules.h"

namespace tovira::platform::sim {

namespace {

// A failure code: a number, or a hexadecimal text ("0x80045509"); null for
// none.
std::optional<uint32_t> code_from_json(const Json& j) {
  if (j.is_null()) return std::nullopt;
  // Integers are read as int64_t and cut to 32 bits, so a negative number wraps around instead of
  // failing.
  if (j.is_number_unsigned() || j.is_number_integer()) return static_cast<uint32_t>(j.get<int64_t>());
  // Base 0 lets stoul read the prefix: "31" gives 31, a leading 0 means octal so "010" gives 8,
  // and text that is no number makes stoul throw.
  if (j.is_string()) return static_cast<uint32_t>(std::stoul(j.get<std::string>(), nullptr, 0));
  throw std::runtime_error("a failure code is a number, a hexadecimal text or null");
}

// A status by name; null for "no status".
std::optional<SpeechStatus> status_from_json(const Json& j) {
  if (j.is_null()) return std::nullopt;
  // A name that status_from_name does not know throws, so a mistyped status fails the verb instead
  // of passing as null.
  auto status = speech::status_from_name(j.get<std::string>());
  if (!status) throw std::runtime_error("unknown speech status: " + j.get<std::string>());
  return status;
}

}  // namespace

class SimRecognition : public SpeechRecognition {
 public:
  SimRecognition(SimSpeech& owner, std::shared_ptr<SimSpeech::Record> record)
      : owner_(owner), record_(std::move(record)) {}

  SpeechStatus compile() override {
    std::lock_guard<std::mutex> g(owner_.mutex_);
    // Compile and start failures come from the script as it stood when create ran, copied into the
    // record, not from the current script.
    if (record_->compile_failure) throw SpeechFailure(*record_->compile_failure);
    return record_->compile_status;
  }

  void start(SpeechHandlers handlers) override {
    std::unique_lock<std::mutex> lock(owner_.mutex_);
    if (record_->start_failure) throw SpeechFailure(*record_->start_failure);
    record_->handlers = std::move(handlers);
    // Once a record is released it stays released, so a later start on the same recognition does
    // not wait.
    if (record_->hold && !record_->released) {
      // Waiting for the harness: this worker does not count as busy until
      // the release, which counts it again (so the release's answer waits
      // for what the start does next).
      record_->parked = true;
      owner_.platform_.worker_parked(true);
      // The wait drops mutex_ while blocked, so the harness's speech_release can take it, and the
      // predicate guards against spurious wakeups.
      owner_.released_.wait(lock, [this] { return record_->released; });
    }
    record_->listening = true;
  }

  void stop() override {
    std::optional<SpeechStatus> status;
    {
      std::lock_guard<std::mutex> g(owner_.mutex_);
      // A second stop, or a stop after close, does nothing, so at most one stop completion is
      // scheduled per recognition.
      if (record_->stopped || record_->closed) return;
      record_->stopped = true;
      status = record_->stop_status;
    }
    // Runs outside the lock; the spawned task takes mutex_ itself.
    owner_.complete_later(record_, status);
  }

  void cancel() override {
    {
      std::lock_guard<std::mutex> g(owner_.mutex_);
      if (record_->cancelled || record_->closed) return;
      record_->cancelled = true;
    }
    // Cancel completes with UserCanceled whatever the scripted stop status is; stop and cancel
    // each fire once, so both can complete the same recognition.
    owner_.complete_later(record_, SpeechStatus::UserCanceled);
  }

  void close() override {
    std::lock_guard<std::mutex> g(owner_.mutex_);
    record_->closed = true;
    record_->listening = false;
    // Clearing the handlers together with setting closed keeps later verbs and pending stop or
    // cancel completions from reaching a closed recognition.
    record_->handlers = {};
  }

 private:
  SimSpeech& owner_;
  std::shared_ptr<SimSpeech::Record> record_;
};

bool SimSpeech::available() {
  std::lock_guard<std::mutex> g(mutex_);
  return script_.available;
}

std::vector<std::string> SimSpeech::supported_languages() {
  std::lock_guard<std::mutex> g(mutex_);
  if (script_.list_failure) throw SpeechFailure(*script_.list_failure);
  return script_.supported;
}

std::optional<std::string> SimSpeech::system_language() {
  std::lock_guard<std::mutex> g(mutex_);
  return script_.system;
}

std::unique_ptr<SpeechRecognition> SimSpeech::create(const std::string& tag) {
  std::lock_guard<std::mutex> g(mutex_);
  if (script_.create_failure) throw SpeechFailure(*script_.create_failure);
  auto record = std::make_shared<Record>();
  // The index is the record's position in records_, which nothing here shrinks, so the harness can
  // address the recognition by that number later.
  record->index = records_.size();
  record->language = tag;
  // The script is copied field by field now, so a later speech_setup changes only recognitions
  // created after it.
  record->compile_status = script_.compile_status;
  record->compile_failure = script_.compile_failure;
  record->start_failure = script_.start_failure;
  record->stop_status = script_.stop_status;
  record->hold = script_.hold;
  records_.push_back(record);
  return std::make_unique<SimRecognition>(*this, record);
}

void SimSpeech::complete_later(const std::shared_ptr<Record>& record, std::optional<SpeechStatus> status) {
  platform_.spawn([this, record, status] {
    SpeechHandlers handlers;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Checked on the spawned thread, so a close that lands between the stop and this task
      // suppresses the completion.
      if (record->closed) return;
      handlers = record->handlers;
    }
    // The handler is called outside the lock, so it can call back into the recognition, which
    // takes mutex_ again.
    if (handlers.completed) handlers.completed(status);
  });
}

void SimSpeech::release(const std::shared_ptr<Record>& record) {
  // The caller holds mutex_.
  record->released = true;
  // Releasing a record that is not parked only sets released; a parked one also counts its worker
  // as busy again before the notify wakes it.
  if (record->parked) {
    record->parked = false;
    platform_.worker_parked(false);
  }
}

void SimSpeech::release_all() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& r : records_) release(r);
  }
  // Notified after the lock is dropped, so a woken start can take mutex_ at once.
  released_.notify_all();
}

std::shared_ptr<SimSpeech::Record> SimSpeech::target(const Json& args) {
  // Loop thread; the caller holds mutex_.
  if (args.contains("index")) {
    const size_t index = args.at("index").get<size_t>();
    // An index at or past the end is an error; it never creates a record.
    if (index >= records_.size()) throw std::runtime_error("no such recognition");
    return records_[index];
  }
  if (records_.empty()) throw std::runtime_error("no recognition yet");
  // Without an index the newest recognition is the target.
  return records_.back();
}

Json SimSpeech::control(const std::string& verb, const Json& args) {
  if (verb == "speech_setup") {
    std::lock_guard<std::mutex> g(mutex_);
    // reset runs first, so the other keys in the same call apply on top of the default script.
    if (args.value("reset", false)) script_ = Script{};
    if (args.contains("available")) script_.available = args.at("available").get<bool>();
    if (args.contains("supported")) script_.supported = args.at("supported").get<std::vector<std::string>>();
    if (args.contains("system")) {
      const Json& s = args.at("system");
      script_.system = s.is_null() ? std::nullopt : std::optional<std::string>(s.get<std::string>());
    }
    if (args.contains("listFailure")) script_.list_failure = code_from_json(args.at("listFailure"));
    if (args.contains("createFailure")) script_.create_failure = code_from_json(args.at("createFailure"));
    if (args.contains("compileFailure")) script_.compile_failure = code_from_json(args.at("compileFailure"));
    if (args.contains("compileStatus")) {
      auto status = status_from_json(args.at("compileStatus"));
      // A null compileStatus is refused because the record's compile status has no empty state,
      // whereas a null stopStatus is kept and completes a stop with no status.
      if (!status) throw std::runtime_error("compileStatus needs a status");
      script_.compile_status = *status;
    }
    if (args.contains("startFailure")) script_.start_failure = code_from_json(args.at("startFailure"));
    if (args.contains("hold")) script_.hold = args.at("hold").get<bool>();
    if (args.contains("stopStatus")) script_.stop_status = status_from_json(args.at("stopStatus"));
    return nullptr;
  }
  if (verb == "speech_release") {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (args.contains("index")) {
        release(target(args));
      } else {
        // Without an index every recognition created so far is released, held or not, so none of
        // them waits in start afterwards.
        for (auto& r : records_) release(r);
      }
    }
    released_.notify_all();
    return nullptr;
  }
  if (verb == "speech_recognitions") {
    std::lock_guard<std::mutex> g(mutex_);
    Json out = Json::array();
    for (const auto& r : records_) {
      out.push_back(Json{{"index", r->index},       {"language", r->language},
                         {"listening", r->listening}, {"stopped", r->stopped},
                         {"cancelled", r->cancelled}, {"closed", r->closed}});
    }
    return out;
  }
  // The recognition speaks: the handlers run here, outside the lock.
  SpeechHandlers handlers;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto record = target(args);
    // A closed recognition leaves the handlers empty, so the verbs below do nothing for it but
    // still answer null.
    if (!record->closed) handlers = record->handlers;
  }
  if (verb == "speech_hypothesis") {
    if (handlers.hypothesis) handlers.hypothesis(args.at("text").get<std::string>());
    return nullptr;
  }
  if (verb == "speech_result") {
    // A missing status means Success; an explicit null gives no status, which the result handler
    // receives as Unknown.
    auto status = args.contains("status") ? status_from_json(args.at("status")) : SpeechStatus::Success;
    if (handlers.result) {
      handlers.result(status.value_or(SpeechStatus::Unknown), args.value("rejected", false),
                      args.at("text").get<std::string>());
    }
    return nullptr;
  }
  if (verb == "speech_complete") {
    auto status = args.contains("status") ? status_from_json(args.at("status")) : SpeechStatus::Success;
    // Unlike a result, a completion passes a null status on as an empty optional.
    if (handlers.completed) handlers.completed(status);
    return nullptr;
  }
  throw std::runtime_error("unknown sim verb: " + verb);
}

}  // namespace tovira::platform::sim
