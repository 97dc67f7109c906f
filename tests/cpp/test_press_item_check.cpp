// Whether the item a press is meant for reads as the model knows it: pairs
// of items as pages show them, what the module read of each and what it
// reads now, both the ones that go ahead and the ones refused. No word or
// number is read for a meaning: a clock, a unit or a count that moved is
// another text until the model was told it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/press/item_check.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

struct Case {
  const char* what;
  std::vector<std::string> reads;  // the module's readings, the last one told
  const char* now;
  ItemIs is;
  const char* own = "";
  std::vector<std::string> others = {};
  bool pressed = false;
  std::vector<std::string> before = {};  // pressed: the other items before the press
};

std::string long_text(const char* tail) { return std::string(190, 'x') + " paid by card to Acme Ltd " + tail; }

TEST(PressItemCheck, ATableOfRealItems) {
  const std::string req = "Request 4411 " + std::string(220, 'r') + " ";
  const Case cases[] = {
      // What the model was told, read again.
      {"same", {"Room Aurora · 1 hour Book"}, "Room Aurora · 1 hour Book", ItemIs::AsTold, "Book"},
      // A whole unit passed with no time gone: another slot.
      {"hours", {"Room Aurora · 1 hour Book"}, "Room Aurora · 2 hours Book", ItemIs::Otherwise, "Book"},
      // Metres are no minutes.
      {"metres", {"Sea kayak · 4 m Rent"}, "Sea kayak · 5 m Rent", ItemIs::Otherwise, "Rent"},
      {"minutes", {"Yoga 25 min Join"}, "Yoga 26 min Join", ItemIs::Otherwise, "Join"},
      // Clocks the press once let run: now told first.
      {"ago", {"Deploy 5 min ago Stop"}, "Deploy 6 min ago Stop", ItemIs::Otherwise, "Stop"},
      {"stopwatch", {"Build 00:42 Stop Build"}, "Build 00:44 Stop Build", ItemIs::Otherwise, "Stop"},
      {"wall clock", {"Now 11:45 Refresh"}, "Now 11:46 Refresh", ItemIs::Otherwise, "Refresh"},
      // Alike for their first 200 characters, the date at the end differs.
      {"payment date", {long_text("on 2026-03-01 Refund")}, long_text("on 2026-04-01 Refund").c_str(),
       ItemIs::Otherwise, "Refund"},
      // Longer than 200 characters, swapped in place: what follows the last
      // number counts.
      {"request", {req + "by Ann Delete"}, (req + "by Bob Delete").c_str(), ItemIs::Otherwise, "Delete"},
      // The model was told the new reading (a refusal or a fresh scan).
      {"told since", {"Ann: nice! 3 likes Reply", "Ann: nice! 4 likes Reply"}, "Ann: nice! 4 likes Reply",
       ItemIs::AsTold, "Reply"},
      {"like count", {"Ann: nice! 3 likes Reply"}, "Ann: nice! 4 likes Reply", ItemIs::Otherwise, "Reply"},
      // A figure seen changing on its own between the scan and the refusal,
      // and again since; the rest tells the item from the others.
      {"viewers", {"Live stream 35 watching Join", "Live stream 38 watching Join"}, "Live stream 41 watching Join",
       ItemIs::Moving, "Join", {"Cooking show 12 watching Join"}},
      {"upload", {"Upload report.pdf 41% Cancel", "Upload report.pdf 57% Cancel"}, "Upload report.pdf 73% Cancel",
       ItemIs::Moving, "Cancel", {"Upload notes.txt 20% Cancel"}},
      // ... but not where the rest no longer tells it apart, reads otherwise
      // too, or is the element's own words (a lone card redrawn with another
      // item, again and again).
      {"viewers alike", {"Live stream 35 watching Join", "Live stream 38 watching Join"},
       "Live stream 41 watching Join", ItemIs::Otherwise, "Join", {"Live stream 20 watching Join"}},
      {"more moved", {"Live stream 35 watching Join", "Live stream 38 watching Join"}, "Dead stream 41 watching Join",
       ItemIs::Otherwise, "Join"},
      {"lone card", {"Alpha hotel Open", "Beta hotel Open"}, "Gamma hotel Open", ItemIs::Otherwise, "hotel Open"},
      {"seen once", {"Live stream 35 watching Join"}, "Live stream 41 watching Join", ItemIs::Otherwise, "Join"},
      // The module's own press changed the item (the cart's quantity, read
      // once the page answered the press): the next press from the same
      // reading goes ahead.
      {"add one", {"Apple 1 Add one"}, "Apple 2 Add one", ItemIs::AsTold, "Add one", {}, true, {"Pear 3 Add one"}},
      // ... but not where the press left it reading what another item of
      // its list read before: a Move up or an Archive moved that item into
      // its place.
      {"move up", {"B Move up"}, "A Move up", ItemIs::Otherwise, "Move up", {}, true, {"A Move up", "C Move up"}},
      {"archive", {"Mail from Ann Archive"}, "Mail from Bob Archive", ItemIs::Otherwise, "Archive", {}, true,
       {"Mail from Bob Archive", "Mail from Cy Archive"}},
      // A change after the page answered the press is no part of it.
      {"after the press", {"Blue mug $6 Buy"}, "Blue mug $8 Buy", ItemIs::Otherwise, "Buy", {}, true, {}},
  };
  for (const Case& c : cases) {
    ItemReads seen{c.reads, c.pressed, c.before, {}};
    // What the item read once the page answered the press.
    const std::string after = std::string(c.what) == "after the press" ? c.reads.back() : std::string(c.now);
    take_press_result(seen, after);
    EXPECT_FALSE(seen.pressed) << c.what;
    const ItemVerdict v = check_item(seen, c.now, c.own, c.others);
    EXPECT_EQ(static_cast<int>(v.is), static_cast<int>(c.is)) << c.what;
    EXPECT_EQ(v.parts.empty(), c.is != ItemIs::Otherwise) << c.what;
  }
}

