// The plan's view of the journal: each account's publications of a day and the planned times served,
// an attempt past the publish button counting as a publication whatever its end.

#include "journal/plan_days.h"

#include <gtest/gtest.h>

namespace vidrella::journal {
namespace {

JournalRecord record(const std::string& time, AttemptResult result, const std::string& planned = "",
                     const std::string& identity = "") {
  JournalRecord r;
  r.time = time;
  r.cacheId = "101";
  r.identity = identity;
  r.result = result;
  r.planned = planned;
  return r;
}

TEST(PlanDays, CountsPublicationsAndServedTimesPerDay) {
  using R = AttemptResult;
  struct Case {
    const char* name;
    std::vector<JournalRecord> records;
    int published;
    std::set<std::string> served;
  } cases[] = {
      {"published and failed times",
       {record("2027-01-04 09:00:01", R::Starting, "09:00"),
        record("2027-01-04 09:01:00", R::Published, "09:00"),
        record("2027-01-04 12:30:00", R::Failed, "12:30")},
       1,
       {"09:00", "12:30"}},
      {"a publication outside the plan counts, serves nothing",
       {record("2027-01-04 08:00:00", R::Published)},
       1,
       {}},
      {"a stopped attempt leaves its time", {record("2027-01-04 09:00:00", R::Stopped, "09:00")}, 0, {}},
      {"a skipped time is served", {record("2027-01-04 10:00:00", R::Skipped, "09:00")}, 0, {"09:00"}},
      {"unconfirmed counts", {record("2027-01-04 09:05:00", R::Unconfirmed, "09:00")}, 1, {"09:00"}},
      {"stopped past the publish button counts",
       {record("2027-01-04 09:04:00", R::Submitting, "09:00"),
        record("2027-01-04 09:05:00", R::Stopped, "09:00")},
       1,
       {"09:00"}},
      {"a crash past the publish button counts",
       {record("2027-01-04 09:04:00", R::Submitting, "09:00")},
       1,
       {"09:00"}},
      {"another day is another count",
       {record("2027-01-03 09:00:00", R::Published, "09:00"),
        record("2027-01-05 09:00:00", R::Published, "09:00")},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanDays days;
    for (const JournalRecord& r : c.records) days.note(r);
    run::PlanDay day = days.dayOf("101", "2027-01-04");
    EXPECT_EQ(day.published, c.published);
    EXPECT_EQ(day.served, c.served);
  }
}

TEST(PlanDays, AnAccountIsKnownByItsIdentityNotItsCacheId) {
  std::string identity = "token-a";
  PlanDays days([&identity](const std::string&) { return identity; });
  days.note(record("2027-01-04 09:00:00", AttemptResult::Published, "09:00", "token-a"));
  EXPECT_EQ(days.dayOf("101", "2027-01-04").published, 1);
  EXPECT_EQ(days.accountOf("101"), "token-a");
  identity = "token-b";  // a later account on the same cache id starts its day afresh
  EXPECT_EQ(days.dayOf("101", "2027-01-04").published, 0);
}

}  // namespace
}  // namespace vidrella::journal
