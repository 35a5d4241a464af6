#include "app/printed_run_log.h"

#include <string>

#include "common/text.h"
#include "form/control_names.h"

namespace vidrella::app {

void PrintedRunLog::line(std::string_view cacheId, std::string_view text) {
  std::string nickname =
      cacheId.empty()
          ? "-"
          : model_.cellOfRow(form::columns::kAccountId, cacheId, form::columns::kNickname).value_or("");
  std::string printed = formatLocalTime(clock_.now(), "%Y-%m-%d %H:%M:%S") + " " +
                        (cacheId.empty() ? "-" : text::printable(cacheId)) + " " +
                        (nickname.empty() ? "-" : text::printable(nickname)) + " " + text::printable(text) +
                        "\n";
  std::lock_guard lock(mutex_);
  out_ << printed << std::flush;
}

}  // namespace vidrella::app
