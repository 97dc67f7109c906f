// A row reads what tells its item, not the values a user sets: the text of
// a field under the row (a text area, a select, an editable area, an element
// whose role is a field's) is left out, as an input's value is; any other
// element's text is read. Pairs of rows as the scan keeps them and as the
// press reads them again: a field's text changed reads as scanned, a number
// or a name beside it changed does not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controller/press/item_check.hpp"
#include "row_page.hpp"
#include "tree/rows.hpp"

namespace qv {
namespace {

using row_page::collect;
using row_page::Page;
using row_page::text;

struct Field {
  const char* tag;
  std::vector<std::pair<std::string, std::string>> attrs;
  bool left_out;
};

// The row of a Ship button in a list item that reads "Order " and
// `number`, then `field` holding `value` (in an element of its own inside
// it), then the button; and the button's own text.
std::pair<std::string, std::string> row_and_own(const Field& field, const std::string& number = "1204",
                                                const std::string& value = "15") {
  Page page;
  const auto add = [&](NodeSpec n) { return page.add(std::move(n)); };
  const int body = page.body;
  const int ul = add({.parent = body, .name = "UL"});
  const int li = add({.parent = ul, .name = "LI"});
  const int b = add({.parent = li, .name = "B"});
  add(text(b, "Order " + number));
  const int f = add({.parent = li, .name = field.tag, .attrs = field.attrs});
  const int inner = add({.parent = f, .name = "SPAN"});
  add(text(inner, value));
  const int ship = add({.parent = li, .name = "BUTTON", .bounds = {10, 10, 60, 20}});
  add(text(ship, "Ship"));
  for (const ScanElement& e : collect({page.d}))
    if (e.node == static_cast<uint64_t>(ship)) return {e.row, e.own};
  ADD_FAILURE() << "no record of the button";
  return {};
}

TEST(ScanRowsFields, AFieldsValueIsNoPartOfItsRow) {
  const Field fields[] = {
      // A user sets their text: left out.
      {"TEXTAREA", {}, true},
      {"SELECT", {}, true},
      {"DIV", {{"contenteditable", ""}}, true},
      {"DIV", {{"contenteditable", "true"}}, true},
      {"DIV", {{"contenteditable", " TRUE "}}, true},
      {"DIV", {{"contenteditable", "plaintext-only"}}, true},
      {"SPAN", {{"role", "spinbutton"}}, true},
      {"SPAN", {{"role", " SpinButton "}}, true},
      {"DIV", {{"role", "textbox"}}, true},
      {"DIV", {{"role", "searchbox"}}, true},
      {"DIV", {{"role", "combobox"}}, true},
      {"DIV", {{"role", "slider"}}, true},
      // The page sets their text: read.
      {"DIV", {{"contenteditable", "false"}}, false},
      {"DIV", {{"contenteditable", "inherit"}}, false},
      {"SPAN", {}, false},
      {"OUTPUT", {}, false},
      {"DIV", {{"role", "status"}}, false},
      {"DIV", {{"role", "button"}}, false},
      {"DIV", {{"role", "textbox spinbutton"}}, false},
      {"DIV", {{"aria-label", "Day"}, {"tabindex", "0"}}, false},
  };
  for (const Field& f : fields) {
    const std::string where = std::string(f.tag) + (f.attrs.empty() ? "" : " " + f.attrs[0].first + "=" +
                                                                                f.attrs[0].second);
    const auto [row, own] = row_and_own(f);
    EXPECT_EQ(row, f.left_out ? "Order 1204 Ship" : "Order 1204 15 Ship") << where;
    EXPECT_EQ(own, "Ship") << where;
  }
}

// The row itself, or the element read for its own text, is read even where
// it is a field: a list item that is a text box reads its text, a date
// segment its own digits.
TEST(ScanRowsFields, ARowThatIsAFieldIsRead) {
  Page page;
  const auto add = [&](NodeSpec n) { return page.add(std::move(n)); };
  const int body = page.body;
  const int ul = add({.parent = body, .name = "UL"});
  const int li = add({.parent = ul, .name = "LI", .attrs = {{"role", "textbox"}}});
  add(text(li, "alpha"));
  const int seg = add({.parent = li, .name = "BUTTON", .attrs = {{"role", "spinbutton"}},
                       .bounds = {10, 10, 30, 20}});
  add(text(seg, "06"));
  const int more = add({.parent = li, .name = "BUTTON", .attrs = {{"role", "spinbutton"}},
                        .bounds = {50, 10, 30, 20}});
  add(text(more, "07"));
  bool seen = false;
  for (const ScanElement& e : collect({page.d})) {
    if (e.node != static_cast<uint64_t>(seg)) continue;
    seen = true;
    EXPECT_EQ(e.row, "alpha");
    EXPECT_EQ(e.own, "06");
  }
  EXPECT_TRUE(seen);
}

// The rows the scan keeps and the press reads again, compared: a field
// typed into reads as scanned; a number or a name beside it changed, with or
// without a field typed into, reads otherwise, and so does a text the page
// shows outside its fields.
TEST(ScanRowsFields, RowsComparedWithoutTheirFields) {
  const Field day{"SPAN", {{"role", "spinbutton"}}, true};
  const Field note{"DIV", {{"contenteditable", "true"}}, true};
  const Field shown{"SPAN", {}, false};
  struct Pair {
    Field field;
    const char* number;
    const char* value;
    bool alike;
  };
  const Pair pairs[] = {
      {day, "1204", "12", true},
      {day, "1204", "15", true},
      {day, "1204", "--", true},
      {note, "1204", "fragile", true},
      {day, "1294", "12", false},
      {day, "1294", "15", false},
      {note, "1208", "fragile", false},
      {shown, "1204", "15", false},
  };
  for (const Pair& p : pairs) {
    const std::string was = row_and_own(p.field, "1204", "12").first;
    const std::string now = row_and_own(p.field, p.number, p.value).first;
    const ItemReads seen{{was}, false, {}, {}};
    EXPECT_EQ(check_item(seen, now, "Ship", {}).is == ItemIs::AsTold, p.alike) << was << " -> " << now;
  }
}

}  // namespace
}  // namespace qv
