#include "controller/press/item_check.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/text.hpp"

namespace qv {
namespace {

// Words of context quoted on either side of a part, the parts quoted at
// most, and the characters of one quote at most.
constexpr size_t kAround = 4;
constexpr size_t kMostParts = 3;
constexpr size_t kQuoteChars = 160;
// Word pairs beyond which two texts are compared by their common start and
// end only, not word by word.
constexpr size_t kMostPairs = 250000;

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

using Words = std::vector<std::string_view>;

size_t common_head(const Words& a, const Words& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Common words at the end, not reaching into the first `head` of either.
size_t common_tail(const Words& a, const Words& b, size_t head) {
  size_t n = 0;
  while (n + head < a.size() && n + head < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

// Which words of `a` and of `b` are matched, word by word (longest common
// run of words), between a common start and end.
void match_words(const Words& a, const Words& b, std::vector<bool>& in_a, std::vector<bool>& in_b) {
  in_a.assign(a.size(), false);
  in_b.assign(b.size(), false);
  const size_t head = common_head(a, b);
  const size_t tail = common_tail(a, b, head);
  for (size_t i = 0; i < head; ++i) in_a[i] = in_b[i] = true;
  for (size_t i = 0; i < tail; ++i) in_a[a.size() - 1 - i] = in_b[b.size() - 1 - i] = true;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  if (n == 0 || m == 0 || n * m > kMostPairs) return;
  std::vector<uint32_t> len((n + 1) * (m + 1), 0);
  const auto at = [&](size_t i, size_t j) -> uint32_t& { return len[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (a[head + i] == b[head + j]) {
      in_a[head + i] = in_b[head + j] = true;
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
}

std::string quote_words(const Words& w, size_t from, size_t to) {
  std::string out = from > 0 ? "\u2026" : "";
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += w[i];
  }
  std::string cut = truncate_chars(out, kQuoteChars);
  if (cut.size() < out.size()) return cut + "\u2026";
  if (to < w.size()) out += "\u2026";
  return out;
}

bool in_words(const Words& w, std::string_view word) { return std::find(w.begin(), w.end(), word) != w.end(); }

// The words of the last reading that every reading from `from` reads
// too, in order: runs of them, cut where a part changed (words in one
// reading that another has not). `lead` / `trail`: a changed part opens /
// closes the item. `gaps[k]`: how many words stood before run k (after the
// last run for k == runs.size()) in each reading: a changed part reads
// anything, but in as many words as it read at one of them, so that it
// does not take in the words of a longer name drawn in its place.
struct Fixed {
  std::vector<Words> runs;
  bool lead = false;
  bool trail = false;
  std::vector<std::vector<size_t>> gaps;
};

Fixed fixed_runs(const std::vector<std::string>& reads, size_t from) {
  const Words last = words_of(reads.back());
  std::vector<bool> keep(last.size(), true), cut(last.size() + 1, false);
  // Where each word of the last reading stands in each reading before it.
  std::vector<std::vector<size_t>> where;
  std::vector<size_t> sizes;
  for (size_t r = from; r + 1 < reads.size(); ++r) {
    const Words a = words_of(reads[r]);
    std::vector<bool> in_a, in_last;
    match_words(a, last, in_a, in_last);
    std::vector<size_t> at(last.size(), 0);
    // Matched words pair up in order; words of `a` matched to none lie
    // before the next word of the last reading that is.
    size_t i = 0;
    for (size_t j = 0; j <= last.size(); ++j) {
      while (i < a.size() && !in_a[i]) cut[j] = true, ++i;
      if (j == last.size()) break;
      if (in_last[j])
        at[j] = i++;
      else
        keep[j] = false;
    }
    where.push_back(std::move(at));
    sizes.push_back(a.size());
  }
  std::vector<size_t> self(last.size());
  for (size_t j = 0; j < last.size(); ++j) self[j] = j;
  where.push_back(std::move(self));
  sizes.push_back(last.size());
  // Readings before `from` tell how many words a changed part read too,
  // where they read every run: a part that cycles through texts of several
  // lengths is pressed once each was seen. They make no part of their own.
  const size_t recent = where.size();
  for (size_t r = 0; r < from; ++r) {
    const Words a = words_of(reads[r]);
    std::vector<bool> in_a, in_last;
    match_words(a, last, in_a, in_last);
    std::vector<size_t> at(last.size(), 0);
    bool all = true;
    for (size_t i = 0, j = 0; j < last.size(); ++j) {
      while (i < a.size() && !in_a[i]) ++i;
      if (in_last[j]) at[j] = i++;
      else all = all && !keep[j];
    }
    if (!all) continue;
    where.push_back(std::move(at));
    sizes.push_back(a.size());
  }
  Fixed out;
  Words run;
  std::vector<std::pair<size_t, size_t>> spans;  // each run's first and last word in the last reading
  bool gap = false;
  for (size_t j = 0; j <= last.size(); ++j) {
    gap = gap || cut[j] || (j < last.size() && !keep[j]);
    if (j == last.size()) break;
    if (!keep[j]) continue;
    if (gap && run.empty()) out.lead = true;
    if (gap && !run.empty()) out.runs.push_back(std::exchange(run, {}));
    if (run.empty()) spans.push_back({j, j});
    gap = false;
    run.push_back(last[j]);
    spans.back().second = j;
  }
  if (!run.empty()) out.runs.push_back(std::move(run));
  out.trail = gap || out.runs.empty();
  out.lead = out.lead || out.runs.empty();
  out.gaps.resize(out.runs.size() + 1);
  for (size_t r = 0; r < where.size(); ++r) {
    for (size_t k = 0; k <= spans.size(); ++k) {
      if (r >= recent && ((k == 0 && !out.lead) || (k == spans.size() && !out.trail))) continue;
      const size_t begin = k == 0 ? 0 : where[r][spans[k - 1].second] + 1;
      const size_t end = k == spans.size() ? sizes[r] : where[r][spans[k].first];
      std::vector<size_t>& seen = out.gaps[k];
      if (std::find(seen.begin(), seen.end(), end - begin) == seen.end()) seen.push_back(end - begin);
    }
  }
  return out;
}

bool words_at(const Words& text, size_t at, const Words& run) {
  return at + run.size() <= text.size() &&
         std::equal(run.begin(), run.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether `text` reads every run of `fixed` whole and in order, each part
// between them (and before the first or after the last where a changed
// part opens or closes the item) in as many words as it read at one of the
// readings; none where telling would take more than kMostPairs word
// comparisons.
std::optional<bool> reads_runs(const Fixed& fixed, const Words& text) {
  std::vector<size_t> ends = {0};  // where the runs read so far may end
  size_t compared = 0;
  for (size_t k = 0; k < fixed.runs.size() && !ends.empty(); ++k) {
    const Words& run = fixed.runs[k];
    std::vector<size_t> next;
    for (size_t pos : ends)
      for (size_t g : fixed.gaps[k]) {
        if ((compared += run.size()) > kMostPairs) return std::nullopt;
        if (words_at(text, pos + g, run) && std::find(next.begin(), next.end(), pos + g + run.size()) == next.end())
          next.push_back(pos + g + run.size());
      }
    ends = std::move(next);
  }
  const std::vector<size_t>& tail = fixed.gaps.back();
  return std::any_of(ends.begin(), ends.end(), [&](size_t pos) {
    return pos <= text.size() && std::find(tail.begin(), tail.end(), text.size() - pos) != tail.end();
  });
}

// Whether `text` reads every run of `fixed` whole and in order, whatever
// stands between them (and before the first or after the last where a
// changed part opens or closes the item), in any number of words: the rest
// of the item compared as text. Each run is taken where it first reads
// after the one before; the last, where the item closes on it, at the end.
// None where telling would take more than kMostPairs word comparisons.
std::optional<bool> reads_rest(const Fixed& fixed, const Words& text) {
  size_t pos = 0, compared = 0;
  for (size_t k = 0; k < fixed.runs.size(); ++k) {
    const Words& run = fixed.runs[k];
    const bool first = k == 0 && !fixed.lead;
    const bool last = k + 1 == fixed.runs.size() && !fixed.trail;
    if (last) {
      if (text.size() < run.size() || text.size() - run.size() < pos) return false;
      const size_t at = text.size() - run.size();
      if (first && at != pos) return false;
      return words_at(text, at, run);
    }
    size_t at = pos;
    for (;; ++at) {
      if (at + run.size() > text.size() || (first && at != pos)) return false;
      if ((compared += run.size()) > kMostPairs) return std::nullopt;
      if (words_at(text, at, run)) break;
    }
    pos = at + run.size();
  }
  return fixed.trail || pos == text.size();
}

}  // namespace

std::vector<ItemPart> item_parts(std::string_view was, std::string_view now) {
  const Words a = words_of(was), b = words_of(now);
  std::vector<bool> in_a, in_b;
  match_words(a, b, in_a, in_b);
  std::vector<ItemPart> out;
  // Walk both texts together: a part runs from one unmatched word to the
  // next matched run longer than twice the context.
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && in_a[i] && in_b[j]) {
      ++i, ++j;
      continue;
    }
    size_t ei = i, ej = j;
    for (;;) {
      while (ei < a.size() && !in_a[ei]) ++ei;
      while (ej < b.size() && !in_b[ej]) ++ej;
      size_t run = 0;
      while (ei + run < a.size() && ej + run < b.size() && in_a[ei + run] && in_b[ej + run]) ++run;
      const bool last = ei + run >= a.size() && ej + run >= b.size();
      if (run > 2 * kAround || last || run == 0) break;
      ei += run, ej += run;
    }
    if (out.size() < kMostParts)
      out.push_back({quote_words(a, i - std::min(i, kAround), std::min(a.size(), ei + kAround)),
                     quote_words(b, j - std::min(j, kAround), std::min(b.size(), ej + kAround))});
    i = ei, j = ej;
  }
  return out;
}

void add_reading(ItemReads& seen, std::string reading, bool on_its_own) {
  if (!seen.reads.empty() && seen.reads.back() == reading && on_its_own) return;
  if (!on_its_own) seen.reads.clear();
  seen.reads.push_back(std::move(reading));
  if (seen.reads.size() > kMostReads)
    seen.reads.erase(seen.reads.begin(), seen.reads.end() - static_cast<std::ptrdiff_t>(kMostReads));
  seen.told_moving = false;
}

void add_scan_reading(ItemReads& seen, std::string reading, const std::string& start, const std::string& later,
                      bool on_its_own, bool acted_before, const std::vector<std::string>& others) {
  const std::string& before = acted_before ? later : start;
  const auto traded = [&] {
    const std::vector<std::string> reads = {before, reading};  // the runs' words point into these
    const Fixed fixed = fixed_runs(reads, 0);
    return std::any_of(others.begin(), others.end(),
                       [&](const std::string& other) { return reads_runs(fixed, words_of(other)).value_or(true); });
  };
  if (before.empty() || before == reading || traded()) {
    add_reading(seen, std::move(reading), on_its_own);
    return;
  }
  add_reading(seen, before, on_its_own);
  add_reading(seen, std::move(reading), true);
}

bool take_refusal(ItemReads& seen, std::string reading, bool on_its_own) {
  add_reading(seen, std::move(reading), on_its_own);
  seen.told_moving = on_its_own && seen_changing(seen);
  seen.pressed = false;
  seen.others.clear();
  return seen.told_moving;
}

void take_press_result(ItemReads& seen, std::string_view after) {
  if (!seen.pressed) return;
  const bool moved = std::find(seen.others.begin(), seen.others.end(), after) != seen.others.end();
  if (moved) {
    // The reading before the press stays, made before the module acted.
    seen.read_at = {};
    seen.told_moving = false;
  } else if (seen.reads.empty() || seen.reads.back() != after) {
    seen.reads = {std::string(after)};
    seen.told_moving = false;
  }
  seen.pressed = false;
  seen.others.clear();
}

void keep_told_only(ItemMemory& memory, const ItemReads* except) {
  for (auto& [key, seen] : memory) {
    if (&seen == except) continue;
    if (seen.reads.size() > 1) seen.reads.erase(seen.reads.begin(), seen.reads.end() - 1);
    seen.told_moving = false;
  }
}

bool seen_changing(const ItemReads& seen) { return seen.reads.size() >= 2; }

bool item_may_move(const ItemReads& seen, std::string_view now) {
  return seen_changing(seen) && now != seen.reads.back();
}

ItemVerdict check_item(const ItemReads& seen, std::string_view now, std::string_view own,
                       const std::vector<std::string>& others) {
  if (seen.reads.empty() || now == seen.reads.back()) return {ItemIs::AsTold, {}};
  if (item_may_move(seen, now)) {
    // What every reading kept the same, between the parts seen changing.
    // Where a refusal told the model the part that changed last moved on
    // its own, only the last two readings count: another part that
    // changed before it moves no more than the model was told. Now it may
    // differ in those parts only, each on its own.
    const Fixed fixed = fixed_runs(seen.reads, seen.told_moving ? seen.reads.size() - 2 : 0);
    const Words mine = words_of(own);
    bool more = false;
    for (const Words& run : fixed.runs)
      more = more || std::any_of(run.begin(), run.end(), [&](std::string_view w) { return !in_words(mine, w); });
    const auto alike = [&](const std::string& other) { return reads_rest(fixed, words_of(other)).value_or(true); };
    if (reads_runs(fixed, words_of(now)).value_or(false) && (more || seen.told_moving) && std::none_of(others.begin(), others.end(), alike))
      return {ItemIs::Moving, {}};
  }
  return {ItemIs::Otherwise, item_parts(seen.reads.back(), now)};
}

}  // namespace qv
