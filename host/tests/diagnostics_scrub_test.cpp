// What leaves the program in a report: the text scrubber (one table, every
// rule), the before-send hook and the accepted crash-report addresses.
#include <gtest/gtest.h>

#include "diagnostics/before_send.h"
#include "diagnostics/dsn.h"
#include "diagnostics/scrub.h"

namespace tovira::diagnostics {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Every rule of scrub_text is checked from a single table, so a failure names the rule that broke
// instead of stopping at the first mismatch.
TEST(ScrubText, EveryRule) {
  // The same UUID in lower and upper case shows that hex digits are matched in either case.
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  const std::string upper_uuid = "123E4567-E89B-12D3-A456-426614174000";
  // Ten copies of "a1B2" give exactly 40 mixed-case letters and digits, the length of the
  // long-token case.
  const std::string forty = repeat("a1B2", 10);
  // One row: a label for the trace, the input text and the exact scrubbed text expected back.
  struct Case {
    const char* rule;
    std::string in;
    std::string out;
  };
  // Length cases in numbers: repeat("x ", 150) is exactly 300 characters and stays, and one more
  // character cuts the text to 300 plus "…"; 301 copies of "ä" are 602 bytes but still 301
  // characters, so the cut falls after the 300th character and never splits a multi-byte sequence.
  const Case cases[] = {
      // 1. quoted text
      {"low-high German quotes", "Task „Einkaufen“ failed", "Task [text] failed"},
      {"low quote closed by right quote", "„Brot” kaufen", "[text] kaufen"},
      {"low quote closed by ASCII quote", "x „Brot\" y", "x [text] y"},
      {"left-right quotes", "“Milch” holen", "[text] holen"},
      {"guillemets", "«Notiz» gelöscht", "[text] gelöscht"},
      {"ASCII quotes", "say \"hello world\" now", "say [text] now"},
      {"backticks", "run `rm -rf` now", "run [text] now"},
      {"unmatched backtick keeps the mark", "run `cmd failed", "run `cmd failed"},
      {"unmatched guillemet keeps the mark", "«offen", "«offen"},
      {"first closing mark of its kind", "“a” and “b”", "[text] and [text]"},
      // 2. words: e-mail
      {"e-mail", "from max@example.com today", "from [email] today"},
      {"e-mail in parentheses", "(max@example.com)", "([email])"},
      {"e-mail with punctuation around", "<max@example.com>,", "<[email]>,"},
      {"core starting with @ is no e-mail", "@example.com", "@example.com"},
      {"core ending with . is no e-mail", "max@example.com.", "max@example.com."},
      {"dot right after @ is no e-mail", "max@.example.com", "max@.example.com"},
      {"no dot after @ is no e-mail", "max@localhost", "max@localhost"},
      // 2. words: tokens by prefix
      {"JWT", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc", "[token]"},
      {"secret key", "sk_live_abc.def", "[token]"},
      {"publishable key", "pk_test_1234567", "[token]"},
      {"analytics key", "phc_abcdefgh123", "[token]"},
      {"backend key", "sb_publishable_tovira_local", "[token]"},
      {"restricted key", "rk_live_abcdef", "[token]"},
      {"webhook secret", "whsec_abcdef12", "[token]"},
      {"prefix with a dot, 40 characters", "sk_" + repeat("a", 30) + "." + repeat("b", 6), "[token]"},
      {"prefix shorter than 11 bytes stays", "sk_abc", "sk_abc"},
      {"prefix and a foreign character stays", "sk_live_abc!def", "sk_live_abc!def"},
      // 2. words: long tokens and identifiers
      {"40 letters and digits", forty, "[token]"},
      {"32 with - and _", repeat("ab-_", 8), "[token]"},
      {"31 characters stay", repeat("a", 31), repeat("a", 31)},
      {"40 characters with a dot, no prefix, stay", repeat("a", 20) + "." + repeat("b", 19),
       repeat("a", 20) + "." + repeat("b", 19)},
      {"UUID lower case", uuid, "[token]"},
      {"UUID upper case", upper_uuid, "[token]"},
      {"UUID in parentheses", "(" + uuid + ")", "([token])"},
      {"UUID in braces stays", "{" + uuid + "}", "{" + uuid + "}"},
      // 2. words: query values
      {"query values", "/cb?code=abc&state=xy&flag", "/cb?code=[x]&state=[x]&flag"},
      {"fragment values", "page#access_token=abc&x=1", "page#access_token=[x]&x=[x]"},
      {"only the first = splits", "?a=b=c", "?a=[x]"},
      {"consecutive spaces survive", "a  b ", "a  b "},
      // 3. user names in paths
      {"Windows profile with a space", "C:\\Users\\first last\\AppData\\x.log", "C:\\Users\\[user]\\AppData\\x.log"},
      {"Windows profile up to a slash", "C:\\Users\\anna/x", "C:\\Users\\[user]/x"},
      {"macOS home", "/Users/bob/Library open", "/Users/[user]/Library open"},
      {"linux home", "/home/someone/app.log", "/home/[user]/app.log"},
      {"linux home up to a space", "at /home/someone now", "at /home/[user] now"},
      {"every occurrence", "/home/a/x /home/b", "/home/[user]/x /home/[user]"},
      // 4. length
      {"300 characters stay", repeat("x ", 150), repeat("x ", 150)},
      {"301 characters are cut", repeat("x ", 150) + "y", repeat("x ", 150) + "…"},
      {"cut counts characters, not bytes", repeat("ä", 301), repeat("ä", 300) + "…"},
      {"four-byte characters stay whole", repeat("😀", 301), repeat("😀", 300) + "…"},
  };
  // EXPECT_EQ rather than ASSERT keeps the loop going, so every failing row is reported in one
  // run.
  for (const Case& c : cases) {
    // The rule label is attached to any failure raised inside this iteration.
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(scrub_text(c.in), c.out);
  }
}

// With consent false, before_send returns an empty result whatever the report holds.
TEST(BeforeSend, WithoutConsentNothingIsSent) {
  EXPECT_FALSE(before_send(Json{{"message", "x"}}, false));
}

TEST(BeforeSend, RemovesAndScrubsEveryNamedField) {
  // This frame carries source context and local variables; the same frame is placed in the
  // exception, thread and top-level stack traces so each of the three is checked.
  Json frame = {{"filename", "/home/alice/src/a.cpp"}, {"abs_path", "/home/alice/src/a.cpp"},
                {"vars", {{"title", "Geheim"}}}, {"pre_context", {"a"}}, {"context_line", "b"},
                {"post_context", {"c"}}, {"instruction_addr", "0x1"}};
  // The report sets one value for each field that before_send removes, filters or scrubs, with
  // personal text the scrubber rules recognise.
  Json report = {
      {"user", {{"email", "max@example.com"}}},
      {"request", {{"url", "https://x"}}},
      {"server_name", "alice-laptop"},
      {"breadcrumbs", Json::array({{{"message", "Einkaufen"}}})},
      {"extra", {{"k", "v"}}},
      {"tags", {{"short", "ok"}, {"spaced", "a b"}, {"long", std::string(65, 'x')}, {"edge", std::string(64, 'y')}}},
      {"contexts", {{"device", {{"name", "alice-pc"}, {"model_id", "X1"}, {"arch", "x86_64"}}}}},
      {"message", "failed for max@example.com"},
      {"logentry", {{"message", "Task „Geheim“"}, {"params", {"Geheim"}}}},
      {"culprit", "/home/alice/x"},
      {"transaction", "/cb?code=abc"},
      {"exception", {{"values", Json::array({{{"value", "token sk_live_1234567890"}, {"stacktrace", {{"frames", {frame}}}}}})}}},
      {"threads", {{"values", Json::array({{{"name", "alice"}, {"stacktrace", {{"frames", {frame}}}}}})}}},
      {"stacktrace", {{"frames", {frame}}}},
      {"debug_meta", {{"images", Json::array({{{"code_file", "/home/alice/tovira"}, {"debug_file", "/home/alice/tovira.debug"}}})}}},
  };
  // Consent is true here, so a report must come back and the asserts below check its contents.
  auto sent = before_send(report, true);
  ASSERT_TRUE(sent);
  const Json& r = *sent;
  // Whole members that must not survive at all, checked by name so a failure says which one.
  for (const char* gone : {"user", "request", "server_name", "breadcrumbs", "extra"}) EXPECT_FALSE(r.contains(gone)) << gone;
  // Tags are filtered: a value with a space and a 65-character value are dropped, while exactly 64
  // characters still pass.
  EXPECT_EQ(r["tags"], (Json{{"short", "ok"}, {"edge", std::string(64, 'y')}}));
  // Of the device context only the architecture is kept; the device name and model are removed.
  EXPECT_EQ(r["contexts"]["device"], (Json{{"arch", "x86_64"}}));
  EXPECT_EQ(r["message"], "failed for [email]");
  // The log entry's params are removed and its message goes through the quoted-text rule.
  EXPECT_EQ(r["logentry"], (Json{{"message", "Task [text]"}}));
  EXPECT_EQ(r["culprit"], "/home/[user]/x");
  EXPECT_EQ(r["transaction"], "/cb?code=[x]");
  // What every frame must reduce to: paths scrubbed, the address kept, and vars, pre_context,
  // context_line and post_context removed.
  const Json clean_frame = {{"filename", "/home/[user]/src/a.cpp"}, {"abs_path", "/home/[user]/src/a.cpp"},
                            {"instruction_addr", "0x1"}};
  EXPECT_EQ(r["exception"]["values"][0]["value"], "token [token]");
  EXPECT_EQ(r["exception"]["values"][0]["stacktrace"]["frames"][0], clean_frame);
  // Thread names are removed, not scrubbed.
  EXPECT_FALSE(r["threads"]["values"][0].contains("name"));
  EXPECT_EQ(r["threads"]["values"][0]["stacktrace"]["frames"][0], clean_frame);
  EXPECT_EQ(r["stacktrace"]["frames"][0], clean_frame);
  // Image paths in debug_meta go through the home-folder rule as well.
  EXPECT_EQ(r["debug_meta"]["images"][0]["code_file"], "/home/[user]/tovira");
  EXPECT_EQ(r["debug_meta"]["images"][0]["debug_file"], "/home/[user]/tovira.debug");
}

// parse_dsn takes the address and a flag for a development or test build; each row is checked in
// both modes.
TEST(CrashReportAddress, OnlyTheAcceptedForm) {
  struct Case {
    const char* dsn;
    bool accepted;       // in a release build
    bool test_accepted;  // in a development or test build
  };
  const Case cases[] = {
      {"https://abc123@o4507.ingest.de.sentry.io/4508", true, true},
      {"  https://abc123@o4507.ingest.de.sentry.io/4508\n", true, true},
      {"", false, false},
      {"http://abc123@o4507.ingest.de.sentry.io/4508", false, false},
      {"https://o4507.ingest.de.sentry.io/4508", false, false},       // no key
      {"https://abc@x4507.ingest.de.sentry.io/4508", false, false},   // host not starting with o
      {"https://abc@o4507.ingest.us.sentry.io/4508", false, false},   // not the EU domain
      {"https://abc@o4507.ingest.de.sentry.io.evil.example/4508", false, false},
      {"https://abc@o4507.ingest.de.sentry.io/45a8", false, false},
      {"https://abc@o4507.ingest.de.sentry.io/", false, false},
      {"http://abc@127.0.0.1:8123/42", false, true},
      {"http://abc@localhost:8123/42", false, false},
      {"http://abc@10.0.0.1:8123/42", false, false},
      {"http://abc@127.0.0.1.evil.example:8123/42", false, false},
  };
  // The trace shows the address, so a failure points at the row that was judged wrongly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    EXPECT_EQ(parse_dsn(c.dsn, false).has_value(), c.accepted);
    EXPECT_EQ(parse_dsn(c.dsn, true).has_value(), c.test_accepted);
  }
  // The envelope address drops the key and puts the project id into the /api/<id>/envelope/ path,
  // keeping scheme, host and port.
  auto dsn = parse_dsn("http://abc@127.0.0.1:8123/42", true);
  EXPECT_EQ(dsn->envelope_url(), "http://127.0.0.1:8123/api/42/envelope/");
}

}  // namespace
}  // namespace tovira::diagnostics