// A refusal that told the model the page changed the item on its own: the
// model's next press, made knowing it, goes ahead where that part moved on,
// not where another part changed, another item of its list stands in its
// place, or the change may be the module's own.
struct Told {
  const char* what;
  const char* read;     // what the module read (a scan)
  bool acted;           // the module acted on the page since that reading
  const char* refused;  // what the refusal told the model it reads
  bool moved;           // what it read stands around another element now
  const char* now;
  ItemIs is;
  std::vector<std::string> others = {};
  const char* after = nullptr;  // the module pressed it, and it read this then
};

TEST(PressItemCheck, APartToldChangingOnItsOwnMovesOn) {
  const Told cases[] = {
      // A bare figure ticking beside its button: nothing else in the item.
      {"bare figure", "36 Join", false, "37 Join", false, "39 Join", ItemIs::Moving},
      {"bare figure as told", "36 Join", false, "37 Join", false, "37 Join", ItemIs::AsTold},
      // A lone record view redrawn with another record on its own.
      {"lone record", "Customer ACME Delete", false, "Customer Globex Delete", false, "Customer Initech Delete",
       ItemIs::Moving},
      {"upload", "Upload report.pdf 41% Cancel", false, "Upload report.pdf 57% Cancel", false,
       "Upload report.pdf 73% Cancel", ItemIs::Moving, {"Upload notes.txt 20% Cancel"}},
      // A part other than the one told changes.
      {"other part", "Customer ACME 36 viewers Delete", false, "Customer ACME 37 viewers Delete", false,
       "Customer Globex 38 viewers Delete", ItemIs::Otherwise},
      {"word added", "36 Join", false, "37 Join", false, "37 Join Leave", ItemIs::Otherwise},
      // Another item of its list put in its place.
      {"swapped", "Live stream 36 watching Join", false, "Live stream 37 watching Join", false,
       "Cooking show 13 watching Join", ItemIs::Otherwise, {"Live stream 38 watching Join"}},
      {"bare list", "36 Join", false, "37 Join", false, "13 Join", ItemIs::Otherwise, {"38 Join"}},
      // The change the refusal told may be the module's own (a press
      // elsewhere, a key, typing, a scroll, a script).
      {"acted", "Customer ACME Delete", true, "Customer Globex Delete", false, "Customer Initech Delete",
       ItemIs::Otherwise},
      {"acted bare", "36 Join", true, "37 Join", false, "38 Join", ItemIs::Otherwise},
      // The list moved: what the item read stands around another element.
      {"moved", "Alpha Delete", false, "Bravo Delete", false, "Charlie Delete", ItemIs::Moving},
      {"moved list", "Alpha Delete", false, "Bravo Delete", true, "Charlie Delete", ItemIs::Otherwise},
      // The module pressed it since: its answer is the new reading.
      {"pressed", "36 Join", false, "37 Join", false, "40 Join", ItemIs::Otherwise, {}, "39 Join"},
      {"pressed unchanged", "36 Join", false, "37 Join", false, "40 Join", ItemIs::Moving, {}, "37 Join"},
  };
  for (const Told& c : cases) {
    ItemReads seen;
    add_reading(seen, c.read, false);
    EXPECT_EQ(take_refusal(seen, c.refused, !c.acted && !c.moved), !c.acted && !c.moved) << c.what;
    if (c.after != nullptr) {
      seen.pressed = true;
      take_press_result(seen, c.after);
    }
    const ItemVerdict v = check_item(seen, c.now, "Join Delete Cancel", c.others);
    EXPECT_EQ(static_cast<int>(v.is), static_cast<int>(c.is)) << c.what;
    EXPECT_EQ(v.parts.empty(), c.is != ItemIs::Otherwise) << c.what;
  }
}

