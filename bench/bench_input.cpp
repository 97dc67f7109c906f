// The input action against the bare key and mouse events it sends, in the
// same run: a local headless Chromium shows a form. Each side ends with the
// page-settle wait the router runs after an input (the action waits for it
// itself, to read the field once more, and the router's wait is skipped).
// - A plain text field and a 20-character text: the baseline is the focus
//   click, the select-all and the text inserted in one piece, sent straight
//   on the bound tab's session; the action is
//   type_into_element with the cursor off (the field found from the scan's
//   node, the press point checked, the focus checked before the keys and
//   before the typing, the text typed key by key, read back, and read once
//   more when the page settled). Target: action < baseline + 50 ms (the
//   10 ms one insertion was allowed, and 40 ms for the keys of 20
//   characters); the cost of a character is printed.
// - An editable area that scrolls, all its lines drawn, and a text of 20
//   lines: the baseline is the same bare events (the text inserted in one
//   piece); the action is type_into_element, which sends the lines as one
//   insertion too and reads the area back, whole, before and after the page
//   settled. Target: action < baseline + 10 ms (what one insertion was
//   allowed: a text of several lines costs what one insertion costs).
// - A checkbox turned on and off: the baseline is the click alone; the
//   action is type_into_element with "true" and "false" in turn (the field
//   found, the press point checked, the press, the state read back, and
//   read once more when the page settled).
//   Target: action < baseline + 10 ms.
// - A select whose page does nothing on a change, its two options chosen
//   in turn: the baseline is the choice made in one page call (the option
//   selected, then the input and change events); the action is
//   type_into_element (the field found, the option chosen, the requests it
//   started looked for, the page's listeners of its change read, and the
//   select read once more when the page settled). Target: action < baseline + 20 ms (no wait of its own beyond
//   the page's settling).
// - Enter after a 20-character text into a field that opens no list: the
//   baseline is the bare events and the Enter key; the action is
//   type_into_element with Enter. Target: as the text input's.
// - Enter after a text into a combobox whose list is drawn anew 50 ms after
//   the last key: the baseline is the bare events, 50 ms for the list, and
//   the Enter key; the action is type_into_element with Enter, which waits
//   for the list (until it held still for 100 ms). Target: action <
//   baseline + 150 ms (the 50 ms the keys of 20 characters cost, and 100
//   ms for the wait).
// Medians for each. Prints both medians
// and their ratio; exits 1 when a target is missed. Build with
// -DQV_BENCH=ON, Release.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/actions.hpp"
#include "controller/browser_ops.hpp"
#include "live_bench.hpp"

namespace {

namespace fs = std::filesystem;
using qvbench::median;
using qvbench::ms_since;
using Clock = std::chrono::steady_clock;
constexpr double kAllowedMs = 10.0;
constexpr double kAllowedTextMs = 50.0;
constexpr double kAllowedSelectMs = 20.0;
constexpr double kAllowedListMs = kAllowedTextMs + 100.0;
// How long after the last key the combobox draws its list.
constexpr int kListAnswerMs = 50;
constexpr size_t kTextChars = 20;
constexpr int kRuns = 41;

// The result of an input with the router's page-settle wait after it.
qv::Status settled(qv::ActionContext& ctx, qv::Result<qv::Json> r) {
  if (!r.ok()) return std::move(r).error();
  qv::wait_for_page_settle(ctx, *r);
  return qv::ok_status();
}

// A bare run of events, with the page-settle wait the router runs after an
// input.
qv::Status settled(qv::ActionContext& ctx, qv::Status s) {
  if (!s.ok()) return s;
  qv::Json r = qv::Json::object();
  r["status"] = "success";
  r["tool"] = "input";
  qv::wait_for_page_settle(ctx, r);
  return qv::ok_status();
}

qv::Status bare_input(qv::ScannerState& st, double x, double y, const std::string& text) {
  auto sid = qv::bound_session(st);
  if (!sid.ok()) return std::move(sid).error();
  QV_TRY(qv::click_at(st.session, *sid, x, y, 1));
  for (const char* type : {"keyDown", "keyUp"}) {
    qv::Json e = qv::Json::object();
    e["type"] = type;
    e["key"] = "a";
    e["code"] = "KeyA";
    e["windowsVirtualKeyCode"] = 65;
    e["nativeVirtualKeyCode"] = 65;
    if (std::string_view(type) == "keyDown") e["commands"] = qv::Json::array({"selectAll"});
    QV_TRY(qv::session_call_text(st.session, *sid, "Input.dispatchKeyEvent", e, 5.0));
  }
  qv::Json e = qv::Json::object();
  e["text"] = text;
  QV_TRY(qv::session_call_text(st.session, *sid, "Input.insertText", e, 5.0));
  return qv::ok_status();
}

qv::Status enter_key(qv::ScannerState& st) {
  auto sid = qv::bound_session(st);
  if (!sid.ok()) return std::move(sid).error();
  return qv::key_event(st.session, *sid, "Enter", 13, "\r");
}

// A combobox whose list of options is drawn anew kListAnswerMs after the
// last key, its first option active; Enter empties it.
std::string combobox_html() {
  return qv::format(
      "<p><input role=combobox aria-label=\"Cities\" aria-controls=cities aria-expanded=true id=city>"
      "<span role=listbox id=cities></span></p><script>"
      "const city = document.getElementById('city'), list = document.getElementById('cities'); let timer;"
      "city.addEventListener('input', () => {{ clearTimeout(timer); timer = setTimeout(() => {{"
      " list.replaceChildren(...['Oslo', 'Paris'].map((c, i) => Object.assign(document.createElement('span'),"
      " {{role: 'option', id: 'c' + i, textContent: city.value + ' ' + c}})));"
      " list.children[0].setAttribute('role', 'option'); list.children[1].setAttribute('role', 'option');"
      " city.setAttribute('aria-activedescendant', 'c0'); }}, {}); }});"
      "city.addEventListener('keydown', (e) => {{ if (e.key === 'Enter') city.value = ''; }});</script>",
      kListAnswerMs);
}

}  // namespace

