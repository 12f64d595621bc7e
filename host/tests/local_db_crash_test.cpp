// Atomicity under a crash: the host is killed (SIGKILL) at random moments
// while large local_db_save_rows / local_db_replace_table /
// local_db_save_outbox batches are in flight, many times over. After every
// restart the database must open, every batch must be wholly present or
// wholly absent, and every acknowledged batch must be there.
//
// The kill points come from a seeded generator: a few batches are sent
// back to back, some of their answers are awaited, and the kill follows
// after a random fraction of one batch's duration. Correctness never
// depends on that timing: any kill point must leave a consistent file.
//
// TOVIRA_CRASH_KILLS (default 30) sets the number of kills and
// TOVIRA_CRASH_SEED the generator's seed, so a soak run can go on far
// longer, in several processes with different kill points.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "harness_client.h"

namespace tovira {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000;

// A positive whole number from the environment, else `fallback`.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

std::string row_id(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "t-%04d", i);
  return buf;
}

// Every rows batch writes the same ids, tagged with its batch number; a torn
// batch would show two tags (or a wrong count).
Json rows_batch(int tag) {
  Json rows = Json::array();
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(Json{{"id", row_id(i)},
                        {"batch", tag},
                        {"title", "Aufgabe " + std::to_string(i) + " aus Stapel " + std::to_string(tag)},
                        {"notes", std::string(180, char('a' + (i + tag) % 26))},
                        {"sort_key", "a" + std::to_string(i)},
                        {"field_clock", {{"title", "1765500000000:0000:node" + std::to_string(tag % 10)}}}});
  }
  return rows;
}

size_t outbox_size(int tag) { return 100 + size_t(tag * 37) % 400; }

Json outbox_batch(int tag) {
  Json mutations = Json::array();
  for (size_t i = 0; i < outbox_size(tag); ++i) {
    mutations.push_back(Json{{"client_id", "m-" + std::to_string(tag) + "-" + std::to_string(i)},
                             {"batch", tag},
                             {"action", "task.update"},
                             {"ops", Json::array({Json{{"table", "tasks"}, {"id", row_id(int(i))}, {"kind", "update"},
                                                       {"values", {{"title", std::string(120, 'x')}}}}})}});
  }
  return mutations;
}

// The tag all stored rows share, 0 when there are none; fails on a torn batch.
int stored_rows_tag(const Json& loaded) {
  if (!loaded["rows"].contains("tasks")) return 0;
  const Json& tasks = loaded["rows"]["tasks"];
  EXPECT_EQ(tasks.size(), size_t(kRows));
  int tag = tasks[0]["batch"].get<int>();
  for (size_t i = 0; i < tasks.size(); ++i) {
    EXPECT_EQ(tasks[i]["id"], row_id(int(i)));
    if (tasks[i]["batch"] != tag) {
      ADD_FAILURE() << "rows of batches " << tag << " and " << tasks[i]["batch"] << " are mixed";
      break;
    }
  }
  return tag;
}

int stored_outbox_tag(const Json& loaded) {
  const Json& outbox = loaded["outbox"];
  if (outbox.empty()) return 0;
  int tag = outbox[0]["batch"].get<int>();
  EXPECT_EQ(outbox.size(), outbox_size(tag));
  for (size_t i = 0; i < outbox.size(); ++i) {
    if (outbox[i]["client_id"] != "m-" + std::to_string(tag) + "-" + std::to_string(i)) {
      ADD_FAILURE() << "outbox of batch " << tag << " is torn at " << i;
      break;
    }
  }
  return tag;
}

TEST(LocalDbCrash, BatchesAreWhollyPresentOrAbsentAfterSigkill) {
  fs::path dir = fs::temp_directory_path() / ("tovira-crash-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const int kills = int(env_number("TOVIRA_CRASH_KILLS", 30));
  std::mt19937_64 rng(env_number("TOVIRA_CRASH_SEED", 0x70f1a));

  // State the file must reflect after any crash.
  int durable_rows = 0, durable_outbox = 0;          // tags known to be stored
  std::set<int> sent_rows{0}, sent_outbox{0};         // tags that may be stored
  int next_tag = 1;
  int request_id = 100000;
  std::chrono::microseconds batch_time{0};
  int killed_in_flight = 0;

  for (int round = 0; round <= kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto host = std::make_unique<testing::HarnessClient>(dir.string());
    Json reply = host->call("local_db_load");
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump().substr(0, 300);
    int rows_tag = stored_rows_tag(reply["value"]);
    int outbox_tag = stored_outbox_tag(reply["value"]);
    if (::testing::Test::HasFailure()) return;
    ASSERT_TRUE(sent_rows.count(rows_tag)) << "rows of a batch never sent: " << rows_tag;
    ASSERT_TRUE(sent_outbox.count(outbox_tag)) << "outbox of a batch never sent: " << outbox_tag;
    ASSERT_GE(rows_tag, durable_rows) << "an acknowledged rows batch was lost";
    ASSERT_GE(outbox_tag, durable_outbox) << "an acknowledged outbox was lost";
    durable_rows = rows_tag;
    durable_outbox = outbox_tag;
    if (round == kills) break;

    if (round == 0) {
      // One batch to learn how long a batch takes (only used to spread the
      // kill points over it).
      int tag = next_tag++;
      sent_rows.insert(tag);
      auto begin = std::chrono::steady_clock::now();
      Json first = host->call("local_db_save_rows", {{"table", "tasks"}, {"rows", rows_batch(tag)}});
      ASSERT_TRUE(first["ok"].get<bool>());
      batch_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
      durable_rows = tag;
    }

    // A few batches back to back; await some answers; kill during the rest.
    int in_flight = 1 + int(rng() % 3);
    std::vector<std::pair<int, std::pair<bool, int>>> sent;  // request id -> (is rows, tag)
    for (int k = 0; k < in_flight; ++k) {
      int tag = next_tag++;
      int kind = int(rng() % 3);
      Json request;
      if (kind == 2) {
        request = {{"id", ++request_id}, {"cmd", "local_db_save_outbox"}, {"args", {{"mutations", outbox_batch(tag)}}}};
        sent_outbox.insert(tag);
      } else {
        request = {{"id", ++request_id},
                   {"cmd", kind == 0 ? "local_db_save_rows" : "local_db_replace_table"},
                   {"args", {{"table", "tasks"}, {"rows", rows_batch(tag)}}}};
        sent_rows.insert(tag);
      }
      host->send_line(request.dump());
      sent.push_back({request_id, {kind != 2, tag}});
    }
    size_t awaited = rng() % size_t(in_flight);
    for (size_t k = 0; k < awaited; ++k) {
      Json answer = host->wait_reply(sent[k].first);
      ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
      (sent[k].second.first ? durable_rows : durable_outbox) = sent[k].second.second;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % uint64_t(batch_time.count() + 1)));
    host.reset();  // SIGKILL
    killed_in_flight += int(in_flight - awaited);
  }
  EXPECT_GT(killed_in_flight, 0);
  std::printf("crash test: %d kills, %d batches killed in flight\n", kills, killed_in_flight);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovira
