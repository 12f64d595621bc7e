// The per-user URL protocol that hands "qelt-widget:" links to the program.
#pragma once

#include <string>

namespace tovira::platform::windows {

// HKCU\Software\Classes\<scheme>: default value "URL:<description>", an
// empty "URL Protocol" value, DefaultIcon the executable's first icon, and
// shell\open\command `"<executable>" "%1"`, so the shell starts the program
// with the link as its one argument (a running instance then receives it
// through the single-instance pipe). Per user: no administrator rights.
// The installer registers it; these are its steps and the test's.
// Registry failures throw PlatformError.
void register_url_scheme(const std::wstring& scheme, const std::wstring& executable, const std::wstring& description);

// Whether the scheme's open command starts `executable` with the link.
bool url_scheme_registered(const std::wstring& scheme, const std::wstring& executable);

// Removes the scheme's key; answers whether it existed.
bool unregister_url_scheme(const std::wstring& scheme);

// The open command for `executable`.
std::wstring url_scheme_command(const std::wstring& executable);

}  // namespace tovira::platform::windows
