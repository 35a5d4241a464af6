// Windows: the browser gets two inherited anonymous pipes named by --remote-debugging-io-pipes, and is
// put into a job object that ends every process of the browser when the job's last handle closes
// (also when this program dies).
#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "browser/browser_process.h"

namespace vidrella::browser {
namespace {

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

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

class HandlePipe final : public MessagePipe {
 public:
  HandlePipe(HANDLE read, HANDLE write) : read_(read), write_(write) {}
  ~HandlePipe() override {
    CloseHandle(read_);
    CloseHandle(write_);
  }

  bool write(std::string_view message) override {
    std::string framed(message);
    framed.push_back('\0');
    std::lock_guard lock(mutex_);
    if (shut_) return false;
    DWORD sent = 0;
    std::size_t done = 0;
    while (done < framed.size()) {
      if (!WriteFile(write_, framed.data() + done, static_cast<DWORD>(framed.size() - done), &sent,
                     nullptr)) {
        return false;
      }
      done += sent;
    }
    return true;
  }

  std::optional<std::string> read() override {
    for (;;) {
      std::size_t end = buffer_.find('\0');
      if (end != std::string::npos) {
        std::string message = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return message;
      }
      char chunk[65536];
      DWORD got = 0;
      if (!ReadFile(read_, chunk, sizeof chunk, &got, nullptr) || got == 0) return std::nullopt;
      buffer_.append(chunk, got);
    }
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shut_ = true;
    }
    CancelIoEx(read_, nullptr);
  }

 private:
  HANDLE read_;
  HANDLE write_;
  std::mutex mutex_;
  bool shut_ = false;
  std::string buffer_;
};

class WindowsBrowserProcess final : public BrowserProcess {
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

 private:
  PROCESS_INFORMATION info_;
  HANDLE job_;
  std::unique_ptr<MessagePipe> pipe_;
};

}  // namespace

bool runningAsAdministrator() {
  return false;
}  // the sandbox works for administrators on Windows

std::unique_ptr<BrowserProcess> startBrowserProcess(const std::string& executable,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childRead = nullptr, ourWrite = nullptr, ourRead = nullptr, childWrite = nullptr;
  if (!CreatePipe(&childRead, &ourWrite, &inherit, 0) || !CreatePipe(&ourRead, &childWrite, &inherit, 0)) {
    error = "CreatePipe failed";
    return nullptr;
  }
  SetHandleInformation(ourWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(ourRead, HANDLE_FLAG_INHERIT, 0);
  auto closeAll = [&] {
    for (HANDLE h : {childRead, ourWrite, ourRead, childWrite}) CloseHandle(h);
  };

  std::wstring commandLine = quoted(wide(executable));
  commandLine += L" --remote-debugging-pipe --remote-debugging-io-pipes=" +
                 std::to_wstring(reinterpret_cast<std::uintptr_t>(childRead)) + L"," +
                 std::to_wstring(reinterpret_cast<std::uintptr_t>(childWrite));
  for (const auto& argument : arguments) commandLine += L" " + quoted(wide(argument));

  // Only the two pipe ends are inherited.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributeBuffer(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  HANDLE inherited[2] = {childRead, childWrite};
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    closeAll();
    error = "process attributes failed";
    return nullptr;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  std::wstring exe = wide(executable);
  BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(attributes);
  CloseHandle(childRead);
  CloseHandle(childWrite);
  if (!started) {
    CloseHandle(ourRead);
    CloseHandle(ourWrite);
    error = "CreateProcess failed: " + std::to_string(GetLastError());
    return nullptr;
  }

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (job) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  return std::make_unique<WindowsBrowserProcess>(info, job, std::make_unique<HandlePipe>(ourRead, ourWrite));
}

}  // namespace vidrella::browser

#endif  // _WIN32
