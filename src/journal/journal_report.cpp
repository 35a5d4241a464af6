#include "journal/journal_report.h"

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "journal/journal_files.h"
#include "run/upload_scheduler.h"

namespace vidrella::journal {
namespace {

// Pads to `width` display columns (a CJK character takes two).
std::string pad(const std::string& text, std::size_t width) {
  // "类目" is 2 characters in 6 bytes: (6 - 2) / 2 adds 2, so it shows as 4 columns and a width of
  // 10 adds 6 spaces. A two-byte letter adds 1 / 2 = 0 and stays one column wide.
  std::size_t chars = text::charCount(text);
  std::size_t wide = (text.size() - chars) / 2;  // three-byte characters count twice
  std::size_t shown = chars + wide;
  // Text that fills or exceeds its column still gets one space, so it does not run into the next
  // one.
  return text + std::string(shown < width ? width - shown : 1, ' ');
}

// The operator's words for a reason key; a key this version does not know as it is written.
std::string wordsOf(const std::string& key) {
  auto reason = run::reasonFromKey(key);
  return reason ? std::string(run::reasonText(*reason)) : key;
}

std::string reasonsText(const AccountFigures& figures) {
  std::string out;
  for (const auto& [key, count] : figures.failedByReason)
    out += (out.empty() ? "" : ", ") + wordsOf(key) + " " + std::to_string(count);
  return out;
}

std::string uncertainReasonText(const UncertainPublication& u) {
  return u.reason.empty() ? "cut off after the publish button" : wordsOf(u.reason);
}

// "    <time>  account <id> (<nickname>)  <video>  [<why>]", every text escaped.
std::string videoLine(const std::string& time, const std::string& cacheId, const std::string& nickname,
                      const std::string& video, const std::string& why) {
  auto shown = [](const std::string& text) { return text::printable(text); };
  return "    " + shown(time) + "  account " + shown(cacheId) +
         (nickname.empty() ? "" : " (" + shown(nickname) + ")") + "  " + shown(video) + "  [" + shown(why) +
         "]\n";
}

// The words of the text report for what became of a planned time.
std::string_view planWords(PlanOutcome outcome) {
  return outcome == PlanOutcome::Open ? "not finished" : planOutcomeKey(outcome);
}

std::string joined(const std::vector<std::string>& times) {
  std::string out;
  for (const auto& time : times) out += (out.empty() ? "" : " ") + time;
  return out;
}

// "  <date>  account <id> (<nickname>)  planned 09:00 12:30; published 09:00; failed 12:30".
std::string planLine(const AccountPlanDay& day) {
  auto shown = [](const std::string& text) { return text::printable(text); };
  std::string out = "    " + shown(day.date) + "  account " + shown(day.cacheId) +
                    (day.nickname.empty() ? "" : " (" + shown(day.nickname) + ")") + "  planned " +
                    joined(day.planned());
  for (PlanOutcome outcome : kPlanOutcomes)
    if (auto times = day.timesWith(outcome); !times.empty())
      out += "; " + std::string(planWords(outcome)) + " " + joined(times);
  return out + "\n";
}

}  // namespace

Report makeReport(std::string_view runDir, std::string_view since) {
  Report report;
  report.since = std::string(since);
  AccountTally tally;
  PublicationMarks marks;
  PlanOutcomes plan;
  for (const auto& record : readJournal(logsFolder(runDir), since,
                                        [&report](const std::string& w) { report.warnings.push_back(w); })) {
    tally.add(record);
    marks.note(record);
    plan.note(record);
    notePassedOver(record, report.passedOver);
  }
  report.accounts = tally.all();
  report.uncertain = marks.uncertain();
  report.plan = plan.days();
  return report;
}

std::string reportTable(const Report& report) {
  // Every text from the journal or its file names is printed escaped, so none can steer the terminal.
  auto shown = [](const std::string& text) { return text::printable(text); };
  auto orDash = [&shown](const std::string& text) { return text.empty() ? std::string("-") : shown(text); };
  std::string out = "Journal report" +
                    (report.since.empty() ? std::string(" (all days)") : " since " + shown(report.since)) +
                    ": " + std::to_string(report.accounts.size()) + " account(s)\n";
  out += pad("account", 10) + pad("nickname", 16) + pad("published", 11) + pad("failed", 8) +
         pad("unconfirmed", 13) + pad("last success", 21) + "last failure\n";
  for (const auto& a : report.accounts) {
    std::string lastFailure = orDash(a.lastFailure);
    if (!a.lastFailureReason.empty()) lastFailure += " (" + shown(wordsOf(a.lastFailureReason)) + ")";
    out += pad(shown(a.cacheId), 10) + pad(orDash(a.nickname), 16) + pad(std::to_string(a.published), 11) +
           pad(std::to_string(a.failed), 8) + pad(std::to_string(a.unconfirmed), 13) +
           pad(orDash(a.lastSuccess), 21) + lastFailure + "\n";
    if (!a.failedByReason.empty()) out += "    failed by reason: " + shown(reasonsText(a)) + "\n";
    if (!a.lastFailureEvidence.empty())
      out += "    evidence of the last failure: " + shown(a.lastFailureEvidence) + "\n";
  }
  if (!report.uncertain.empty()) {
    out += std::to_string(report.uncertain.size()) +
           " video(s) may have gone out without the platform's confirmation; they are kept and not uploaded "
           "again by the program. Check the account on the platform:\n";
    for (const auto& u : report.uncertain)
      out += videoLine(u.time, u.cacheId, u.nickname, u.videoPath, uncertainReasonText(u));
  }
  if (!report.passedOver.empty()) {
    out += std::to_string(report.passedOver.size()) + " video(s) were refused by the page " +
           std::to_string(run::kRefusalsBeforePassingOver) +
           " times for the same reason and passed over for the rest of their run; they are kept where they "
           "are:\n";
    for (const auto& p : report.passedOver)
      out += videoLine(p.time, p.cacheId, p.nickname, p.videoPath, wordsOf(p.reason));
  }
  if (!report.plan.empty()) {
    out +=
        "Publishing plan by day and account (the times the journal holds: a planned time no run "
        "reached left no record and is not listed):\n";
    for (const auto& day : report.plan) out += planLine(day);
  }
  for (const auto& w : report.warnings) out += "warning: " + shown(w) + "\n";
  return out;
}

std::string reportJson(const Report& report) {
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const auto& a : report.accounts) {
    nlohmann::ordered_json reasons = nlohmann::ordered_json::object();
    for (const auto& [key, count] : a.failedByReason) reasons[key] = count;
    accounts.push_back(
        {{"id", a.cacheId},
         {"nickname", a.nickname},
         {"published", a.published},
         {"failed", a.failed},
         {"unconfirmed", a.unconfirmed},
         {"failedByReason", reasons},
         {"lastCategory", a.lastCategory},
         {"lastSuccess", a.lastSuccess},
         {"lastFailure",
          {{"time", a.lastFailure}, {"reason", a.lastFailureReason}, {"evidence", a.lastFailureEvidence}}}});
  }
  nlohmann::ordered_json uncertain = nlohmann::ordered_json::array();
  for (const auto& u : report.uncertain)
    uncertain.push_back({{"id", u.cacheId},
                         {"nickname", u.nickname},
                         {"video", u.videoPath},
                         {"time", u.time},
                         {"reason", u.reason}});
  nlohmann::ordered_json passedOver = nlohmann::ordered_json::array();
  for (const auto& p : report.passedOver)
    passedOver.push_back({{"id", p.cacheId},
                          {"nickname", p.nickname},
                          {"video", p.videoPath},
                          {"sha256", p.sha256},
                          {"time", p.time},
                          {"reason", p.reason}});
  nlohmann::ordered_json json = {{"since", report.since},
                                 {"accounts", accounts},
                                 {"unconfirmedVideos", uncertain},
                                 {"passedOverVideos", passedOver}};
  if (!report.plan.empty()) {
    nlohmann::ordered_json plan = nlohmann::ordered_json::array();
    for (const auto& day : report.plan) {
      nlohmann::ordered_json times = nlohmann::ordered_json::array();
      for (const auto& entry : day.times)
        times.push_back({{"planned", entry.planned},
                         {"outcome", planOutcomeKey(entry.outcome)},
                         {"time", entry.time},
                         {"reason", entry.reason}});
      nlohmann::ordered_json line = {
          {"date", day.date}, {"id", day.cacheId}, {"nickname", day.nickname}, {"planned", day.planned()}};
      for (PlanOutcome outcome : kPlanOutcomes)
        line[std::string(planOutcomeKey(outcome))] = day.timesWith(outcome);
      line["times"] = times;
      plan.push_back(line);
    }
    json["plan"] = plan;
  }
  json["warnings"] = report.warnings;
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vidrella::journal
