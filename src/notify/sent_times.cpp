#include "notify/sent_times.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/file_util.h"

namespace vidrella::notify {
namespace {

using nlohmann::json;

std::int64_t epochSeconds(Clock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string readProblemText(files::ReadProblem problem) {
  switch (problem) {
    case files::ReadProblem::NotRegular:
      return "不是普通文件";
    case files::ReadProblem::TooLarge:
      return "文件过大";
    default:
      return "无法读取";
  }
}

}  // namespace

SentTimes::SentTimes(std::string file, std::chrono::seconds window,
                     std::function<void(const std::string&)> warn)
    : file_(std::move(file)), window_(window), warn_(std::move(warn)) {
  load();
}

void SentTimes::load() {
  if (file_.empty()) return;
  files::ReadProblem problem = files::ReadProblem::None;
  std::optional<std::string> text = files::readRegularFile(file_, kMostSentTimesBytes, &problem);
  if (!text && problem == files::ReadProblem::Missing) return;
  const json entries = text ? json::parse(*text, nullptr, false) : json();
  if (!entries.is_array()) {
    if (warn_)
      warn_("通知发送时间文件 " + file_ + " " +
            (text ? std::string("内容无法识别") : readProblemText(problem)) +
            "，已忽略（每小时一条的限制从现在算起）");
    return;
  }
  for (const json& entry : entries) {
    if (!entry.is_object()) continue;
    const auto kind = entry.find("kind");
    const auto account = entry.find("account");
    const auto time = entry.find("time");
    if (kind == entry.end() || !kind->is_string() || account == entry.end() || !account->is_string() ||
        time == entry.end() || !time->is_number_integer())
      continue;
    last_[{kind->get<std::string>(), account->get<std::string>()}] = time->get<std::int64_t>();
  }
}

bool SentTimes::claim(NotifyKind kind, const std::string& account, Clock::TimePoint now) {
  const std::int64_t seconds = epochSeconds(now);
  auto [last, first] = last_.try_emplace({std::string(kindKey(kind)), account}, seconds);
  if (!first) {
    const std::int64_t apart = seconds - last->second;
    if (apart < window_.count() && apart > -window_.count()) return false;
    last->second = seconds;
  }
  save(now);
  return true;
}

// Only the times that still limit something are kept, so the file stays small.
void SentTimes::save(Clock::TimePoint now) {
  const std::int64_t seconds = epochSeconds(now);
  std::erase_if(last_, [&](const auto& entry) {
    const std::int64_t apart = seconds - entry.second;
    return apart >= window_.count() || apart <= -window_.count();
  });
  if (file_.empty()) return;
  json entries = json::array();
  for (const auto& [key, time] : last_)
    entries.push_back({{"kind", key.first}, {"account", key.second}, {"time", time}});
  if (!files::writeFileAtomically(file_, entries.dump(-1, ' ', false, json::error_handler_t::replace)) &&
      warn_)
    warn_("通知发送时间文件 " + file_ + " 无法写入，重启后每小时一条的限制从头算起");
}

}  // namespace vidrella::notify
