/*
 * Replaces the installed program tree with an update package and restarts into the new tree.
 * remember_start_arguments stores the command line under a mutex at start. install_update finds
 * the running executable through /proc/self/exe and hands its directory and the package to
 * replace_program_tree. It then removes the package's directory and execs the new program with the
 * saved arguments. It never returns normally: it either replaces the process or throws
 * PlatformError.
 */
#include "platform/linux/update_install.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "updater/program_tree.h"

namespace tovira::platform::linux_desktop {

namespace {

namespace fs = std::filesystem;

std::mutex g_arguments_mutex;
std::vector<std::string> g_arguments;

}  // namespace

void remember_start_arguments(const std::vector<std::string>& argv) {
  std::lock_guard lock(g_arguments_mutex);
  g_arguments = argv;
}

void LinuxUpdateInstaller::install_update(const UpdateInstall& request) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw PlatformError("the running program cannot be found: " + ec.message());
  fs::path program;
  try {
    program = updater::replace_program_tree(exe.parent_path(), request.package_path);
  } catch (const updater::InstallError& e) {
    throw PlatformError(e.what());
  }
  // The package's whole parent directory is removed, not just the file. Errors here go into ec and
  // do not stop the restart.
  fs::remove_all(fs::path(request.package_path).parent_path(), ec);

  std::vector<std::string> arguments;
  {
    std::lock_guard lock(g_arguments_mutex);
    arguments = g_arguments;
  }
  // Without remembered arguments one slot is added, so argv[0] is always the new program's path.
  if (arguments.empty()) arguments.emplace_back();
  arguments[0] = program.string();
  std::vector<char*> argv;
  // execv needs mutable char pointers ending in a null entry. They point into arguments, which
  // lives until the exec.
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Sockets and files are opened close-on-exec: the new program starts clean
  // and takes over the single-instance socket as a fresh first start.
  ::execv(program.c_str(), argv.data());
  // execv returns only on failure, so errno still holds its reason.
  throw PlatformError(std::string("the program could not be restarted: ") + std::strerror(errno));
}

}  // namespace tovira::platform::linux_desktop
