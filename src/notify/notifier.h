#pragma once
// The queue of the operator's messages, posted on a thread of its own so that no run ever waits for a
// webhook: each post is bounded in time and tried a few times with growing pauses, then dropped with a
// printed line. An account gets at most one message of a kind per hour, also across starts.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "common/clock.h"
#include "net/http_client.h"
#include "notify/notify_format.h"
#include "notify/notify_settings.h"
#include "notify/sent_times.h"

namespace vidrella::notify {

// A line for the operator about an account ("" for none): the run's printed lines.
using PrintLine = std::function<void(std::string_view account, std::string_view text)>;

struct NotifierParts {
  NotifySettings settings;
  Clock& clock;
  PrintLine print;
  int postSeconds = 10;  // the bound of each phase of a post
  int tries = 3;         // posts of one message before it is dropped
  std::chrono::milliseconds firstPause = std::chrono::seconds(10);  // doubled after each failed post
  // Where the last sending times are kept across starts (<run>/data/notify-sent.json); "" for none.
  std::string sentTimesFile;
};

// The most of a webhook's reply that is read: the services answer a few dozen bytes.
inline constexpr std::size_t kMostWebhookAnswerBytes = std::size_t{1} << 20;

// One post of a message to its webhook, its reply read up to kMostWebhookAnswerBytes; a redirect is the
// answer (it is never followed).
net::JsonPostAnswer postWebhook(const WebhookPost& post, int seconds, std::stop_token stop);

inline constexpr std::size_t kMostQueued = 200;
inline constexpr std::chrono::hours kRepeatAfter{1};
// How long the end waits for the messages still queued before it drops them.
inline constexpr std::chrono::seconds kGraceAtEnd{3};

class Notifier {
 public:
  explicit Notifier(NotifierParts parts);
  ~Notifier();  // waits up to kGraceAtEnd for the queue, then abandons a post and drops the rest
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Whether an address is set.
  bool enabled() const;
  // The settings for the messages sent from now on (the operator may change them between runs).
  void useSettings(NotifySettings settings);
  // Queues the message; false when no address is set, when the account had this kind of message within
  // the hour (messages about the run or the program have no such limit) or when the queue is full.
  bool send(NotifyMessage message);
  // Nothing queued and no post in progress.
  bool idle() const;

 private:
  void work(std::stop_token stop);
  void deliver(const NotifyMessage& message, const NotifySettings& settings, std::stop_token stop);
  bool postOnce(const NotifyMessage& message, const NotifySettings& settings, std::string& problem,
                std::stop_token stop);

  NotifierParts parts_;
  mutable std::mutex mutex_;
  std::condition_variable_any queued_;
  std::deque<NotifyMessage> queue_;
  bool posting_ = false;
  SentTimes lastQueued_;  // guarded by mutex_
  std::jthread worker_;   // last: it ends before the rest goes
};

}  // namespace vidrella::notify
