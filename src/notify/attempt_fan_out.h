#pragma once
// Several observers of a run's attempts where the run takes one: each is told, in the order given; a
// record that one of them could not write is the answer (the first one's words).

#include <string>
#include <string_view>
#include <vector>

#include "run/upload_scheduler.h"

namespace vidrella::notify {

class AttemptFanOut final : public run::AttemptObserver {
 public:
  explicit AttemptFanOut(std::vector<run::AttemptObserver*> observers) : observers_(std::move(observers)) {}

  std::string attemptFinished(const run::AttemptReport& report) override {
    return each([&](run::AttemptObserver& observer) { return observer.attemptFinished(report); });
  }
  std::string attemptStarting(const run::AttemptReport& report) override {
    return each([&](run::AttemptObserver& observer) { return observer.attemptStarting(report); });
  }
  std::string timeSkipped(const run::AttemptReport& report) override {
    return each([&](run::AttemptObserver& observer) { return observer.timeSkipped(report); });
  }
  std::string attemptSubmitting(const run::AttemptReport& report) override {
    return each([&](run::AttemptObserver& observer) { return observer.attemptSubmitting(report); });
  }
  void pageLeaving(const run::AttemptReport& report, int page) override {
    for (run::AttemptObserver* observer : observers_) observer->pageLeaving(report, page);
  }
  void recordNotWritten(const run::AttemptReport& report, std::string_view message) override {
    for (run::AttemptObserver* observer : observers_) observer->recordNotWritten(report, message);
  }

 private:
  template <class Note>
  std::string each(const Note& note) {
    std::string problem;
    for (run::AttemptObserver* observer : observers_)
      if (std::string unwritten = note(*observer); problem.empty()) problem = std::move(unwritten);
    return problem;
  }

  std::vector<run::AttemptObserver*> observers_;
};

}  // namespace vidrella::notify
