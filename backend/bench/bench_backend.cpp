// Benchmarks of the backend stand-in, each beside a baseline measured in the
// same run: the same work done directly on the embedded store.
//   BENCH backend.apply_mutations_200 median=…ms baseline=…ms ratio=…
//   BENCH backend.pull_50000 median=…ms baseline=…ms ratio=…
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/test_client.h"
#include "store/merge.h"
#include "util/text.h"

using namespace tovira::backend;
using namespace tovira::backend::testing;

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* name, double m, double base) {
  std::printf("BENCH backend.%s median=%.1fms baseline=%.1fms ratio=%.1f\n", name, m, base, base > 0 ? m / base : 0.0);
  std::fflush(stdout);
}

json batch_of(int n, int64_t base) {
  json batch = json::array();
  for (int i = 0; i < n; ++i)
    batch.push_back(mutation(uuid(), "tasks", uuid(), "insert",
                             {{"title", "Task " + std::to_string(i)}, {"priority", i % 4}, {"sort_key", "a0"}},
                             hlc(base + i), "task.create"));
  return batch;
}

// The baseline of one push: the same rows merged and written straight into the store.
void direct_apply(Store& store, const json& batch, int64_t now) {
  std::lock_guard lock(store.mutex());
  Transaction tx(store.db());
  for (const auto& m : batch) {
    for (const auto& op : m["ops"]) {
      auto before = store.get_row("tasks", op["id"]);
      std::optional<json> cur;
      if (before) cur = before->data;
      auto after = apply_op(cur, op["id"], OpKind::Insert, op["values"], op["hlc"], text::iso_utc(now));
      if (after) store.put_row("tasks", op["id"], *after);
    }
  }
  tx.commit();
}

}  // namespace



int main() {
  const int rounds = 15;
  {
    TestServer s;
    Session a = s.sign_in("bench@tovira.test");
    Store direct(":memory:");
    std::vector<double> served, base;
    for (int r = 0; r < rounds; ++r) {
      json batch = batch_of(200, kStart + r * 1000);
      auto t0 = std::chrono::steady_clock::now();
      auto res = s.push(a.access_token, batch);
      served.push_back(ms_since(t0));
      if (res.status != 200) {
        std::fprintf(stderr, "push failed: %s\n", res.body.c_str());
        return 1;
      }
      auto t1 = std::chrono::steady_clock::now();
      direct_apply(direct, batch, kStart);
      base.push_back(ms_since(t1));
    }
    report("apply_mutations_200", median(served), median(base));
  }
  {
    TestServer s;
    Session a = s.sign_in("bench@tovira.test");
    for (int i = 0; i < 50000 / 200; ++i) s.push(a.access_token, batch_of(200, kStart + i * 1000));
    const std::string cols =
        "id,created_by,assignee_id,project_id,list_id,parent_task_id,title,notes,status,priority,due_date,due_time,"
        "duration_min,recurrence_rule,source,source_ref,sort_key,completed_at,created_at,deleted_at,field_clock";
    std::vector<double> served, base;
    for (int r = 0; r < 5; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      int64_t from = 0;
      size_t total = 0;
      while (true) {
        auto res = s.api("GET", "/rest/v1/tasks?select=" + cols + ",server_seq&server_seq=gt." + std::to_string(from) +
                                    "&order=server_seq&limit=1000",
                         a.access_token);
        json page = json::parse(res.body);
        total += page.size();
        if (page.size() < 1000) break;
        from = page.back()["server_seq"];
      }
      served.push_back(ms_since(t0));
      if (total != 50000) {
        std::fprintf(stderr, "pull returned %zu rows\n", total);
        return 1;
      }
      // Baseline: read the same rows page by page straight from the store and parse them.
      auto t1 = std::chrono::steady_clock::now();
      {
        Store& store = s.backend().store();
        std::lock_guard lock(store.mutex());
        int64_t f = 0;
        while (true) {
          auto st = store.db().prepare(
              "SELECT data, server_seq FROM rows WHERE tbl='tasks' AND server_seq>?1 ORDER BY server_seq LIMIT 1000");
          st.bind(1, f);
          size_t n = 0;
          while (st.step()) {
            json row = json::parse(st.text(0));
            row["server_seq"] = st.int64(1);
            f = st.int64(1);
            ++n;
          }
          if (n < 1000) break;
        }
      }
      base.push_back(ms_since(t1));
    }
    report("pull_50000", median(served), median(base));
  }
  return 0;
}
