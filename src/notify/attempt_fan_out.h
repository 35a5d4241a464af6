#pragma once
// Several observers of a run's attempts where the run takes one: each is told, in the order given.

#include <vector>

#include "run/upload_scheduler.h"

namespace vidrella::notify {

class AttemptFanOut final : public run::AttemptObserver {
 public:
  explicit AttemptFanOut(std::vector<run::AttemptObserver*> observers) : observers_(std::move(observers)) {}

  void attemptFinished(const run::AttemptReport& report) override {
    for (run::AttemptObserver* observer : observers_) observer->attemptFinished(report);
  }
  void attemptSubmitting(const run::AttemptReport& report) override {
    for (run::AttemptObserver* observer : observers_) observer->attemptSubmitting(report);
  }
  void pageLeaving(const run::AttemptReport& report, int page) override {
    for (run::AttemptObserver* observer : observers_) observer->pageLeaving(report, page);
  }

 private:
  std::vector<run::AttemptObserver*> observers_;
};

}  // namespace vidrella::notify
