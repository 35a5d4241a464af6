#include "notify/test_message.h"

#include "notify/notifier.h"

namespace vidrella::notify {

TestResult sendTestMessage(const NotifySettings& settings, Clock& clock, std::stop_token stop) {
  TestResult result;
  if (settings.address.empty()) {
    result.report = "没有设置通知地址（通知页的 编辑框_通知地址），测试消息未发送";
    return result;
  }
  NotifyMessage message{NotifyKind::Test, {}, {}, "测试消息：通知设置可以使用", {}};
  WebhookPost post = webhookPost(settings.format, settings.address, settings.secret, message, clock.now());
  net::JsonPostAnswer answer = postWebhook(post, kTestPostSeconds, stop);
  std::string where =
      printableAddress(settings.address) + "（" + std::string(formatName(settings.format)) + "）";
  if (!answer.failure.empty()) {
    result.verdict = TestVerdict::Refused;
    result.report = "测试消息未能发送到 " + where + "：" + answer.failure;
    return result;
  }
  if (isRedirect(answer.statusCode)) {
    result.verdict = TestVerdict::Refused;
    result.report = "测试消息未送达 " + where + "：" +
                    redirectText(settings.address, answer.statusCode, answer.redirectTarget) +
                    "（通知不跟随转向，请把通知地址改为转向后的地址）";
    return result;
  }
  bool taken = serviceAccepted(settings.format, answer.statusCode, answer.body);
  result.verdict = taken ? TestVerdict::Taken : TestVerdict::Refused;
  std::string shown = answer.body.substr(0, kShownAnswerBytes);
  if (shown.size() < answer.body.size()) shown += "…";
  result.report = std::string(taken ? "测试消息已送达 " : "测试消息被拒绝：") + where + "，HTTP " +
                  std::to_string(answer.statusCode) + "，回答：" + shown;
  return result;
}

}  // namespace vidrella::notify
