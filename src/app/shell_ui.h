#pragma once
// What the application shell needs from its front end: the main window, or the headless runner's
// stand-in that writes messages to the standard error stream.

#include <optional>
#include <string>
#include <utility>

namespace vidrella::app {

class ShellUi {
 public:
  virtual ~ShellUi() = default;
  // A message box titled "信息：" with one OK button, owned by the main window; does not block.
  virtual void showMessage(const std::string& text) = 0;
  virtual void hideWindow() = 0;
  // The folder the operator picked, nullopt when cancelled or no window exists.
  virtual std::optional<std::string> chooseFolder(const std::string& title,
                                                  const std::string& startFolder) = 0;
  // Opens a folder or a web address in the desktop's default program.
  virtual void openLocation(const std::string& pathOrUrl) = 0;
  // Width and height of the primary screen in pixels; nullopt without a screen.
  virtual std::optional<std::pair<int, int>> screenSize() const { return std::nullopt; }
};

// The front end of --headless: no window; messages go to stderr.
class HeadlessUi : public ShellUi {
 public:
  void showMessage(const std::string& text) override;
  void hideWindow() override {}
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void openLocation(const std::string&) override {}
};

// Hands every call on to the front end currently attached, so components can hold a reference that
// stays valid when the window arrives after them.
class ForwardingUi : public ShellUi {
 public:
  explicit ForwardingUi(ShellUi* target) : target_(target) {}
  void setTarget(ShellUi* target) { target_ = target; }
  void showMessage(const std::string& text) override { target_->showMessage(text); }
  void hideWindow() override { target_->hideWindow(); }
  std::optional<std::string> chooseFolder(const std::string& title, const std::string& startFolder) override {
    return target_->chooseFolder(title, startFolder);
  }
  void openLocation(const std::string& pathOrUrl) override { target_->openLocation(pathOrUrl); }
  std::optional<std::pair<int, int>> screenSize() const override { return target_->screenSize(); }

 private:
  ShellUi* target_;
};

}  // namespace vidrella::app
