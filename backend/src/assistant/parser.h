#pragma once
// The stand-in's assistant: a deterministic, rule-based reader of German and
// English free text that turns it into proposed actions ("task.create",
// "project.create", "list.create"). It has no model and no memory; the same
// text, day and projects always give the same proposals.
//
// The text is cut into clauses at sentence ends, commas, line breaks and the
// connectors "und"/"and"/"sowie"/"dann"/"then". Each clause becomes at most
// one proposal:
//  - "Projekt X anlegen", "lege Projekt X an", "neues Projekt X",
//    "create project X", "new project X" → project.create {name, target_date?}
//  - the same with "Liste"/"list" → list.create {name}
//  - anything else → task.create {title, due_date?, due_time?, duration_min?,
//    project_id?}, where dates, times, durations and a known project named
//    after "für"/"im"/"for"/"in"/"projekt"… are taken out of the title.
// A clause that yields nothing usable is counted in `rejected`; a clause that
// carries only a date, time or duration completes the task before it
// ("Angebot an Lena, 30 Minuten").
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "assistant/local_date.h"

namespace tovira::backend::assistant {

struct KnownProject {
  std::string id;
  std::string name;
};

struct ParseInput {
  std::string text;
  std::string locale;  // "de" or "en": decides only ambiguous words ("am")
  CivilDate today;     // today in the user's time zone
  std::vector<KnownProject> projects;
};

struct Proposal {
  std::string action;
  nlohmann::json payload;
};

struct ParseOutcome {
  std::vector<Proposal> proposals;
  int rejected = 0;
};

// At most this many proposals come out of one text; further clauses count as rejected.
inline constexpr size_t kMaxProposals = 20;

ParseOutcome parse_text(const ParseInput& input);

// Matching form of a word or text: lower case, German and common Latin
// accents folded ("ä" → "a", "ß" → "ss"), whitespace runs as one space, trimmed.
std::string normalise(std::string_view text);

}  // namespace tovira::backend::assistant
