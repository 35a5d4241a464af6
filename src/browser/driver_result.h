#pragma once
// What a browser call came to: the value the caller reads (the failure value when it failed: false, 0,
// "" or no pages) and, on failure, what kind of failure it was and the browser's own words, so that a
// run can tell the operator why an attempt failed. The kind travels with the result from the protocol
// layer up; nothing is read back out of the words. A caller says value() to read the value, and one that
// wants neither value nor failure says so.

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace vidrella::browser {

enum class FailureKind {
  None,
  Timeout,          // no answer in time
  Stopped,          // the caller's stop was requested
  PageClosed,       // the page is gone (closed, crashed, navigated away from its target)
  BrowserGone,      // the browser process ended or its pipe closed
  Protocol,         // the browser answered with an error
  ElementNotFound,  // no element matches the selector
  LaunchFailed,     // the browser could not be started
};

std::string_view failureKindText(FailureKind kind);

template <typename T>
class [[nodiscard]] DriverResult {
 public:
  DriverResult(T value = T{}) : value_(std::move(value)) {}  // NOLINT: a plain value is a success
  static DriverResult failed(FailureKind kind, std::string message, T fallback = T{}) {
    DriverResult result(std::move(fallback));
    result.kind_ = kind;
    result.message_ = std::move(message);
    return result;
  }

  bool ok() const { return kind_ == FailureKind::None; }
  FailureKind failure() const { return kind_; }
  const std::string& message() const { return message_; }
  const T& value() const& { return value_; }
  T value() && { return std::move(value_); }
  // The same failure for an operation that gives another kind of value.
  template <typename U>
  DriverResult<U> failureAs(U fallback = U{}) const {
    return DriverResult<U>::failed(kind_, message_, std::move(fallback));
  }
  // "timed out: Runtime.callFunctionOn" style text for reports; "" on success.
  std::string reason() const {
    return ok() ? std::string()
                : std::string(failureKindText(kind_)) + (message_.empty() ? "" : ": " + message_);
  }

  friend bool operator==(const DriverResult& result, const T& other) { return result.value_ == other; }
  // Text results compare with every kind of text as their value does.
  friend bool operator==(const DriverResult& result, std::string_view other) {
    return result.value_ == other;
  }
  friend bool operator==(const DriverResult& result, const char* other) { return result.value_ == other; }
  friend std::ostream& operator<<(std::ostream& out, const DriverResult& result) requires
      requires(std::ostream& o, const T& v) {
    o << v;
  }
  {
    out << result.value_;
    if (!result.ok()) out << " (" << result.reason() << ")";
    return out;
  }

 private:
  T value_;
  FailureKind kind_ = FailureKind::None;
  std::string message_;
};

}  // namespace vidrella::browser
