/*
 * Keeps one running instance per user. acquire creates a named mutex and, as its first holder, a
 * named pipe, both named from a base and the user's SID and, when the SID is known, restricted to
 * that user. A later process finds the mutex taken, and forward sends its command line to the pipe
 * as one JSON array line and expects "ok". listen starts a thread that accepts one client at a
 * time, checks its user, parses the line and hands the arguments to the given post function.
 * Setting the stop event ends that thread.
 */
#include "platform/windows/single_instance.h"

#include <sddl.h>

#include <memory>

#include "app/json.h"
#include "app/json_text.h"
#include "platform/windows/text.h"

namespace tovira::platform::windows {

namespace {

constexpr DWORD kIoTimeoutMs = 1000;
// The longest command line taken from a client, 1 MiB; the check runs before each read, so a line
// can pass it by less than one 4096-byte buffer.
constexpr size_t kLineLimit = 1 << 20;

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::vector<uint8_t> token_user(HANDLE token) {
  DWORD size = 0;
  // The first call only asks for the size; a zero size or a failing second call answers an empty
  // vector.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<uint8_t> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  Handle owned(token);
  return token_user(token);
}

// A security descriptor from SDDL, freed with LocalFree.
struct Security {
  explicit Security(const std::wstring& sddl) {
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    // An empty SDDL or a failed conversion leaves no descriptor, and get() then answers null so
    // the objects get default security.
    if (!sddl.empty()) {
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
    }
    attributes.lpSecurityDescriptor = descriptor;
  }
  ~Security() {
    if (descriptor) LocalFree(descriptor);
  }
  SECURITY_ATTRIBUTES* get() { return descriptor ? &attributes : nullptr; }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
};

// Waits for an overlapped operation on `handle`; false on failure, timeout
// or `stop` (the operation is cancelled then).
bool finish(HANDLE handle, OVERLAPPED& o, BOOL started, HANDLE stop, DWORD& transferred, DWORD timeout) {
  // Only a call that returned TRUE or is pending goes on to the wait; any other failure answers
  // false at once.
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE waits[2] = {o.hEvent, stop};
  // Without a stop event only the operation's event is waited on, since a null handle cannot be
  // waited for.
  const DWORD n = stop ? 2 : 1;
  const DWORD w = WaitForMultipleObjects(n, waits, FALSE, timeout);
  if (w != WAIT_OBJECT_0) {
    // After cancelling, the blocking GetOverlappedResult waits until the system is done with the
    // OVERLAPPED and the buffer, both on the caller's stack.
    CancelIoEx(handle, &o);
    GetOverlappedResult(handle, &o, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(handle, &o, &transferred, FALSE) != 0;
}

bool write_all(HANDLE h, const std::string& data, HANDLE stop) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED o{};
    o.hEvent = event.get();
    DWORD n = 0;
    const BOOL started = WriteFile(h, data.data() + done, DWORD(data.size() - done), nullptr, &o);
    // A zero-byte transfer counts as failure, so the loop cannot spin without progress.
    if (!finish(h, o, started, stop, n, kIoTimeoutMs) || n == 0) return false;
    done += n;
  }
  return true;
}

// One line without its newline; false on timeout, error or end first.
bool read_line(HANDLE h, std::string& line, size_t limit, HANDLE stop) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  line.clear();
  char buffer[4096];
  while (line.size() < limit) {
    OVERLAPPED o{};
    o.hEvent = event.get();
    DWORD n = 0;
    const BOOL started = ReadFile(h, buffer, sizeof buffer, nullptr, &o);
    // Zero bytes means the other end closed before a newline arrived.
    if (!finish(h, o, started, stop, n, kIoTimeoutMs) || n == 0) return false;
    const std::string_view chunk(buffer, n);
    const size_t end = chunk.find('\n');
    if (end != std::string_view::npos) {
      // Bytes after the newline in the same chunk are discarded; each connection carries one line.
      line.append(chunk.substr(0, end));
      return true;
    }
    line.append(chunk);
  }
  return false;
}

}  // namespace

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  Handle owned(token);
  auto user = token_user(token);
  if (user.empty()) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

bool process_is_current_user(DWORD pid) {
  // The own process needs no token comparison.
  if (pid == GetCurrentProcessId()) return true;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto theirs = process_user(process.get());
  auto ours = process_user(GetCurrentProcess());
  // A process whose token cannot be read counts as another user's.
  if (theirs.empty() || ours.empty()) return false;
  return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                  reinterpret_cast<TOKEN_USER*>(ours.data())->User.Sid) != 0;
}