// Two figures moving on their own on either side of a stream's name: each
// changed part moves on its own, the name between them and the words
// around them read the same and tell the stream from the others.
TEST(PressItemCheck, PartsToldChangingOnTheirOwnMoveEachOnItsOwn) {
  const std::string scan = "36 watching Live stream 41 % sent Join";
  const std::string told = "37 watching Live stream 42 % sent Join";
  const std::vector<std::string> list = {"12 watching Cooking show 7 % sent Join"};
  const struct {
    const char* what;
    const char* now;
    std::vector<std::string> others;
    ItemIs is;
  } cases[] = {
      // The name between them changes.
      {"name", "38 watching Cooking show 43 % sent Join", list, ItemIs::Otherwise},
      // The item swapped for another of its list, in the same nodes.
      {"swapped", "13 watching Cooking show 8 % sent Join", {"38 watching Live stream 43 % sent Join"},
       ItemIs::Otherwise},
      {"swapped longer name", "5 watching Live stream 2 9 % sent Join", {"38 watching Live stream 43 % sent Join"},
       ItemIs::Otherwise},
      // Another item of its list reads alike but for the parts that move.
      {"alike", "38 watching Live stream 43 % sent Join", {"5 watching Live stream 9 % sent Join"},
       ItemIs::Otherwise},
      // A third part changes.
      {"third part", "38 watching Live stream 43 % queued Join", list, ItemIs::Otherwise},
      {"word added", "38 watching Live stream 43 % sent Join Leave", list, ItemIs::Otherwise},
      {"word dropped", "38 Live stream 43 % sent Join", list, ItemIs::Otherwise},
      // Both figures move on, or one of them.
      {"both", "38 watching Live stream 43 % sent Join", list, ItemIs::Moving},
      {"one", "37 watching Live stream 44 % sent Join", list, ItemIs::Moving},
      {"as told", told.c_str(), list, ItemIs::AsTold},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    add_reading(seen, scan, false);
    EXPECT_TRUE(take_refusal(seen, told, true)) << c.what;
    const ItemVerdict v = check_item(seen, c.now, "Join", c.others);
    EXPECT_EQ(static_cast<int>(v.is), static_cast<int>(c.is)) << c.what;
    EXPECT_EQ(v.parts.empty(), c.is != ItemIs::Otherwise) << c.what;
  }
  // Seen changing twice by fresh scans, never told: the same.
  ItemReads seen;
  add_reading(seen, scan, false);
  add_reading(seen, told, true);
  EXPECT_EQ(static_cast<int>(check_item(seen, "38 watching Live stream 43 % sent Join", "Join", list).is),
            static_cast<int>(ItemIs::Moving));
  EXPECT_EQ(static_cast<int>(check_item(seen, "38 watching Initech 43 % sent Join", "Join", list).is),
            static_cast<int>(ItemIs::Otherwise));
}

