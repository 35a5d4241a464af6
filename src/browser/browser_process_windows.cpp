// Windows: the browser gets its ends of two pipes, inherited and named by --remote-debugging-io-pipes,
// and runs only inside a job object that ends every process of the browser when the job's last handle
// closes (also when this program dies).
#ifdef _WIN32

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "browser/browser_process.h"
#include "browser/pipe_framing.h"
#include "common/wide_text.h"

namespace vidrella::browser {
namespace {

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

// Our ends of the two pipes are overlapped, so that a read or a write waits for the browser or for
// shutdown(), whichever comes first. The browser's ends are ordinary synchronous handles, as Chromium
// expects.
class HandlePipe final : public MessagePipe {
 public:
  HandlePipe(HANDLE read, HANDLE write)
      : read_(read),
        write_(write),
        readDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        shut_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HandlePipe() override {
    for (HANDLE h : {read_, write_, readDone_, writeDone_, shut_}) CloseHandle(h);
  }
  bool valid() const { return readDone_ && writeDone_ && shut_; }

  bool write(std::string_view message) override {
    std::string framed = framedMessage(message);
    std::lock_guard lock(writeMutex_);
    for (std::size_t done = 0; done < framed.size();) {
      if (isShut()) return false;
      DWORD sent = 0;
      if (!transfer(write_, writeDone_, framed.data() + done, framed.size() - done, kWriteLimit, sent)) {
        // A message cut short spoils every later one: the browser counts as gone.
        shutdown();
        return false;
      }
      done += sent;
    }
    return true;
  }

  std::optional<std::string> read() override {
    for (;;) {
      if (std::optional<std::string> message = frames_.next()) return message;
      if (isShut()) return std::nullopt;
      char chunk[65536];
      DWORD got = 0;
      if (!transfer(read_, readDone_, chunk, sizeof chunk, INFINITE, got) || got == 0) return std::nullopt;
      frames_.append(chunk, got);
    }
  }

  void shutdown() override { SetEvent(shut_); }

 private:
  // A browser that takes no part of a message for this long is hung.
  static constexpr DWORD kWriteLimit = 30000;

  bool isShut() const { return WaitForSingleObject(shut_, 0) == WAIT_OBJECT_0; }

  // One overlapped ReadFile or WriteFile (chosen by the handle), waiting at most `limit` and not after
  // shutdown(); false when it failed, timed out or was shut down.
  bool transfer(HANDLE handle, HANDLE done, void* data, std::size_t size, DWORD limit, DWORD& moved) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done;
    ResetEvent(done);
    auto length = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    BOOL finished = handle == read_ ? ReadFile(handle, data, length, nullptr, &overlapped)
                                    : WriteFile(handle, data, length, nullptr, &overlapped);
    if (!finished && GetLastError() != ERROR_IO_PENDING) return false;
    if (!finished) {
      HANDLE waits[2] = {done, shut_};
      if (WaitForMultipleObjects(2, waits, FALSE, limit) != WAIT_OBJECT_0) CancelIoEx(handle, &overlapped);
    }
    // Waits for the end of the operation (or of its cancellation) before `overlapped` goes.
    return GetOverlappedResult(handle, &overlapped, &moved, TRUE) != FALSE;
  }

  HANDLE read_;
  HANDLE write_;
  HANDLE readDone_;
  HANDLE writeDone_;
  HANDLE shut_;
  std::mutex writeMutex_;
  FrameBuffer frames_;  // used by the reading thread only
};

class WindowsBrowserProcess final : public BrowserHost {
 public:
  WindowsBrowserProcess(PROCESS_INFORMATION info, HANDLE job, std::unique_ptr<MessagePipe> pipe)
      : info_(info), job_(job), pipe_(std::move(pipe)) {}
  ~WindowsBrowserProcess() override {
    kill();
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    CloseHandle(job_);
  }
  std::unique_ptr<MessagePipe> takePipe() override { return std::move(pipe_); }
  long processId() const override { return static_cast<long>(info_.dwProcessId); }
  bool waitForExit(std::chrono::milliseconds wait) override {
    return WaitForSingleObject(info_.hProcess, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
  }
  void kill() override {
    TerminateJobObject(job_, 1);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  // The private bytes of every process in the browser's job: Windows keeps no proportional figure, and
  // private memory is what another browser would have to find room for.
  std::optional<std::int64_t> memoryBytes() const override {
    std::int64_t bytes = 0;
    bool found = false;
    for (DWORD id : jobProcessIds()) {
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
      if (!process) continue;
      PROCESS_MEMORY_COUNTERS_EX counters{};
      // A system that keeps no private figure (Wine says 0) gives the working set instead.
      if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
        SIZE_T used = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.WorkingSetSize;
        bytes += static_cast<std::int64_t>(used);
        found = found || used != 0;
      }
      CloseHandle(process);
    }
    if (!found) return std::nullopt;
    return bytes;
  }

 private:
  std::vector<DWORD> jobProcessIds() const {
    // A list with room for a browser's usual few dozen processes, grown when the job holds more.
    for (DWORD room = 64; room <= 4096; room *= 4) {
      std::vector<char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR));
      auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
      if (QueryInformationJobObject(job_, JobObjectBasicProcessIdList, list,
                                    static_cast<DWORD>(buffer.size()), nullptr) ||
          GetLastError() == ERROR_MORE_DATA) {
        if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses) continue;
        std::vector<DWORD> ids;
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
          ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        return ids;
      }
      break;
    }
    return {static_cast<DWORD>(info_.dwProcessId)};
  }

  PROCESS_INFORMATION info_;
  HANDLE job_;
  std::unique_ptr<MessagePipe> pipe_;
};

