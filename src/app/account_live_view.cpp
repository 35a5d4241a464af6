// The live view the console shows, apart from the rest of the account browsers so that their tests need
// no picture of a page.

#include "app/account_browsers.h"

namespace vidrella::app {

std::shared_ptr<browser::LiveView> startedLiveView(browser::BrowserDriver& driver, int page,
                                                   std::function<bool()> viewOnly, std::string& why) {
  auto view = std::make_shared<browser::LiveView>(driver, page, std::move(viewOnly));
  browser::DriverResult<bool> started = view->start();
  if (started.value()) return view;
  why = "无法显示此账号的浏览器页面：" +
        (started.reason().empty() ? std::string("没有画面") : started.reason());
  return nullptr;
}

}  // namespace vidrella::app