// The record's name changed on its own (seen by a fresh scan), then a
// refusal told the model its figure changed on its own: the figure moves
// on, the name does not, though it changed once before.
TEST(PressItemCheck, APartToldMovingIsTheOneThatChangedLast) {
  const struct {
    const char* now;
    ItemIs is;
  } cases[] = {
      {"Customer Globex 38 viewers Delete", ItemIs::Moving},
      {"Customer Initech 38 viewers Delete", ItemIs::Otherwise},
      {"Customer ACME 38 viewers Delete", ItemIs::Otherwise},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    add_reading(seen, "Customer ACME 36 viewers Delete", false);
    add_reading(seen, "Customer Globex 36 viewers Delete", true);
    EXPECT_TRUE(take_refusal(seen, "Customer Globex 37 viewers Delete", true));
    EXPECT_EQ(static_cast<int>(check_item(seen, c.now, "Delete", {}).is), static_cast<int>(c.is)) << c.now;
  }
}

// An item read at the scan, then told by a refusal that the page changed
// it on its own; pressed again once it reads `now` beside `others`.
struct ToldOnce {
  const char* what;
  const char* scan;
  const char* told;  // what a refusal told the model, the page's own change
  const char* now;
  std::vector<std::string> others;
  ItemIs is;
};

void expect_told_once(const std::vector<ToldOnce>& cases) {
  for (const ToldOnce& c : cases) {
    ItemReads seen;
    add_reading(seen, c.scan, false);
    EXPECT_TRUE(take_refusal(seen, c.told, true)) << c.what;
    const ItemVerdict v = check_item(seen, c.now, "Join Delete Undo", c.others);
    EXPECT_EQ(static_cast<int>(v.is), static_cast<int>(c.is)) << c.what;
    EXPECT_EQ(v.parts.empty(), c.is != ItemIs::Otherwise) << c.what;
  }
}

// A part moving on its own reads anything, but in as many words as it read
// at one of the readings: the text alone cannot tell where a name ends and
// the part begins, so a longer name drawn in its place is refused (and told);
// nor can it tell an item from another whose name is its own and more, both
// reading the rest whole (TheRestTellsTheItemApartAsTextNeverByItsWords).
TEST(PressItemCheck, APartMovingOnItsOwnReadsInAsManyWordsAsItDid) {
  expect_told_once({
      {"likes move on", "Alice 35 likes Delete", "Alice 36 likes Delete", "Alice 37 likes Delete",
       {"Bob 6 likes Delete"}, ItemIs::Moving},
      {"likes move on beside a longer name", "Alice 35 likes Delete", "Alice 36 likes Delete", "Alice 37 likes Delete",
       {"Alice Cooper 13 likes Delete", "Bob 6 likes Delete"}, ItemIs::Otherwise},
      // Alice's post went and Alice Cooper's is drawn in its nodes.
      {"longer name in its place", "Alice 35 likes Delete", "Alice 36 likes Delete", "Alice Cooper 14 likes Delete",
       {"Bob 7 likes Delete"}, ItemIs::Otherwise},
      // A stream beside one whose name is its own and more: the rest
      // "Live stream … watching Join" does not tell them apart.
      {"beside a longer name", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"Live stream 2 9 watching Join"}, ItemIs::Otherwise},
      {"the longer name in its place", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 2 9 watching Join", {}, ItemIs::Otherwise},
      // Words of the name taken into the figures on either side of it.
      {"words moved between parts", "36 watching Live stream 41 % sent Join", "37 watching Live stream 42 % sent Join",
       "5 watching Live stream 2 9 % sent Join", {}, ItemIs::Otherwise},
      // A part that is empty at times, or reads more words at times.
      {"empty, then a figure", "Live stream watching Join", "Live stream 36 watching Join",
       "Live stream 37 watching Join", {"Cooking show 12 watching Join"}, ItemIs::Moving},
      {"a figure, then empty", "Live stream 36 watching Join", "Live stream watching Join", "Live stream watching Join",
       {"Cooking show 12 watching Join"}, ItemIs::AsTold},
      {"empty again", "Live stream watching Join", "Live stream 36 watching Join", "Live stream watching Join",
       {"Cooking show 12 watching Join"}, ItemIs::Moving},
      {"as many words as once", "Sent just now Undo", "Sent 1 min ago Undo", "Sent 2 min ago Undo", {},
       ItemIs::Moving},
      {"more words than ever", "Stream 36 watching Join", "Stream 37 watching Join", "Stream 1 K watching Join", {},
       ItemIs::Otherwise},
  });
}

