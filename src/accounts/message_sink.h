#pragma once
// Where the account commands send a message for the operator. The window shows each one in a message
// box with one OK button and the title "信息：", owned by the main window.

#include <string_view>

namespace vidrella::accounts {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void showMessage(std::string_view text) = 0;
};

}  // namespace vidrella::accounts
