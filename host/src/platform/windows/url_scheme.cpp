/*
 * Writes, checks and removes a per-user URL protocol under HKCU through the registry helpers; the
 * check compares the stored command with url_scheme_command, so both must build the same string.
 */
#include "platform/windows/url_scheme.h"

#include <windows.h>

#include "platform/windows/registry.h"

namespace tovira::platform::windows {

namespace {

std::wstring class_key(const std::wstring& scheme) { return L"Software\\Classes\\" + scheme; }

}  // namespace

// The "%1" placeholder is quoted so a link containing spaces still arrives as one argument.
std::wstring url_scheme_command(const std::wstring& executable) { return quoted(executable) + L" \"%1\""; }

void register_url_scheme(const std::wstring& scheme, const std::wstring& executable, const std::wstring& description) {
  const std::wstring key = class_key(scheme);
  write_string(HKEY_CURRENT_USER, key, L"", L"URL:" + description);
  write_string(HKEY_CURRENT_USER, key, L"URL Protocol", L"");
  write_string(HKEY_CURRENT_USER, key + L"\\DefaultIcon", L"", quoted(executable) + L",0");
  write_string(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", L"", url_scheme_command(executable));
}

bool url_scheme_registered(const std::wstring& scheme, const std::wstring& executable) {
  const std::wstring key = class_key(scheme);
  // Without the "URL Protocol" value the key is not a URL scheme for the shell, so it counts as
  // unregistered; a command for another executable also answers false.
  if (!read_string(HKEY_CURRENT_USER, key, L"URL Protocol")) return false;
  const auto command = read_string(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", L"");
  return command && *command == url_scheme_command(executable);
}

bool unregister_url_scheme(const std::wstring& scheme) { return delete_tree(HKEY_CURRENT_USER, class_key(scheme)); }

}  // namespace tovira::platform::windows
