#include "web/connection_queue.h"

#include <algorithm>
#include <optional>

namespace vidrella::web {
namespace {

thread_local const ConnectionQueue::Admission* currentAdmission = nullptr;

}  // namespace

ConnectionQueue::ConnectionQueue(Clock& clock, std::size_t workers, std::size_t maxConnections)
    : clock_(clock), maxConnections_(std::max<std::size_t>(maxConnections, 1)) {
  const std::size_t count = std::max<std::size_t>(workers, 1);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

ConnectionQueue::~ConnectionQueue() {
  shutdown();
}

const ConnectionQueue::Admission* ConnectionQueue::current() {
  return currentAdmission;
}

void ConnectionQueue::run(Waiting& waiting) {
  currentAdmission = &waiting.admission;
  waiting.job();
  currentAdmission = nullptr;
}

void ConnectionQueue::enqueue(std::function<void()> job) {
  Waiting arrived{std::move(job), Admission{clock_.now()}};
  std::optional<Waiting> turnedAway;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() + serving_ < maxConnections_) {
      waiting_.push_back(std::move(arrived));
    } else if (waiting_.empty()) {
      turnedAway = std::move(arrived);  // every connection is being served: the newest goes
    } else {
      turnedAway = std::move(waiting_.front());  // the one that waited longest goes, the newest waits
      waiting_.pop_front();
      waiting_.push_back(std::move(arrived));
    }
  }
  wake_.notify_one();
  if (turnedAway) {
    turnedAway->admission.turnedAway = true;
    run(*turnedAway);  // its job only closes the socket
  }
}

void ConnectionQueue::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (shuttingDown_) return;
    shuttingDown_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
}

void ConnectionQueue::work() {
  for (;;) {
    Waiting next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !waiting_.empty() || shuttingDown_; });
      if (waiting_.empty()) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
      ++serving_;
    }
    run(next);
    std::lock_guard lock(mutex_);
    --serving_;
  }
}

}  // namespace vidrella::web
