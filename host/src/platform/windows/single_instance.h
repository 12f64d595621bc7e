// One running instance per user: a named mutex says whether one runs, a
// named pipe takes the command line of later starts to it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tovira::platform::windows {

class SingleInstance {
 public:
  enum class Outcome {
    Primary,    // this process is the instance; `listen` next
    Forwarded,  // another instance runs and took the command line
    Unguarded,  // the guard could not be set up or reached; see `error`
  };

  // The names carry the user's SID, so each user has an instance of their
  // own: the mutex "Local\<base>-<SID>" (this logon session) and the pipe
  // "\\.\pipe\<base>-<SID>". Both are created with a DACL that grants the
  // user alone.
  explicit SingleInstance(const std::string& base = "at.qelt.widget");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the mutex, or, when another process holds it, hands `argv` (the
  // whole command line, program path first, UTF-8) to that instance through
  // the pipe and waits for its "ok". The instance's pipe is created as the
  // first of its name, so nobody can have planted one before it; a pipe
  // served by a process of another user is never written to.
  Outcome acquire(const std::vector<std::string>& argv);

  // Serves later starts on a thread of its own; each command line goes to
  // `on_arguments` through `post` (the loop's post). Primary only.
  void listen(std::function<void(std::vector<std::string>)> on_arguments,
              std::function<void(std::function<void()>)> post);

  const std::wstring& pipe_name() const { return pipe_name_; }
  const std::string& error() const { return error_; }

 private:
  bool forward(const std::vector<std::string>& argv);
  void serve();
  bool serve_one();

  std::wstring mutex_name_;
  std::wstring pipe_name_;
  std::wstring sddl_;
  std::string error_;
  HANDLE mutex_ = nullptr;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  std::thread thread_;
  std::function<void(std::vector<std::string>)> on_arguments_;
  std::function<void(std::function<void()>)> post_;
};

// The string form of the current user's SID ("S-1-5-21-..."), empty when
// the token cannot be read.
std::wstring current_user_sid();

// Whether process `pid` runs as the current user.
bool process_is_current_user(DWORD pid);

}  // namespace tovira::platform::windows
