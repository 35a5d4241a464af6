#include "form/window_design.h"

namespace vidrella::form {

const std::vector<ControlSpec>& windowDesign() {
  static const std::vector<ControlSpec> design = {
      {.name = std::string(kWindow), .kind = ControlKind::Window, .geometry = {50, 50, 1026, 570}},
  };
  return design;
}

const ControlSpec* findControl(std::string_view name) {
  for (const auto& spec : windowDesign())
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace vidrella::form