// The rest of an item, around the parts moving on its own, must tell it
// from every other item of its list as text: an item whose text reads that
// rest whole and in order, whatever its parts read and in however many
// words, is not told apart (nor is the item, where it now reads another
// name in as many words as its part lost). `others` holds what the other
// items read now and what the module read of them at the scan.
TEST(PressItemCheck, TheRestTellsTheItemApartAsTextNeverByItsWords) {
  expect_told_once({
      // Harm first. Alice's post went; Alice Cooper's, its count not
      // shown, is drawn in its nodes: the name grew by the one word the
      // count lost.
      {"name grows as the part shrinks", "Alice 35 likes Delete", "Alice 36 likes Delete", "Alice Cooper likes Delete",
       {"Bob 6 likes Delete", "Alice Cooper 12 likes Delete"}, ItemIs::Otherwise},
      // Another item reads the same but inside the moving part (and see
      // "beside a longer name" above).
      {"the same but a blank part", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"Live stream watching Join"}, ItemIs::Otherwise},
      {"the same but another figure", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"Cooking show 4 watching Join", "Live stream 5 watching Join"},
       ItemIs::Otherwise},
      // The rest tells it apart, as text.
      {"another name", "Live stream 36 watching Join", "Live stream 37 watching Join", "Live stream 38 watching Join",
       {"Cooking show 12 watching Join", "Live streams 9 watching Join", "Stream live 4 watching Join"},
       ItemIs::Moving},
      {"another word after", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"Live stream 9 watching now Join"}, ItemIs::Moving},
      {"another word before", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"New Live stream 9 watching Join"}, ItemIs::Moving},
      // A neighbour whose count is blank: told apart by its rest, whatever
      // its count reads.
      {"a blank neighbour of another name", "Live stream 36 watching Join", "Live stream 37 watching Join",
       "Live stream 38 watching Join", {"Cooking show watching Join", "Cooking show 12 watching Join"},
       ItemIs::Moving},
      {"beside a blank neighbour", "Live stream 2 7 watching Join", "Live stream 2 8 watching Join",
       "Live stream 2 9 watching Join", {"Live stream watching Join", "Live stream 36 watching Join"},
       ItemIs::Moving},
  });
}

