#include "journal/plan_outcomes.h"

namespace vidrella::journal {
namespace {

constexpr std::pair<PlanOutcome, std::string_view> kOutcomes[] = {
    {PlanOutcome::Open, "open"},
    {PlanOutcome::Published, "published"},
    {PlanOutcome::Unconfirmed, "unconfirmed"},
    {PlanOutcome::Failed, "failed"},
    {PlanOutcome::Skipped, "skipped"},
};

// Whether `text` is digits with `separator` at the places `pattern` has it ("dd:dd", "dddd-dd-dd").
bool hasShape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != pattern[i]) return false;
  return true;
}

// The program writes a planned time as "HH:MM" and a record's time from "YYYY-MM-DD" on; a record with
// other texts is no record of a plan's day.
bool isPlanRecord(const JournalRecord& record) {
  return hasShape(record.planned, "dd:dd") && hasShape(record.date(), "dddd-dd-dd");
}

// What the record that ends an attempt says of its time; `submitting` when the attempt passed the
// publish button, after which an end without the platform's answer may have gone out.
PlanOutcome outcomeOfEnd(const JournalRecord& record, bool submitting) {
  switch (record.result) {
    case AttemptResult::Published:
      return PlanOutcome::Published;
    case AttemptResult::Unconfirmed:
      return PlanOutcome::Unconfirmed;
    case AttemptResult::Skipped:
      return PlanOutcome::Skipped;
    case AttemptResult::Stopped:
      return submitting ? PlanOutcome::Unconfirmed : PlanOutcome::Open;
    default:
      return submitting && cutOffWhilePublishing(record) ? PlanOutcome::Unconfirmed : PlanOutcome::Failed;
  }
}

std::string reasonOf(const JournalRecord& record) {
  if (record.result == AttemptResult::NoVideo) return std::string(resultKey(record.result));
  return std::string(run::reasonKey(record.reason));
}

// A time that went out (or may have) keeps that outcome; a later record tells the rest.
void settle(PlanEntry& entry, PlanOutcome outcome, const JournalRecord& record) {
  if (outcome == PlanOutcome::Open || entry.outcome == PlanOutcome::Published) return;
  if (entry.outcome == PlanOutcome::Unconfirmed && outcome != PlanOutcome::Published) return;
  entry.outcome = outcome;
  entry.time = record.time;
  entry.reason = outcome == PlanOutcome::Failed ? reasonOf(record) : std::string();
}

}  // namespace

std::string_view planOutcomeKey(PlanOutcome outcome) {
  for (const auto& [o, key] : kOutcomes)
    if (o == outcome) return key;
  return "";
}

std::vector<std::string> AccountPlanDay::planned() const {
  std::vector<std::string> out;
  for (const PlanEntry& entry : times) out.push_back(entry.planned);
  return out;
}

std::vector<std::string> AccountPlanDay::timesWith(PlanOutcome outcome) const {
  std::vector<std::string> out;
  for (const PlanEntry& entry : times)
    if (entry.outcome == outcome) out.push_back(entry.planned);
  return out;
}

PlanEntry& PlanOutcomes::entryOf(const Key& key, const JournalRecord& record) {
  auto [it, added] = entries_.try_emplace(key);
  if (added) {
    it->second.planned = std::get<2>(key);
    it->second.time = record.time;
  }
  return it->second;
}

void PlanOutcomes::note(const JournalRecord& record) {
  if (!record.nickname.empty()) nicknames_[record.cacheId] = record.nickname;
  if (!isPlanRecord(record)) return;
  auto pending = attempts_.find(record.cacheId);
  bool ofThisAttempt = pending != attempts_.end() && pending->second.planned == record.planned;
  std::string date = ofThisAttempt ? pending->second.date : record.date();
  PlanEntry& entry = entryOf({date, record.cacheId, record.planned}, record);
  switch (record.result) {
    case AttemptResult::Starting:
      attempts_[record.cacheId] = {date, record.planned, false};
      return;
    case AttemptResult::Submitting:
      attempts_[record.cacheId] = {date, record.planned, true};
      return;
    case AttemptResult::Skipped:
      // Nothing was tried for the time; an attempt of the account for another time goes on.
      return settle(entry, PlanOutcome::Skipped, record);
    default:
      break;
  }
  bool submitting = ofThisAttempt && pending->second.submitting;
  if (pending != attempts_.end()) attempts_.erase(pending);
  settle(entry, outcomeOfEnd(record, submitting), record);
}

std::vector<AccountPlanDay> PlanOutcomes::days() const {
  std::vector<AccountPlanDay> out;
  for (const auto& [key, entry] : entries_) {
    const auto& [date, cacheId, planned] = key;
    if (out.empty() || out.back().date != date || out.back().cacheId != cacheId) {
      auto nickname = nicknames_.find(cacheId);
      out.push_back({date, cacheId, nickname != nicknames_.end() ? nickname->second : std::string(), {}});
    }
    out.back().times.push_back(entry);
    // An attempt past the publish button whose end is not recorded (yet, or ever: a crash) may have
    // gone out.
    auto pending = attempts_.find(cacheId);
    if (pending != attempts_.end() && pending->second.submitting && pending->second.date == date &&
        pending->second.planned == planned && entry.outcome == PlanOutcome::Open)
      out.back().times.back().outcome = PlanOutcome::Unconfirmed;
  }
  return out;
}

}  // namespace vidrella::journal
