// The UI's text catalogue files (ui/src/texts/de.json and en.json), embedded
// at build time so the host's tray labels are the very texts the UI shows.
#pragma once

namespace tovira::shell {

extern const char* const kUiTextsDe;
extern const char* const kUiTextsEn;

}  // namespace tovira::shell
