// The page-settle script against a real headless Chromium, and the
// controller's behaviour on a poisoned scanner state.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "browser/cdp_session.hpp"
#include "browser/devtools_http.hpp"
#include "chromium_suite.hpp"
#include "controller/actions.hpp"
#include "tree/element_config.hpp"

namespace {

using qv::Json;

// Uses the headless Chromium provided by qvtest::ChromiumSuite; the test below reaches it through
// browser_ and its port.
class ControllerChromium : public qvtest::ChromiumSuite {};

// Sets up a page, then runs the settle script and gives its answer.
std::string settle_on(qv::CdpSession& s, const std::string& sid, const std::string& setup) {
  // The setup runs as its own Runtime.evaluate call before the settle script, so the settle script
  // observes the page only after the setup's changes. A failed setup is recorded as a test
  // failure, but the settle script still runs.
  Json p = Json::object();
  p["expression"] = setup;
  p["returnByValue"] = true;
  EXPECT_TRUE(qv::cdp_call(s, "Runtime.evaluate", p, sid, 5).ok());
  Json q = Json::object();
  q["expression"] = qv::page_settle_script();
  // awaitPromise makes the call wait for the promise the settle script returns, and returnByValue
  // brings its resolved string back as result.value.
  q["awaitPromise"] = true;
  q["returnByValue"] = true;
  auto r = qv::cdp_call(s, "Runtime.evaluate", q, sid, 5);
  EXPECT_TRUE(r.ok());
  // A failed call gives "failed", and a reply without a string value gives "no value". Neither
  // matches settle_ms's pattern, so settle_ms returns -1 and the lower-bound checks fail as well.
  return r.ok() ? (*r)["result"].value("value", std::string("no value")) : "failed";
}

// Reads the milliseconds from answers shaped "quiet 123ms" or "cap 712ms", so the latter gives
// 712. Any other text gives -1.
int settle_ms(const std::string& answer) {
  std::smatch m;
  static const std::regex re("^(quiet|cap) (\\d+)ms$");
  if (!std::regex_match(answer, m, re)) return -1;
  return std::stoi(m[2].str());
}

// Runs four page states through the settle script on one tab. An empty page settles quiet, a long
// finite animation runs into the cap, an endless animation is ignored, and mutations inside the
// overlay are ignored while mutations elsewhere run into the cap.
TEST_F(ControllerChromium, SettleScriptQuietCapAndIgnoredActivity) {
  auto tab = qv::open_tab(browser_->port());
  ASSERT_TRUE(tab.ok()) << tab.error().message;
  qv::CdpSession s(browser_->port());
  auto sid = qv::attach_target(s, *tab);
  ASSERT_TRUE(sid.ok()) << sid.error().text;
  // Clears the body and cancels every animation so one state does not carry into the next; the
  // later setups append their own statements to it.
  const std::string reset = "document.body.innerHTML = ''; document.getAnimations().forEach(a => a.cancel()); 1";

  std::string a = settle_on(s, *sid, reset);
  // rfind at position 0 only checks that the answer starts with "quiet ".
  EXPECT_EQ(a.rfind("quiet ", 0), 0u) << a;
  EXPECT_GE(settle_ms(a), 80) << a;
  EXPECT_LT(settle_ms(a), 400) << a;

  // A finite animation longer than the cap keeps the page busy until the cap.
  a = settle_on(s, *sid, reset + ";document.body.innerHTML = '<div id=d>x</div>';"
                         "document.getElementById('d').animate([{opacity: 0}, {opacity: 1}], 3000); 1");
  // The 3000 ms animation is still running when the cap is reached, so the answer must start with
  // "cap" and report between 600 and 800 ms.
  EXPECT_EQ(a.rfind("cap ", 0), 0u) << a;
  EXPECT_GE(settle_ms(a), 600) << a;
  EXPECT_LT(settle_ms(a), 800) << a;

  // An endless animation does not count.
  a = settle_on(s, *sid, reset + ";document.body.innerHTML = '<div id=d>x</div>';"
                         "document.getElementById('d').animate([{opacity: 0}, {opacity: 1}], "
                         "{duration: 300, iterations: Infinity}); 1");
  EXPECT_EQ(a.rfind("quiet ", 0), 0u) << a;

  // Mutations inside the overlay do not count; elsewhere they do.
  const std::string overlay =
      ";document.body.innerHTML = '<div data-kestova=overlay id=o></div><div id=p></div>';"
      "window.__tick = setInterval(() => { document.getElementById('o').textContent = Math.random(); }, 20); 1";
  // The interval writes into the element marked data-kestova=overlay every 20 ms, yet the answer
  // must still be quiet.
  a = settle_on(s, *sid, reset + overlay);
  EXPECT_EQ(a.rfind("quiet ", 0), 0u) << a;
  // The first interval is cleared before a new one also writes to #p outside the overlay every 20
  // ms, so the page never goes quiet and the script runs to the cap.
  a = settle_on(s, *sid, "clearInterval(window.__tick); window.__tick = setInterval(() => {"
                         "document.getElementById('o').textContent = Math.random();"
                         "document.getElementById('p').textContent = Math.random(); }, 20); 1");
  EXPECT_EQ(a.rfind("cap ", 0), 0u) << a;
  (void)settle_on(s, *sid, "clearInterval(window.__tick); 1");
  (void)qv::close_target(browser_->port(), *tab);
}

// Poisons a scanner state by throwing inside lock. A batch then still runs done, which needs no
// scanner; click fails with the poisoned-state message; and keyboard is reported as not run.
TEST(ControllerPoisoned, HousekeepingSkippedHandlersFail) {
  char tmpl[] = "/tmp/qv_ctl_poison_XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  auto scanner = qv::new_scanner_state(dir, 1, dir, false, &qv::load_element_config);
  // The exception escapes lock and is swallowed here; only the poisoned flag it leaves behind
  // matters for the rest of the test.
  try {
    (void)scanner->lock([](qv::ScannerState&) -> int { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(scanner->poisoned());
  auto ctx = qv::new_action_context(dir, std::nullopt, false, scanner, nullptr);
  ASSERT_TRUE(ctx.ok());
  // Element 2 is given a rect, so click's failure comes from the poisoned scanner and not from an
  // unknown id or missing geometry.
  qv::set_element_mapping(**ctx, Json::parse(R"({"1":{"rect":[0,0,800,600]},"2":{"rect":[1,2,3,4]}})"));
  auto step = qv::route_actions(**ctx, Json::parse(R"([{"type":"done","value":"x"},{"type":"click","id":2},
                                                    {"type":"keyboard","value":"a"}])"));
  ASSERT_TRUE(step.ok());
  // One failed action makes the batch status error. Each action after the failure is reported as
  // not_run, naming the failed action's 1-based position and its tool.
  EXPECT_EQ(qv::to_json_compact(*step),
            R"({"status":"error","action":"multiple","results":[)"
            R"({"status":"success","action":"done","tool":"done","summary":"x"},)"
            R"({"status":"error","tool":"click","message":"scanner state poisoned by an earlier panic"},)"
            R"({"status":"not_run","tool":"keyboard","message":"not run - stopped by the failure of action 2 (click). The page may have changed, so re-read the latest element_tree before retrying."}]})");
  std::filesystem::remove_all(dir);
}

}  // namespace
