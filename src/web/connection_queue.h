#pragma once
// The server's workers and the connections waiting for one, bounded: at most `maxConnections` are open
// at once (served or waiting). A connection past the bound turns away the one that has waited longest
// for a worker (or itself, when none waits), so a flood of idle sockets can neither take every file
// descriptor nor keep a newly arrived client out. Each connection's job learns when it was accepted,
// so the time to receive a request head counts from there, however long it waited for a worker.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/clock.h"

namespace vidrella::web {

class ConnectionQueue final : public httplib::TaskQueue {
 public:
  // What the job of a connection runs with.
  struct Admission {
    Clock::TimePoint acceptedAt;
    bool turnedAway = false;  // close the connection at once, unread
  };

  ConnectionQueue(Clock& clock, std::size_t workers, std::size_t maxConnections);
  ~ConnectionQueue() override;

  // Called on the accepting thread with the job serving one new connection.
  void enqueue(std::function<void()> job) override;
  // Runs the jobs still waiting, then ends the workers.
  void shutdown() override;

  // On a job's thread while it runs: its connection's admission; nullptr outside a job.
  static const Admission* current();

 private:
  struct Waiting {
    std::function<void()> job;
    Admission admission;
  };
  static void run(Waiting& waiting);
  void work();

  Clock& clock_;
  const std::size_t maxConnections_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::size_t serving_ = 0;
  bool shuttingDown_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace vidrella::web
