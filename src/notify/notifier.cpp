#include "notify/notifier.h"

#include "common/stop_wait.h"

namespace vidrella::notify {
namespace {

constexpr std::size_t kShownAnswer = 200;

bool limitedPerAccount(NotifyKind kind) {
  return kind != NotifyKind::RunEnded && kind != NotifyKind::StoppedByFault &&
         kind != NotifyKind::RecordNotWritten && kind != NotifyKind::Test;
}

}  // namespace

net::JsonPostAnswer postWebhook(const WebhookPost& post, int seconds, std::stop_token stop) {
  return net::HttpClient(kMostWebhookAnswerBytes).postJson(post.url, post.json, seconds, std::move(stop));
}

Notifier::Notifier(NotifierParts parts)
    : parts_(std::move(parts)),
      lastQueued_(parts_.sentTimesFile, kRepeatAfter, [this](const std::string& warning) {
        if (parts_.print) parts_.print("", warning);
      }) {
  // A plain thread, not the clock's: a post that hangs must never hold a run's virtual time still.
  worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

Notifier::~Notifier() {
  {
    // A message queued just before the end (the run that ended as the program closes) gets a moment.
    std::unique_lock lock(mutex_);
    // The message being posted has already left the queue, so posting_ has to be checked as well.
    // The wait releases the mutex, which the worker needs in order to finish.
    queued_.wait_for(lock, kGraceAtEnd, [this] { return queue_.empty() && !posting_; });
  }
  worker_.request_stop();
  queued_.notify_all();
  worker_.join();
}

bool Notifier::enabled() const {
  std::lock_guard lock(mutex_);
  return !parts_.settings.address.empty();
}

void Notifier::useSettings(NotifySettings settings) {
  std::lock_guard lock(mutex_);
  parts_.settings = std::move(settings);
}

bool Notifier::send(NotifyMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (parts_.settings.address.empty()) return false;
    if (queue_.size() >= kMostQueued) return false;
    if (limitedPerAccount(message.kind) &&
        !lastQueued_.claim(message.kind, message.account, parts_.clock.now()))
      return false;
    queue_.push_back(std::move(message));
  }
  queued_.notify_all();
  return true;
}

bool Notifier::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !posting_;
}

void Notifier::work(std::stop_token stop) {
  while (!stop.stop_requested()) {
    NotifyMessage message;
    NotifySettings settings;
    {
      std::unique_lock lock(mutex_);
      if (!waitUnlessStopped(queued_, lock, stop, [this] { return !queue_.empty(); })) return;
      message = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so idle() cannot report true between the two.
      posting_ = true;
      // The copy keeps one message's tries on the same settings, while messages still queued get
      // whatever useSettings() stored last.
      settings = parts_.settings;
    }
    deliver(message, settings, stop);
    {
      std::lock_guard lock(mutex_);
      posting_ = false;
    }
    queued_.notify_all();
  }
}

// With the defaults: post, wait 10 s, post, wait 20 s, post, then the printed line. A stop returns
// without printing.
void Notifier::deliver(const NotifyMessage& message, const NotifySettings& settings, std::stop_token stop) {
  std::chrono::milliseconds pause = parts_.firstPause;
  std::string problem;
  for (int tried = 1; tried <= parts_.tries; ++tried) {
    if (postOnce(message, settings, problem, stop) || stop.stop_requested()) return;
    if (tried < parts_.tries && !parts_.clock.waitFor(pause, stop)) return;
    pause *= 2;
  }
  if (parts_.print)
    parts_.print(message.account, "通知未能发送（" + std::string(kindKey(message.kind)) + "，" +
                                      printableAddress(settings.address) + "）：" + problem + "，已放弃");
}

bool Notifier::postOnce(const NotifyMessage& message, const NotifySettings& settings, std::string& problem,
                        std::stop_token stop) {
  WebhookPost post =
      webhookPost(settings.format, settings.address, settings.secret, message, parts_.clock.now());
  net::JsonPostAnswer answer = postWebhook(post, parts_.postSeconds, stop);
  if (!answer.failure.empty()) {
    problem = answer.failure;
    return false;
  }
  if (serviceAccepted(settings.format, answer.statusCode, answer.body)) return true;
  if (isRedirect(answer.statusCode)) {
    problem = redirectText(settings.address, answer.statusCode, answer.redirectTarget);
    return false;
  }
  problem = "HTTP " + std::to_string(answer.statusCode) + " " + answer.body.substr(0, kShownAnswer);
  return false;
}

}  // namespace vidrella::notify
