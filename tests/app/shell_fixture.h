#pragma once
// A Qt event loop for in-process tests of the shell, a recording front end and recording services.

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/services.h"
#include "app/shell_ui.h"

namespace vidrella::testing {

// Qt allows one application object in a process, so an existing one is reused. The object keeps
// references to argc and argv, which is why these are static, and it is never deleted.
inline QCoreApplication& qtApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or `seconds` have passed; gives `done()`. The default only
// bounds a hang: a slow, busy machine never reaches it.
inline bool processEventsUntil(const std::function<bool()>& done, double seconds = 180) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline: one that already holds returns true without
  // handling any event, and one fulfilled in the last pass still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The short sleep keeps an idle loop from using a whole core while other threads or processes
    // do the work.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Keeps a log of the calls in order, each with what the model showed at that moment where it matters.
class EventLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // The copy is made under the lock, so a test can go through it while other threads add entries.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  int count(const std::string& entry) const {
    int n = 0;
    // This counts in a copy from entries() and takes no lock itself: the mutex is not recursive,
    // and locking it here as well would deadlock.
    for (const auto& e : entries())
      if (e == entry) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class RecordingUi : public app::ShellUi {
 public:
  explicit RecordingUi(EventLog& log) : log_(log) {}
  void showMessage(const std::string& text) override { log_.add("message:" + text); }
  void hideWindow() override { log_.add("hide"); }
  // This call leaves no entry in the log and answers as if no folder had been chosen.
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void openLocation(const std::string& target) override { log_.add("open:" + target); }

 private:
  EventLog& log_;
};

class RecordingServices : public app::Services {
 public:
  RecordingServices(app::ShellContext& context, EventLog& log) : context_(context), log_(log) {}

  // This text is handed back by checkBrowser as the result of the check, so a test sets it before
  // the shell starts.
  std::string browserMessage;
  // While this is empty, starting the practice platform fails with "port taken".
  std::string practiceUrl;
  // Each loader stores the id of the thread it runs on, and the test reads it from another thread,
  // hence the atomics. The default id belongs to no thread and means that the loader has not run.
  std::atomic<std::thread::id> accountLoaderThread{}, categoryLoaderThread{};

  void initBrowserComponent() override { log_.add("initBrowser"); }
  void restoreSettings(const std::string& path) override {
    // The entry includes a text of the model at this moment, so a test can tell what was already
    // set when the restoring began.
    log_.add("restore:" + path + " cover=" + context_.model.text("编辑框_随机封面目录"));
  }
  std::string checkBrowser() override {
    log_.add("checkBrowser caption=" + context_.model.text("窗口"));
    return browserMessage;
  }
  std::string startPracticePlatform(int port, std::string& error) override {
    log_.add("practice:" + std::to_string(port));
    if (practiceUrl.empty()) error = "port taken";
    return practiceUrl;
  }
  void loadAccounts(std::stop_token) override {
    accountLoaderThread = std::this_thread::get_id();
    log_.add("loadAccounts");
  }
  void loadCategories(std::stop_token) override {
    categoryLoaderThread = std::this_thread::get_id();
    log_.add("loadCategories");
  }
  void saveSettings(const std::string& path) override { log_.add("save:" + path); }
  void applyRecommendedSettings() override { log_.add("recommended"); }
  void toggleRun() override { log_.add("toggle"); }
  void prepareRun(const std::string& base) override { log_.add("prepareRun:" + base); }
  void checkAccounts(std::function<void(int)> done) override {
    log_.add("checkAccounts");
    // The callback runs before checkAccounts returns. It is tested first because calling an empty
    // std::function throws.
    if (done) done(0);
  }
  void loginAndWait(const std::string& cacheId, std::function<void()> closed) override {
    log_.add("login:" + cacheId);
    if (closed) closed();
  }
  void onCommand(const std::string& control) override { log_.add("command:" + control); }

 private:
  app::ShellContext& context_;
  EventLog& log_;
};

}  // namespace vidrella::testing
