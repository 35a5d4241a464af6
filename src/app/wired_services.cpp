// The components of the program behind the shell's Services. Each operation the shell calls is one
// call into the component that owns it.

#include <QThread>
#include <memory>
#include <optional>

#include "accounts/account_store.h"
#include "app/command_line.h"
#include "app/services.h"
#include "app/shell_ui.h"
#include "app/ui_dispatcher.h"
#include "browser/browser_check.h"
#include "browser/cdp_browser_driver.h"
#include "common/file_util.h"
#include "desktop/desktop_shell.h"
#include "practice/practice_server.h"
#include "practice/sample_data.h"
#include "publish/category_catalog.h"
#include "run/material_picker.h"
#include "settings/settings_store.h"

namespace vidrella::app {
namespace {

// Messages of the components, shown by the front end on the UI thread whichever thread sends them.
class UiMessages : public accounts::MessageSink {
 public:
  UiMessages(ShellUi& ui, UiDispatcher& uiThread) : ui_(ui), uiThread_(uiThread) {}
  void showMessage(std::string_view text) override {
    if (QThread::currentThread() == uiThread_.thread()) return ui_.showMessage(std::string(text));
    uiThread_.post([&ui = ui_, message = std::string(text)] { ui.showMessage(message); });
  }

 private:
  ShellUi& ui_;
  UiDispatcher& uiThread_;
};

std::optional<accounts::AccountMenuCommand> menuCommand(const accounts::AccountMenu& menu,
                                                        const std::string& item) {
  for (const auto& entry : menu)
    if (entry.text == item) return entry.command;
  return std::nullopt;
}

class WiredServices : public Services {
 public:
  explicit WiredServices(ShellContext& context)
      : context_(context),
        messages_(context.ui, context.uiThread),
        settings_(context.runDir),
        categories_(context.model),
        accounts_(context.runDir, context.model, context.state, desktop_, messages_) {}

  void initBrowserComponent() override {
    browser_ = std::make_unique<browser::CdpBrowserDriver>();
    browser_->setWorkDirectory(context_.runDir);
  }

  std::string checkBrowser() override {
    return browser_ ? browser::runBrowserCheck(context_.model, *browser_, context_.state) : std::string();
  }

  // The practice platform logs every browser in by itself; a data folder without accounts gets the
  // sample accounts with material, so that a run can start at once.
  std::string startPracticePlatform(int port, std::string& error) override {
    practice::createSampleAccounts(context_.runDir);
    practice_ = std::make_unique<practice::PracticeServer>(files::joinPath(context_.runDir, "practice"),
                                                           practice::commandLinePracticeOptions());
    if (!practice_->start(port)) {
      practice_.reset();
      error = "127.0.0.1:" + std::to_string(port) + " 无法监听";
      return {};
    }
    return practice_->baseUrl();
  }

  void stopPracticePlatform() override {
    if (practice_) practice_->stop();
  }

  void loadAccounts(std::stop_token) override { accounts_.loadAllAccounts(); }

  void onCheckedByOperator(const std::string& control) override {
    if (control == run::material_controls::kDisposeMove)
      run::applyUsedFolderDefault(context_.model, context_.runDir);
  }

  void onMenuItem(const std::string& item) override {
    auto command = menuCommand(accounts_.showAccountMenu(), item);
    if (command) accounts_.runMenuCommand(*command);
  }

  bool menuItemEnabled(const std::string& item) override {
    for (const auto& entry : accounts_.showAccountMenu())
      if (entry.text == item) return entry.enabled;
    return true;
  }

  void onRowClicked(int) override { accounts_.selectRow(); }

  void restoreSettings(const std::string& settingsPath) override {
    std::string path = settingsPath;
    settings_.restoreEditBoxes(context_.model, path);
    settings_.restoreRadioButtons(context_.model, path);
  }

  void saveSettings(const std::string& settingsPath) override {
    std::string path = settingsPath;
    settings_.saveEditBoxes(context_.model, path);
    settings_.saveRadioButtons(context_.model, path);
    settings_.saveComboBoxes(context_.model, path);
  }

  void applyRecommendedSettings() override {
    settings::SettingsStore::applyRecommendedSettings(context_.model);
  }

  void loadCategories(std::stop_token) override { categories_.fillFirstLevel(); }

  void onCommand(const std::string& control) override {
    if (control == "按钮4") return categories_.refresh();
    if (control == "按钮8") return chooseMaterialFolder();
    if (control == "按钮11" && browser_)
      return browser::runVersionQuery(context_.model, *browser_, context_.state, kProgramVersion);
    if (control == "按钮_读取所有账号") return void(accounts_.loadAllAccounts());
    if (control == "按钮_删除本账号") return accounts_.deleteCurrentAccount();
    if (control == "按钮_修改账号信息") return void(accounts_.modifyAccount());
  }

  void onComboChosen(const std::string& control) override {
    if (control == publish::CategoryCatalog::kFirstLevelCombo) categories_.followFirstLevel();
  }

 private:
  void chooseMaterialFolder() {
    run::chooseMaterialFolder(context_.model, context_.runDir,
                              [this](std::string_view title, std::string_view start) {
                                return context_.ui.chooseFolder(std::string(title), std::string(start));
                              });
  }

  ShellContext& context_;
  desktop::DesktopShell desktop_;
  UiMessages messages_;
  settings::SettingsStore settings_;
  publish::CategoryCatalog categories_;
  accounts::AccountStore accounts_;
  std::unique_ptr<browser::CdpBrowserDriver> browser_;
  std::unique_ptr<practice::PracticeServer> practice_;
};

}  // namespace

std::unique_ptr<Services> makeWiredServices(ShellContext& context) {
  return std::make_unique<WiredServices>(context);
}

}  // namespace vidrella::app