// Wherever its parts stand (opening the item, closing it, two of them), the
// rest is compared word for word: a word that only holds the item's word,
// or differs by a character a person does not see, is another word. An item
// drawn in the item's nodes that reads such a word is refused, whatever
// the list holds.
TEST(PressItemCheck, TheRestTellsTheItemApartWhereverItsPartsStand) {
  expect_told_once({
      // Harm first: such an item drawn in its nodes.
      {"a longer word in its place", "Room A 35 Book", "Room A 36 Book", "Room AB 37 Book", {}, ItemIs::Otherwise},
      {"an unseen space in its place", "Room A 35 Book", "Room A 36 Book", "Room\u00a0A 37 Book", {},
       ItemIs::Otherwise},
      {"an unseen character in its place", "Room A 35 Book", "Room A 36 Book", "Room A\u200b 37 Book", {},
       ItemIs::Otherwise},
      {"its words in another order", "35 watching Standup Join", "36 watching Standup Join",
       "37 Standup watching Join", {}, ItemIs::Otherwise},
      // Beside such items, it goes ahead.
      {"beside a longer word", "Room A 35 Book", "Room A 36 Book", "Room A 37 Book",
       {"Room AB 7 Book", "Room\u00a0A 7 Book", "Room A\u200b 7 Book"}, ItemIs::Moving},
      // A part opening the item.
      {"opening the item", "35 watching Standup Join", "36 watching Standup Join", "37 watching Standup Join",
       {"12 watching Daily Standup Join", "12 watching Standup room Join"}, ItemIs::Moving},
      {"opening the item beside one that ends as it does", "35 watching Standup Join", "36 watching Standup Join",
       "37 watching Standup Join", {"12 Daily watching Standup Join"}, ItemIs::Otherwise},
      // A part closing the item.
      {"closing the item", "Join Standup 35", "Join Standup 36", "Join Standup 37", {"Join Daily Standup 4"},
       ItemIs::Moving},
      {"closing the item beside one that starts as it does", "Join Standup 35", "Join Standup 36", "Join Standup 37",
       {"Join Standup room 4"}, ItemIs::Otherwise},
      // Two parts, both told moving.
      {"two parts", "Alice 35 likes 3 replies Reply", "Alice 36 likes 4 replies Reply",
       "Alice 37 likes 5 replies Reply", {"Bob 2 likes 1 replies Reply", "Alice 2 likes Reply"}, ItemIs::Moving},
      {"two parts beside one that reads the rest", "Alice 35 likes 3 replies Reply", "Alice 36 likes 4 replies Reply",
       "Alice 37 likes 5 replies Reply", {"Alice 2 likes 1 new replies Reply"}, ItemIs::Otherwise},
  });
}

// A status that cycles through texts of several lengths on its own: once
// each length was read, the press goes ahead; a length never read does not.
TEST(PressItemCheck, APartCyclingThroughLengthsIsPressedOnceEachWasRead) {
  const struct {
    const char* now;
    ItemIs is;
  } cases[] = {
      {"Upload Connecting Cancel", ItemIs::Moving},
      {"Upload Still connecting Cancel", ItemIs::Moving},
      {"Upload Almost there now Cancel", ItemIs::AsTold},
      {"Upload report.pdf is almost there Cancel", ItemIs::Otherwise},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    add_reading(seen, "Upload Connecting Cancel", false);
    EXPECT_TRUE(take_refusal(seen, "Upload Still connecting Cancel", true));
    EXPECT_TRUE(take_refusal(seen, "Upload Almost there now Cancel", true));
    EXPECT_EQ(static_cast<int>(check_item(seen, c.now, "Cancel", {"Download notes.txt Cancel"}).is),
              static_cast<int>(c.is))
        << c.now;
  }
  // A part that changed before the last two readings makes no part of its
  // own: words before the name read once do not let other words stand there.
  ItemReads seen;
  add_reading(seen, "New Alice 35 likes Delete", false);
  add_reading(seen, "Alice 35 likes Delete", true);
  EXPECT_TRUE(take_refusal(seen, "Alice 36 likes Delete", true));
  EXPECT_EQ(static_cast<int>(check_item(seen, "Bob Alice 37 likes Delete", "Delete", {}).is),
            static_cast<int>(ItemIs::Otherwise));
  EXPECT_EQ(static_cast<int>(check_item(seen, "Alice 37 likes Delete", "Delete", {}).is),
            static_cast<int>(ItemIs::Moving));
}