std::wstring handleNumber(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// The system's words for an error code, with the code.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words(text ? text : L"", length);
  if (text) LocalFree(text);
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  std::string out;
  if (!words.empty()) {
    out = wide_text::toUtf8(words) + " ";
  }
  return out + "(error " + std::to_string(code) + ")";
}

// A job whose processes all end when its last handle closes; nullptr when none can be made.
HANDLE jobThatEndsItsProcesses() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    DWORD code = GetLastError();
    CloseHandle(job);
    SetLastError(code);
    return nullptr;
  }
  return job;
}

// The two pipes between this program and the browser. Each is a named pipe of its own, made for this
// launch only (one instance, no remote clients), whose server end is ours and overlapped; the browser's
// end is opened at once, inheritable and synchronous.
struct BrowserPipes {
  HANDLE ourRead = nullptr, ourWrite = nullptr;
  HANDLE browserRead = nullptr, browserWrite = nullptr;

  BrowserPipes() = default;
  BrowserPipes(const BrowserPipes&) = delete;
  BrowserPipes& operator=(const BrowserPipes&) = delete;
  ~BrowserPipes() {
    closeBrowserEnds();
    for (HANDLE h : {ourRead, ourWrite}) {
      if (h) CloseHandle(h);
    }
  }

  bool create() {
    return pipe(PIPE_ACCESS_INBOUND, GENERIC_WRITE, ourRead, browserWrite) &&
           pipe(PIPE_ACCESS_OUTBOUND, GENERIC_READ, ourWrite, browserRead);
  }

  void closeBrowserEnds() {
    for (HANDLE* h : {&browserRead, &browserWrite}) {
      if (*h) CloseHandle(*h);
      *h = nullptr;
    }
  }

  // Our ends as the message pipe; nullptr when its events cannot be made.
  std::unique_ptr<HandlePipe> takeOurs() {
    auto taken = std::make_unique<HandlePipe>(ourRead, ourWrite);
    ourRead = ourWrite = nullptr;
    return taken->valid() ? std::move(taken) : nullptr;
  }

 private:
  static bool pipe(DWORD direction, DWORD browserAccess, HANDLE& ours, HANDLE& browsers) {
    static std::atomic<unsigned> made{0};
    std::wstring name = L"\\\\.\\pipe\\vidrella-devtools-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++made) + L"-" + std::to_wstring(GetTickCount64());
    ours = CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                            kBufferBytes, kBufferBytes, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
      ours = nullptr;
      return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    browsers = CreateFileW(name.c_str(), browserAccess, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (browsers == INVALID_HANDLE_VALUE) {
      browsers = nullptr;
      return false;
    }
    return true;
  }

  static constexpr DWORD kBufferBytes = 1 << 16;
};

}  // namespace

bool runningAsAdministrator() {
  return false;
}  // the sandbox works for administrators on Windows

std::unique_ptr<BrowserHost> startBrowserProcess(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 std::string& error) {
  BrowserPipes pipes;
  std::unique_ptr<HandlePipe> ours = pipes.create() ? pipes.takeOurs() : nullptr;
  if (!ours) {
    error = "cannot make the pipes to the browser: " + systemMessage(GetLastError());
    return nullptr;
  }
  std::wstring commandLine = quoted(wide_text::fromUtf8(executable));
  commandLine += L" --remote-debugging-pipe --remote-debugging-io-pipes=" + handleNumber(pipes.browserRead) +
                 L"," + handleNumber(pipes.browserWrite);
  for (const auto& argument : arguments) commandLine += L" " + quoted(wide_text::fromUtf8(argument));

  // Only the browser's two pipe ends are inherited.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::uint64_t> attributeBuffer(size / sizeof(std::uint64_t) + 1);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  HANDLE inherited[2] = {pipes.browserRead, pipes.browserWrite};
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    error = "process attributes failed: " + systemMessage(GetLastError());
    return nullptr;
  }
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    error = "process attributes failed: " + systemMessage(GetLastError());
    DeleteProcThreadAttributeList(attributes);
    return nullptr;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  std::wstring exe = wide_text::fromUtf8(executable);
  BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                &startup.StartupInfo, &info);
  DWORD startError = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  pipes.closeBrowserEnds();
  if (!started) {
    error = "cannot start " + executable + ": " + systemMessage(startError);
    return nullptr;
  }

  // The browser runs only inside the job: a browser that could outlive this program, or that close()
  // could not end, would keep its profile from the next launch.
  HANDLE job = jobThatEndsItsProcesses();
  if (!job || !AssignProcessToJobObject(job, info.hProcess)) {
    error = "cannot tie the browser to this program: " + systemMessage(GetLastError());
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 5000);
    for (HANDLE h : {info.hThread, info.hProcess, job}) {
      if (h) CloseHandle(h);
    }
    return nullptr;
  }
  ResumeThread(info.hThread);
  return std::make_unique<WindowsBrowserProcess>(info, job, std::move(ours));
}

}  // namespace vidrella::browser

#endif  // _WIN32
