#pragma once
// The operator's test message (--notify-test and the 通知 page's button): one post, no retry, and what
// the service answered.

#include <stop_token>
#include <string>

#include "common/clock.h"
#include "notify/notify_settings.h"

namespace vidrella::notify {

enum class TestVerdict { Taken, Refused, NoAddress };

struct TestResult {
  TestVerdict verdict = TestVerdict::NoAddress;
  std::string report;  // for the operator: the address as printable, the HTTP status and the answer (cut)
};

inline constexpr int kTestPostSeconds = 15;
inline constexpr std::size_t kShownAnswerBytes = 300;

TestResult sendTestMessage(const NotifySettings& settings, Clock& clock, std::stop_token stop = {});

}  // namespace vidrella::notify