TEST(PressItemCheck, AReadingAfterTheModulesOwnActionReplacesTheOnesBefore) {
  // Read, then a change on its own seen by a fresh scan: seen twice.
  ItemReads seen;
  add_reading(seen, "Live stream 35 watching Join", false);
  add_reading(seen, "Live stream 38 watching Join", true);
  EXPECT_EQ(seen.reads.size(), 2u);
  EXPECT_EQ(static_cast<int>(check_item(seen, "Live stream 41 watching Join", "Join", {}).is),
            static_cast<int>(ItemIs::Moving));
  // The module acted, then a fresh scan read it: that change may be its own.
  ItemMemory memory{{{"s", 1}, seen}};
  keep_told_only(memory);
  ItemReads& kept = memory.begin()->second;
  EXPECT_EQ(kept.reads, std::vector<std::string>{"Live stream 38 watching Join"});
  add_reading(kept, "Live stream 41 watching Join", false);
  EXPECT_EQ(kept.reads, std::vector<std::string>{"Live stream 41 watching Join"});
  EXPECT_EQ(static_cast<int>(check_item(kept, "Live stream 44 watching Join", "Join", {}).is),
            static_cast<int>(ItemIs::Otherwise));
}

// Whether the page changed an item on its own before the module pressed
// it: a change after the press is then the page's own, not the press's
// doing (a build's clock the press started).
TEST(PressItemCheck, APressOfAnItemThePageChangedBeforeKnowsItsChangesAfter) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, bool>> reads;  // each reading, and whether on its own
    bool refused_on_its_own;                           // a refusal told the model so last
    bool changing;
  } cases[] = {
      {"still until the press", {{"Build 0 s Run", false}}, false, false},
      {"read again, the same", {{"Build 0 s Run", false}, {"Build 0 s Run", true}}, false, false},
      {"told after the module acted", {{"Build 0 s Run", false}, {"Build 1 s Run", false}}, false, false},
      {"ticking, told", {{"Stream 36 watching Join", false}}, true, true},
      {"ticking, seen by a fresh scan", {{"Stream 36 watching Join", false}, {"Stream 37 watching Join", true}}, false,
       true},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    for (const auto& [reading, own] : c.reads) add_reading(seen, reading, own);
    if (c.refused_on_its_own) {
      EXPECT_TRUE(take_refusal(seen, "Stream 37 watching Join", true)) << c.what;
    }
    EXPECT_EQ(seen_changing(seen), c.changing) << c.what;
    // The module acted elsewhere since: what it saw may be its own doing.
    ItemMemory memory{{{"s", 1}, seen}};
    keep_told_only(memory);
    EXPECT_FALSE(seen_changing(memory.begin()->second)) << c.what;
  }
}

// What a scan saw an item read while it waited for the page to settle is
// one more reading where the page changed it on its own; where the module
// acted since it last read the item, only a further change in the wait is.
TEST(PressItemCheck, AReadingTheScanSawWhileItWaitedCountsAsOneBefore) {
  const char* scan = "Live stream 37 watching Join";
  const struct {
    const char* what;
    std::vector<const char*> before;  // readings before the scan, the module not acting since
    const char* start;
    const char* later;
    bool own;
    bool acted;
    std::vector<std::string> reads;
    ItemIs then;  // a press once it reads "Live stream 39 watching Join"
  } cases[] = {
      // Harm first: the module acted since it last read the item; the one
      // change in the wait may be its doing.
      {"acted, one change", {"Mug qty 1 Add one"}, "Live stream 36 watching Join", "", false, true, {scan},
       ItemIs::Otherwise},
      {"acted, never read, one change", {}, "Live stream 36 watching Join", "", false, true, {scan},
       ItemIs::Otherwise},
      {"no change in the wait", {}, "", "", false, false, {scan}, ItemIs::Otherwise},
      // The page's own change.
      {"never acted", {}, "Live stream 36 watching Join", "", false, false,
       {"Live stream 36 watching Join", scan}, ItemIs::Moving},
      {"read before, not acted since", {"Live stream 30 watching Join"}, "Live stream 36 watching Join", "", true,
       false, {"Live stream 30 watching Join", "Live stream 36 watching Join", scan}, ItemIs::Moving},
      {"acted, a further change", {}, "Live stream 35 watching Join", "Live stream 36 watching Join", false, true,
       {"Live stream 36 watching Join", scan}, ItemIs::Moving},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    for (const char* r : c.before) add_reading(seen, r, false);
    add_scan_reading(seen, scan, c.start, c.later, c.own, c.acted, {});
    EXPECT_EQ(seen.reads, c.reads) << c.what;
    EXPECT_EQ(static_cast<int>(check_item(seen, "Live stream 39 watching Join", "Join", {}).is),
              static_cast<int>(c.then))
        << c.what;
  }
}