SingleInstance::SingleInstance(const std::string& base) {
  const std::wstring sid = current_user_sid();
  // Example: base "app" and SID "S-1-5-21-1" give the mutex "Local\app-S-1-5-21-1" and the pipe
  // "\\.\pipe\app-S-1-5-21-1"; without a SID the suffix is "user".
  const std::wstring name = widen(base) + L"-" + (sid.empty() ? L"user" : sid);
  mutex_name_ = L"Local\\" + name;
  pipe_name_ = L"\\\\.\\pipe\\" + name;
  // Protected DACL: full access for this user only.
  if (!sid.empty()) sddl_ = L"D:P(A;;GA;;;" + sid + L")";
  // Manual reset and unsignalled: once set it stays set, so every later wait on it returns at
  // once.
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

SingleInstance::~SingleInstance() {
  // The event is set before the join so a thread blocked in a connect or read wakes up, and the
  // pipe is closed only after the thread is done with it.
  if (stop_) SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  if (mutex_) CloseHandle(mutex_);
  if (stop_) CloseHandle(stop_);
}

bool SingleInstance::forward(const std::vector<std::string>& argv) {
  // The instance may have taken the mutex a moment ago and not yet created
  // its pipe: wait for it a little.
  Handle pipe;
  // Up to 20 tries of about 100 ms each, roughly two seconds in all.
  for (int attempt = 0; attempt < 20 && !pipe; ++attempt) {
    HANDLE h = CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      pipe.reset(h);
      break;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipe_name_.c_str(), 100);
    } else if (code == ERROR_FILE_NOT_FOUND) {
      // stop_ is never set in a forwarding process, so this waits the full 100 ms.
      WaitForSingleObject(stop_, 100);  // not yet created; wait without spinning
    } else {
      error_ = "cannot reach the running instance: " + error_text(code);
      return false;
    }
  }
  if (!pipe) {
    error_ = "the running instance does not answer";
    return false;
  }
  ULONG server = 0;
  // The pipe's server must run as this user, so a pipe of the same name created by someone else
  // does not get the command line.
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !process_is_current_user(server)) {
    error_ = "the instance pipe belongs to another user";
    return false;
  }
  std::string reply;
  if (!write_all(pipe.get(), json_text(Json(argv)) + "\n", nullptr) ||
      !read_line(pipe.get(), reply, 16, nullptr) || reply != "ok") {
    error_ = "the running instance did not take the command line";
    return false;
  }
  return true;
}

SingleInstance::Outcome SingleInstance::acquire(const std::vector<std::string>& argv) {
  Security security(sddl_);
  HANDLE mutex = CreateMutexW(security.get(), FALSE, mutex_name_.c_str());
  // Read at once: CreateMutexW returns a valid handle with ERROR_ALREADY_EXISTS when the mutex was
  // already there, and later calls could overwrite the code.
  const DWORD code = GetLastError();
  if (!mutex) {
    // A mutex of this name that this user may not open is someone else's.
    error_ = "cannot create the instance mutex: " + error_text(code);
    return Outcome::Unguarded;
  }
  if (code == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    // The handle is closed so this process keeps no reference; a failed hand-over answers
    // Unguarded.
    return forward(argv) ? Outcome::Forwarded : Outcome::Unguarded;
  }
  mutex_ = mutex;
  // FILE_FLAG_FIRST_PIPE_INSTANCE with a single instance makes creation fail when a pipe of this
  // name already exists; remote clients are refused.
  pipe_ = CreateNamedPipeW(pipe_name_.c_str(),
                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0,
                           security.get());
  if (pipe_ == INVALID_HANDLE_VALUE) {
    error_ = "cannot create the instance pipe: " + error_text(GetLastError());
    return Outcome::Unguarded;
  }
  return Outcome::Primary;
}

void SingleInstance::listen(std::function<void(std::vector<std::string>)> on_arguments,
                            std::function<void(std::function<void()>)> post) {
  // Without a pipe, or with a listener already running, the call does nothing.
  if (pipe_ == INVALID_HANDLE_VALUE || thread_.joinable()) return;
  on_arguments_ = std::move(on_arguments);
  post_ = std::move(post);
  thread_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
  while (WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
    // serve_one answers false after a failed connect or a stop; the pause avoids spinning on
    // repeated failures, and after a stop it returns at once so the loop condition ends the
    // thread.
    if (!serve_one()) WaitForSingleObject(stop_, 50);  // a failed connect: no busy loop
  }
}

bool SingleInstance::serve_one() {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED o{};
  o.hEvent = event.get();
  DWORD n = 0;
  const BOOL started = ConnectNamedPipe(pipe_, &o);
  bool connected = false;
  // ERROR_PIPE_CONNECTED means a client connected before this call; the connection is good and no
  // wait is needed.
  if (!started && GetLastError() == ERROR_PIPE_CONNECTED) {
    connected = true;  // the client came between create and connect
  } else {
    connected = finish(pipe_, o, started, stop_, n, INFINITE);
  }
  if (!connected) {
    // Disconnecting resets the pipe so the next ConnectNamedPipe can accept a new client.
    DisconnectNamedPipe(pipe_);
    return false;
  }
  ULONG client = 0;
  std::string line;
  std::vector<std::string> argv;
  bool ok = GetNamedPipeClientProcessId(pipe_, &client) && process_is_current_user(client) &&
            read_line(pipe_, line, kLineLimit, stop_);
  if (ok) {
    Json parsed = Json::parse(line, nullptr, false);
    ok = parsed.is_array();
    for (const auto& a : parsed) {
      // Only an array whose every element is a string is accepted; otherwise the client gets no
      // reply and its read fails.
      if (!a.is_string()) ok = false;
    }
    if (ok) argv = parsed.get<std::vector<std::string>>();
  }
  if (ok) {
    write_all(pipe_, "ok\n", stop_);
    // Waits until the client has read the reply, since disconnecting discards unread data.
    FlushFileBuffers(pipe_);
  }
  DisconnectNamedPipe(pipe_);
  if (ok && post_) {
    // The arguments are moved into the task, and on_arguments_ runs wherever `post` runs it, not
    // on this thread.
    post_([this, argv = std::move(argv)]() mutable {
      if (on_arguments_) on_arguments_(std::move(argv));
    });
  }
  // True even for a rejected client, so the next connect follows without the 50 ms pause.
  return true;
}

}  // namespace tovira::platform::windows
