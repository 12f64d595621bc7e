#include <windows.h>

#include "platform/os_text.h"
#include "updater/setup_run.h"

namespace tovira::updater {

void start_setup(const std::filesystem::path& setup, const std::string& install_mode) {
  // The path is quoted; the switches hold no spaces.
  std::wstring command = L"\"" + setup.wstring() + L"\"";
  for (const std::string& s : setup_switches(install_mode)) command += L" " + platform::utf8_to_path(s).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Not inherited: the installer must outlive this process and hold none
  // of its handles (the single-instance pipe, the database file).
  if (!CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, nullptr, setup.parent_path().c_str(), &startup,
                      &process)) {
    throw InstallError("the installer could not be started: " + platform::os_error_text(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void SetupUpdateInstaller::install_update(const platform::UpdateInstall& request) {
  try {
    start_setup(platform::utf8_to_path(request.package_path), request.install_mode);
  } catch (const InstallError& e) {
    throw platform::PlatformError(e.what());
  }
  if (end_program_) end_program_();
}

}  // namespace tovira::updater
