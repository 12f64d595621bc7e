// UTF-8 <-> UTF-16 for the Win32 calls: the host speaks UTF-8, Windows'
// wide functions take and give UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tovira::platform::windows {

// `utf8` as UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// The system's message for a GetLastError code, in UTF-8, with the code
// when the system has no text for it.
std::string error_text(unsigned long code);

}  // namespace tovira::platform::windows
