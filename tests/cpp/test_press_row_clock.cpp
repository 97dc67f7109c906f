// Whether a row drawn anew (or a node the page reused) reads as the scan's
// row apart from a clock that ran: pairs of rows as pages show them, read
// as the scan reads them (white space taken out), with the seconds between.
#include <gtest/gtest.h>

#include <string>

#include "controller/press/row_clock.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

struct Pair {
  const char* was;
  const char* now;
  double seconds;
};

bool reads_as_scanned(const Pair& p) { return row_reads_as_scanned(row_key(p.was), row_key(p.now), p.seconds); }

TEST(PressRowClock, ClocksThatRanReadAsScanned) {
  const Pair pass[] = {
      {"Deploy 5 min ago Stop", "Deploy 6 min ago Stop", 3},
      {"Deploy 5 min ago Stop", "Deploy 5 min ago Stop", 0},
      {"Build 00:42 Stop Build", "Build 00:44 Stop Build", 2},
      {"Build 00:42 Stop Build", "Build 00:43 Stop Build", 0.2},
      {"Test running 1:02:03 Cancel", "Test running 1:02:09 Cancel", 5},
      {"Posted 1 min ago by Ann Reply", "Posted 2 mins ago by Ann Reply", 4},
      {"Uploaded 59 seconds ago Remove", "Uploaded 1 minute 0 seconds ago Remove", 1},
      {"Job 1h 59m Stop", "Job 2h 0m Stop", 1},
      {"Offer ends in 05:00 Claim", "Offer ends in 04:57 Claim", 3},
      {"Sale 2 min left Buy", "Sale 1 min left Buy", 1},
      {"Call with Mum 12s Hang up", "Call with Mum 30s Hang up", 17},
      // The clock on the wall, in hours and minutes.
      {"Now 11:45 Refresh", "Now 11:46 Refresh", 20},
      // A flight whose row kept its number, its time and its price while a
      // clock beside them ran.
      {"DL 402 11:45 $199 updated 5s ago Select", "DL 402 11:45 $199 updated 9s ago Select", 4},
      {"Mum · 3h Remove", "Mum · 4h Remove", 10},
      // A stopwatch past a minute; a clock beside a number of its own.
      {"Call 00:59 Hang up", "Call 01:01 Hang up", 2},
      {"Gate 3 0s ago Board", "Gate 3 2s ago Board", 2},
      {"Job 1h 59m 59s Stop", "Job 2h 0m 1s Stop", 2},
      {"Sale 2 min left Buy", "Sale 2 min left Buy", 1},
  };
  for (const Pair& p : pass) EXPECT_TRUE(reads_as_scanned(p)) << p.was << " -> " << p.now << " after " << p.seconds;
}

TEST(PressRowClock, IdentifiersDatesPricesCountsAndWordsReadOtherwise) {
  const Pair refuse[] = {
      // Another item in the row's place: flight, order, invoice and seat numbers.
      {"DL 402 11:45 Select", "DL 1208 11:45 Select", 2},
      {"DL 402 08:30 $199 Select", "DL 1208 11:45 $249 Select", 2},
      {"Order #1001 Cancel", "Order #1002 Cancel", 1},
      {"Invoice 2026-0417 Pay", "Invoice 2026-0418 Pay", 1},
      {"Seat 14A Choose", "Seat 15A Choose", 1},
      {"Seat 14 seats left Choose", "Seat 14 seats left Choose x", 1},
      // Dates and prices.
      {"Dec 15 Book", "Dec 16 Book", 1},
      {"15.12.2026 Book", "16.12.2026 Book", 1},
      {"Blue mug $7 Buy", "Blue mug $9 Buy", 1},
      {"Blue mug $7.50 Buy", "Blue mug $7.51 Buy", 1},
      // Counts, also of things named like units ("seats", "hotels", "months").
      {"Red mug 3 in stock Buy", "Red mug 4 in stock Buy", 1},
      {"Row 12 seats Book", "Row 13 seats Book", 5},
      {"Rome 3 hotels Show", "Rome 4 hotels Show", 5},
      {"Plan 3 months Pick", "Plan 4 months Pick", 5},
      // A show at another time of day.
      {"Dune 18:30 Book", "Dune 21:15 Book", 5},
      {"Dune 18:30 Book", "Dune 18:45 Book", 5},
      // A clock that moved much more than the time since the scan.
      {"Deploy 5 min ago Stop", "Deploy 9 min ago Stop", 3},
      {"Build 00:42 Stop", "Build 00:52 Stop", 1},
      // A word.
      {"Deploy 5 min ago Stop", "Build 5 min ago Stop", 1},
      {"Ann Follow", "Ann Unfollow", 1},
      {"Posted just now Reply", "Posted 1 min ago Reply", 1},
      // A number that came or went.
      {"Mum Remove", "Mum 2 Remove", 1},
      // A number beside a clock: its digits do not run into the clock's.
      {"Gate 3 0s ago Board", "Gate 2 9s ago Board", 1},
      {"Gate 3 0s ago Board", "Gate 30s ago Board", 1},
      {"DL 123 0 min ago Select", "DL 122 9 min ago Select", 60},
      {"Room 1 59 s left Join", "Room 2 0 s left Join", 1},
      // A clock that runs one way read the other way: another item.
      {"Deploy 5 min ago Stop", "Deploy 4 min ago Stop", 3},
      {"Sale 2 min left Buy", "Sale 3 min left Buy", 1},
      {"Sale 2 min left Buy", "Sale 2 min ago Buy", 1},
      // A seat, a ratio and a score are no clocks.
      {"Seat 3:4 Choose", "Seat 3:5 Choose", 1},
      {"Mix 1:2 Pick", "Mix 1:3 Pick", 1},
      {"Score 45% Open", "Score 46% Open", 1},
  };
  for (const Pair& p : refuse) EXPECT_FALSE(reads_as_scanned(p)) << p.was << " -> " << p.now << " after " << p.seconds;
}

TEST(PressRowClock, RowsCutAtTheLimitAreComparedAsFarAsBothGo) {
  const std::string head(kRowChars - 20, 'x');
  // The clock grew a digit: the cut moved by one character.
  EXPECT_TRUE(row_reads_as_scanned(row_key(head + " 9 min ago Stop the build now please"),
                                   row_key(head + " 10 min ago Stop the build now please"), 60));
  EXPECT_FALSE(row_reads_as_scanned(row_key(head + " DL 402 Stop the build now please"),
                                    row_key(head + " DL 1208 Stop the build now please"), 60));
  EXPECT_FALSE(row_reads_as_scanned(row_key(head + "y 9 min ago Stop the build now please"),
                                    row_key(head + "z 9 min ago Stop the build now please"), 60));
}

TEST(PressRowClock, NoTimeOrABadOneGivesNoRoom) {
  EXPECT_FALSE(row_reads_as_scanned("Deploy5minagoStop", "Deploy8minagoStop", -100));
  EXPECT_FALSE(row_reads_as_scanned("Build00:42Stop", "Build00:50Stop", std::nan("")));
  EXPECT_TRUE(row_reads_as_scanned("", "", 0));
  EXPECT_FALSE(row_reads_as_scanned("", "Mum", 0));
}

}  // namespace
}  // namespace qv