// A list drawn by place whose rows trade places while the scan waits,
// their figures moving too: the row reads no other row's earlier text
// whole, but what stayed of it reads as another row does. No part of it
// changed on its own.
TEST(PressItemCheck, AWaitInWhichTheListTradedPlacesCountsForNothing) {
  const struct {
    const char* what;
    const char* start;
    const char* scan;
    std::vector<std::string> others;
    size_t reads;
  } cases[] = {
      // Harm first.
      {"names traded, counts ticked", "Ann 35 watching Join", "Bo Li 37 watching Join",
       {"Ann 36 watching Join", "Bo Li 34 watching Join", "Cy Ray Sun 4 watching Join"}, 1},
      {"another row read so while the scan waited", "Ann 35 watching Join", "Bo Li 37 watching Join",
       {"Cy 2 watching Join", "Dee 3 watching Join"}, 1},
      {"a lone text traded", "Ann's stream 35 watching Join", "Bo's stream 13 watching Join",
       {"Cy's stream 8 watching Join"}, 1},
      // The page's own change of a part: the rest tells the row apart.
      {"counts ticking in every row", "Ann's stream 35 watching Join", "Ann's stream 36 watching Join",
       {"Bo's stream 13 watching Join", "Bo's stream 12 watching Join", "Cy's stream 7 watching Join"}, 2},
      {"no other row", "Ann 35 watching Join", "Ann 36 watching Join", {}, 2},
  };
  for (const auto& c : cases) {
    ItemReads seen;
    add_scan_reading(seen, c.scan, c.start, "", false, false, c.others);
    EXPECT_EQ(seen.reads.size(), c.reads) << c.what;
    EXPECT_EQ(seen.reads.back(), c.scan) << c.what;
  }
}

TEST(PressItemCheck, PartsAreQuotedWithWhatPlacesThem) {
  auto parts = item_parts("Room Aurora · 1 hour Book", "Room Aurora · 2 hours Book");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].was, "Room Aurora · 1 hour Book");
  EXPECT_EQ(parts[0].now, "Room Aurora · 2 hours Book");
  // Far apart, each part with a few words around it.
  const std::string mid = " a b c d e f g h i j k l m n o p ";
  parts = item_parts("Order 1204" + mid + "due May 3 Ship", "Order 1208" + mid + "due May 4 Ship");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].was, "Order 1204 a b c d\u2026");
  EXPECT_EQ(parts[0].now, "Order 1208 a b c d\u2026");
  EXPECT_EQ(parts[1].was, "\u2026o p due May 3 Ship");
  EXPECT_EQ(parts[1].now, "\u2026o p due May 4 Ship");
  // A long item differing at its end.
  parts = item_parts(long_text("on 2026-03-01 Refund"), long_text("on 2026-04-01 Refund"));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].now, "\u2026to Acme Ltd on 2026-04-01 Refund");
  // Words that came or went.
  parts = item_parts("Mum Remove", "Mum 2 Remove");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].was, "Mum Remove");
  EXPECT_EQ(parts[0].now, "Mum 2 Remove");
}

}  // namespace
}  // namespace qv
