// The per-field last-writer-wins rule applied to stored rows.
#include <gtest/gtest.h>

#include "store/merge.h"

using namespace tovira::backend;
using nlohmann::json;

namespace {
// T1 < T2 < T3 by the leading millisecond field; T3 also has another suffix.
const std::string T1 = "1797000000000:0000:aaa", T2 = "1797000000001:0000:aaa", T3 = "1797000000002:0000:bbb";
const std::string NOW = "2026-12-12T10:00:00.000Z";

// Every test row gets id "r" and its per-field clocks under field_clock, the shape apply_op is
// given and returns.
json row(json fields, json clock) {
  fields["id"] = "r";
  fields["field_clock"] = clock;
  return fields;
}
}  // namespace

TEST(Merge, Table) {
  struct Case {
    const char* name;
    std::optional<json> before;
    OpKind kind;
    json values;
    std::string hlc;
    std::optional<json> after;  // nullopt: no effect
  };
  // In `live` the title is stamped T2 and notes T1, so a T2 write beats notes but only ties with
  // title.
  const json live = row({{"title", "a"}, {"notes", "n"}}, {{"title", T2}, {"notes", T1}});
  // `deleted` holds a delete stamped T2, the stamp restores are measured against.
  const json deleted = row({{"title", "a"}, {"deleted_at", NOW}}, {{"title", T1}, {"deleted_at", T2}});
  // In "later write wins per field" the T2 write changes notes (T1 < T2) but not title (already
  // T2), so an equal stamp keeps the stored value; a newer restore sets deleted_at to null and its
  // clock to T3.
  Case cases[] = {
      {"insert creates with clocks", std::nullopt, OpKind::Insert, {{"title", "x"}}, T1,
       row({{"title", "x"}}, {{"title", T1}})},
      {"update of an absent row is ignored", std::nullopt, OpKind::Update, {{"title", "x"}}, T1, std::nullopt},
      {"delete of an absent row is ignored", std::nullopt, OpKind::Delete, json::object(), T1, std::nullopt},
      {"later write wins per field", live, OpKind::Update, {{"title", "b"}, {"notes", "m"}}, T2,
       row({{"title", "a"}, {"notes", "m"}}, {{"title", T2}, {"notes", T2}})},
      {"insert of an existing row acts as update", live, OpKind::Insert, {{"notes", "m"}}, T3,
       row({{"title", "a"}, {"notes", "m"}}, {{"title", T2}, {"notes", T3}})},
      {"older write loses", live, OpKind::Update, {{"title", "b"}}, T1, std::nullopt},
      {"delete stamps deleted_at", live, OpKind::Delete, json::object(), T1,
       row({{"title", "a"}, {"notes", "n"}, {"deleted_at", NOW}}, {{"title", T2}, {"notes", T1}, {"deleted_at", T1}})},
      {"update of a deleted row is ignored", deleted, OpKind::Update, {{"title", "b"}}, T3, std::nullopt},
      {"restore older than the delete is ignored", deleted, OpKind::Restore, json::object(), T1, std::nullopt},
      {"restore newer than the delete revives", deleted, OpKind::Restore, json::object(), T3,
       row({{"title", "a"}, {"deleted_at", nullptr}}, {{"title", T1}, {"deleted_at", T3}})},
      {"restore of a live row is ignored", live, OpKind::Restore, json::object(), T3, std::nullopt},
  };
  for (const auto& c : cases) {
    // apply_op returns nullopt when the op changes nothing, which the cases write as after =
    // nullopt.
    auto got = apply_op(c.before, "r", c.kind, c.values, c.hlc, NOW);
    EXPECT_EQ(got, c.after) << c.name;
  }
}

TEST(Merge, ConcurrentDevicesConvergeInEitherOrder) {
  json base = row({{"title", "a"}, {"priority", 0}}, {{"title", T1}, {"priority", T1}});
  json a = {{"title", "from A"}}, b = {{"title", "from B"}, {"priority", 2}};
  // ab applies A's update (T3) then B's (T2); ba does the reverse. Title goes to T3's "from A"
  // either way, and priority only appears in B's T2 write, which beats its T1 clock, giving 2.
  auto ab = apply_op(apply_op(base, "r", OpKind::Update, a, T3, NOW), "r", OpKind::Update, b, T2, NOW);
  auto ba = apply_op(apply_op(base, "r", OpKind::Update, b, T2, NOW), "r", OpKind::Update, a, T3, NOW);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(*ab, *ba);
  EXPECT_EQ((*ab)["title"], "from A");
  EXPECT_EQ((*ab)["priority"], 2);
}
