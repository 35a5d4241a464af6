// The components of the program behind the shell's Services. Each operation the shell calls is one
// call into the component that owns it.

#include <memory>

#include "app/services.h"
#include "app/shell_ui.h"
#include "publish/category_catalog.h"

namespace vidrella::app {
namespace {

class WiredServices : public Services {
 public:
  explicit WiredServices(ShellContext& context) : context_(context), categories_(context.model) {}

  void loadCategories(std::stop_token) override { categories_.fillFirstLevel(); }

  void onCommand(const std::string& control) override {
    if (control == "按钮4") categories_.refresh();
  }

  void onComboChosen(const std::string& control) override {
    if (control == publish::CategoryCatalog::kFirstLevelCombo) categories_.followFirstLevel();
  }

 private:
  ShellContext& context_;
  publish::CategoryCatalog categories_;
};

}  // namespace

std::unique_ptr<Services> makeWiredServices(ShellContext& context) {
  return std::make_unique<WiredServices>(context);
}

}  // namespace vidrella::app
