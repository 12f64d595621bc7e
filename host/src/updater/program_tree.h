// Replacing an installed program tree with the contents of an update
// package (a .tar.gz of the tree), the step the linux installer runs before
// it restarts the program (program_tree_posix.cpp). On Windows the package
// is the installer itself, which replaces the program (setup_run.h).
//
// Only a tree the install step made is ever replaced: it carries the marker
// file kInstallMarker beside the executable. A program run from anywhere
// else (a build folder, say) refuses to update itself. The package is
// unpacked next to the tree (same file system) and the two are exchanged in
// one atomic rename, so there is never a moment without an installed
// program; on any failure the installed tree is left as it was.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tovira::updater {

inline constexpr const char* kInstallMarker = ".tovira-installed";
inline constexpr const char* kExecutableName = "tovira";

class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Answers the path of the new executable inside `tree`.
std::filesystem::path replace_program_tree(const std::filesystem::path& tree, const std::string& package);

}  // namespace tovira::updater
