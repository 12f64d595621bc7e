// Small helpers over the registry calls, for values under HKEY_CURRENT_USER.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovira::platform::windows {

// Each throws PlatformError with the system's text on failure, except that
// a missing key or value is an answer (nothing, false), not an error.

std::optional<std::wstring> read_string(HKEY root, const std::wstring& key, const std::wstring& name);
void write_string(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
std::optional<std::vector<uint8_t>> read_binary(HKEY root, const std::wstring& key, const std::wstring& name);
void write_binary(HKEY root, const std::wstring& key, const std::wstring& name, const std::vector<uint8_t>& value);
// Answers whether the value existed.
bool delete_value(HKEY root, const std::wstring& key, const std::wstring& name);
// Removes the key with everything below it; answers whether it existed.
bool delete_tree(HKEY root, const std::wstring& key);

// The full path of this program's executable.
std::wstring executable_path();

// `path` in double quotes, as a command line of the shell wants a program.
std::wstring quoted(const std::wstring& path);

}  // namespace tovira::platform::windows
