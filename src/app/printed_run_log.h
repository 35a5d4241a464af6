#pragma once
// The headless run's lines on standard output: local time, account id, nickname, text; every part
// printed so that nothing in it can steer the terminal.

#include <iostream>
#include <mutex>
#include <ostream>
#include <string_view>

#include "common/clock.h"
#include "form/form_model.h"
#include "run/run_board.h"

namespace vidrella::app {

class PrintedRunLog : public run::RunLog {
 public:
  PrintedRunLog(const form::FormModel& model, Clock& clock, std::ostream& out = std::cout)
      : model_(model), clock_(clock), out_(out) {}
  void line(std::string_view cacheId, std::string_view text) override;

 private:
  const form::FormModel& model_;
  Clock& clock_;
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace vidrella::app
