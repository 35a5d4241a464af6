// The components of the program behind the shell's Services. Each operation the shell calls is one
// call into the component that owns it.

#include <memory>

#include "app/services.h"
#include "app/shell_ui.h"
#include "publish/category_catalog.h"
#include "settings/settings_store.h"

namespace vidrella::app {
namespace {

class WiredServices : public Services {
 public:
  explicit WiredServices(ShellContext& context)
      : context_(context), settings_(context.runDir), categories_(context.model) {}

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
    if (control == "按钮4") categories_.refresh();
  }

  void onComboChosen(const std::string& control) override {
    if (control == publish::CategoryCatalog::kFirstLevelCombo) categories_.followFirstLevel();
  }

 private:
  ShellContext& context_;
  settings::SettingsStore settings_;
  publish::CategoryCatalog categories_;
};

}  // namespace

std::unique_ptr<Services> makeWiredServices(ShellContext& context) {
  return std::make_unique<WiredServices>(context);
}

}  // namespace vidrella::app
