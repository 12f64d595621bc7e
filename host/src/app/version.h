// The program's version text.
#pragma once

namespace tovira {

// The version as one array in the program's read-only data, defined in its
// own file so that every reader loads it from there instead of having the
// text folded into its instructions: the bytes in the program file are the
// version the program reports (the update tests make a newer program by
// changing them).
extern const char kProgramVersion[];

}  // namespace tovira