int main() {
  qvtest::Chromium browser({"--hide-scrollbars"});
  if (!qvbench::browser_started(browser)) return 1;
  const fs::path dir = qvbench::scratch_dir("input");
  std::optional<qv::ScannerHandle> h;
  // The controls, and first an editable area of several lines.
  std::string page = qvbench::controls_page(40);
  page.insert(page.find("<form>") + 6, combobox_html());
  page.insert(page.find("<form>") + 6,
              "<div contenteditable=true aria-label=\"Notes\" style=\"height: 80px; overflow: auto; "
              "white-space: pre-wrap; border: 1px solid\"></div>");
  const auto scanned = qvbench::scanned_page(browser, h, dir, "form", page);
  if (!scanned) return 1;
  const qv::Json& mapping = *scanned;
  // The first text field and the first checkbox of the form, and the area.
  int64_t field = 0, box = 0, area = 0, select = 0, combo = 0;
  for (const auto& [k, v] : mapping.items()) {
    if (area == 0 && qv::json_str_or(v, "name") == "Notes") area = qv::json_to_i64(v["index"]).value_or(0);
    if (combo == 0 && qv::json_str_or(v, "name") == "Cities") {
      combo = qv::json_to_i64(v["index"]).value_or(0);
      continue;
    }
    if (select == 0 && qv::json_str_or(v, "tag") == "select") select = qv::json_to_i64(v["index"]).value_or(0);
    if (qv::json_str_or(v, "tag") != "input") continue;
    const bool is_box = qv::json_str_or(v, "line").find("checkbox") != std::string::npos;
    int64_t& slot = is_box ? box : field;
    if (slot == 0) slot = qv::json_to_i64(v["index"]).value_or(0);
  }
  auto rect = qv::element_rect(mapping, field);
  auto box_rect = qv::element_rect(mapping, box);
  auto area_rect = qv::element_rect(mapping, area);
  auto combo_rect = qv::element_rect(mapping, combo);
  if (field == 0 || box == 0 || area == 0 || select == 0 || combo == 0 || !rect.ok() || !box_rect.ok() ||
      !area_rect.ok() || !combo_rect.ok()) {
    std::printf("no text field, checkbox, select, combobox or editable area in the scan\n");
    return 1;
  }
  auto ctx = qvbench::action_context(dir, *h);
  if (!ctx) return 1;
  bool met = true;
  // Medians of `kRuns` pairs of the baseline and the action, printed.
  const auto measure = [&](const char* what, const auto& baseline, const auto& action,
                           double allowed = kAllowedMs) -> bool {
    std::vector<double> base_ms, action_ms;
    for (int i = 0; i < kRuns; ++i) {
      auto t0 = Clock::now();
      qv::Status b = baseline(i);
      base_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      qv::Status a = action(i);
      action_ms.push_back(ms_since(t0));
      if (!b.ok() || !a.ok()) {
        std::printf("%s, run %d failed: %s\n", what, i, (!b.ok() ? b.error() : a.error()).message.c_str());
        return false;
      }
    }
    const double base = median(base_ms), act = median(action_ms);
    const bool in_time = act < base + allowed;
    std::printf("%s: bare events %.2f ms, action %.2f ms, ratio %.2f, +%.2f ms (target < +%.0f ms) %s\n", what,
                base, act, act / base, act - base, allowed, in_time ? "met" : "MISSED");
    if (allowed == kAllowedTextMs)
      std::printf("  per character typed: %.2f ms over the one insertion\n", (act - base) / kTextChars);
    return in_time;
  };
  // A text of kTextChars characters, different each run.
  const auto text_of = [](int i) {
    std::string t = qv::format("value {} ", i);
    while (t.size() < kTextChars) t += 'x';
    return t;
  };
  met &= measure(
      "input of 20 characters into a text field",
      [&](int i) {
        return settled(*ctx, qv::with_state(*h, [&](qv::ScannerState& st) {
          return bare_input(st, qv::rect_centre_x(*rect), qv::rect_centre_y(*rect), text_of(i));
        }));
      },
      [&](int i) {
        return settled(*ctx, qv::type_into_element(*ctx, mapping, qv::Json(field),
                                                    qv::Json(text_of(i)), qv::Json(nullptr)));
      },
      kAllowedTextMs);
  // A text of 20 lines, different each run.
  const auto lines_of = [](int i) {
    std::string t;
    for (int k = 0; k < 20; ++k) t += qv::format("{}line {} of run {}", k > 0 ? "\n" : "", k, i);
    return t;
  };
  met &= measure(
      "input of 20 lines into an editable area",
      [&](int i) {
        return settled(*ctx, qv::with_state(*h, [&](qv::ScannerState& st) {
          return bare_input(st, qv::rect_centre_x(*area_rect), qv::rect_centre_y(*area_rect), lines_of(i));
        }));
      },
      [&](int i) {
        return settled(*ctx, qv::type_into_element(*ctx, mapping, qv::Json(area), qv::Json(lines_of(i)),
                                                    qv::Json(nullptr)));
      });
  // The baseline's click checks the box and the action clears it again, so
  // both press it every time.
  met &= measure(
      "input into a checkbox",
      [&](int) {
        return settled(*ctx, qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
          auto sid = qv::bound_session(st);
          if (!sid.ok()) return std::move(sid).error();
          return qv::click_at(st.session, *sid, qv::rect_centre_x(*box_rect), qv::rect_centre_y(*box_rect), 1);
        }));
      },
      [&](int) {
        return settled(*ctx,
                       qv::type_into_element(*ctx, mapping, qv::Json(box), qv::Json("false"), qv::Json(nullptr)));
      });
  // The baseline chooses one option and the action the other, so both
  // change the select every time.
  met &= measure(
      "input into a select",
      [&](int) {
        return settled(*ctx, qvbench::run_in_page(*h, "(() => { const s = document.querySelector('form select');"
                                                        " s.selectedIndex = 1;"
                                                        " s.dispatchEvent(new Event('input', {bubbles: true}));"
                                                        " s.dispatchEvent(new Event('change', {bubbles: true})); })()"));
      },
      [&](int) {
        return settled(*ctx, qv::type_into_element(*ctx, mapping, qv::Json(select), qv::Json("A 2"),
                                                    qv::Json(nullptr)));
      },
      kAllowedSelectMs);
  met &= measure(
      "input of 20 characters and Enter into a field that opens no list",
      [&](int i) {
        return settled(*ctx, qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
          QV_TRY(bare_input(st, qv::rect_centre_x(*rect), qv::rect_centre_y(*rect), text_of(i)));
          return enter_key(st);
        }));
      },
      [&](int i) {
        return settled(*ctx, qv::type_into_element(*ctx, mapping, qv::Json(field), qv::Json(text_of(i)),
                                                    qv::Json(true)));
      },
      kAllowedTextMs);
  met &= measure(
      "input and Enter into a combobox whose list answers in 50 ms",
      [&](int i) {
        return settled(*ctx, qv::with_state(*h, [&](qv::ScannerState& st) -> qv::Status {
          QV_TRY(bare_input(st, qv::rect_centre_x(*combo_rect), qv::rect_centre_y(*combo_rect), text_of(i)));
          std::this_thread::sleep_for(std::chrono::milliseconds(kListAnswerMs));
          return enter_key(st);
        }));
      },
      [&](int i) {
        return settled(*ctx, qv::type_into_element(*ctx, mapping, qv::Json(combo), qv::Json(text_of(i)),
                                                    qv::Json(true)));
      },
      kAllowedListMs);
  fs::remove_all(dir);
  return met ? 0 : 1;
}
