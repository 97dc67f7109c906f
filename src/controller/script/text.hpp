// The texts of the script action: code normalisation, the expression and
// statement wrappers, the parser probe, the in-page conversion of a result
// into bounded plain data, and reading the replies.
// Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace qv {

inline constexpr size_t kScriptResultLimit = 30000;
inline constexpr int64_t kScriptSeconds = 10;
// The wait for the run's reply: the browser stops code that never yields
// after kScriptSeconds and answers at once, so a reply still missing a
// moment later means work that never settled, or a loop the browser's own
// limit does not reach (one in a later task or microtask). Then the page
// gets the rest of kScriptReplySeconds to show it is idle.
inline constexpr double kScriptRunSeconds = 11.0;
inline constexpr double kScriptReplySeconds = 15.0;
// Texts of the two ways a script runs out of time.
std::string never_settles_text(int64_t tab);
std::string endless_loop_text();

// Trailing comment lines, one final inline comment after a ";" and trailing
// semicolons removed.
std::string normalise_code(std::string_view code);
std::string expression_form(std::string_view normalised);
std::string statement_form(std::string_view code);
// Statements that need no `await` (controller/script/awaits.hpp) and
// compile as a plain function body run in a plain function: an async one
// would settle its promise through the `then` its returned object finds,
// which a page can put on the prototype every object shares. The function
// takes a parameter named `await`, left undefined: should the code await
// after all, it calls nothing of the page's (a `window.await` of its own)
// and fails instead.
std::string plain_statement_form(std::string_view code);
// "(new Function(<expression form as JSON string>), true)"
std::string probe_expression(std::string_view expression);
// Whether `code` compiles as the body of the plain form's function.
std::string plain_probe_expression(std::string_view code);
// The chosen form handed to an async arrow that awaits it, so that a
// thenable result is followed as a promise is. The form itself is evaluated
// where it stands, outside the arrow; awaiting uses the engine's own promise
// machinery, which a page cannot replace. Given the window member that holds
// the checks kept for the document, a result whose `then` is a getter, or
// is found on a prototype every object shares, is handed back unawaited:
// what the page put there settles no result; given the key that holder asks
// for a proxy's target, a proxy it keeps is handed back unawaited too, none
// of its traps run, and so is an object without a `then` found as data. The
// outcome then comes boxed,
// as member 0 of an object without a prototype (see kUnboxFunction).
std::string awaited_expression(std::string_view form, std::string_view holder = {}, std::string_view key = {});
inline constexpr const char* kUnboxFunction = "function () { return this[0]; }";

// A page function that turns a result object into plain data and its cut
// marker in one pass, with the limit filled in (arrays read up to
// kScriptArrayCap members, the rest counted as holes). The action reads
// results with the walk below; this one is the benchmark's measure of a
// reading done wholly in the page.
std::string result_conversion_function();
inline constexpr int64_t kScriptArrayCap = 100000;

// The page function that reads a result object once and writes its JSON
// text, with marks where the browser's kind of an object decides its text
// (see the function's own notes for its form). It stops once the text it
// writes passes kScriptWalkChars characters and writes texts in full until
// kScriptWalkShown characters are written (twice the result's limit, so
// that what it writes fills the limit even where two of the page's string
// units make one character), counting the rest; and says when it stopped
// short.
std::string result_walk_function();
// The walk's call arguments: its two bounds, the name of the holder of the
// page's own checks and the key that holder asks for a proxy's target
// (browser/page_scripts.hpp), in the order it takes them, then whether a
// window joined to the tab by openings can reach it.
Json result_walk_arguments(std::string_view holder, std::string_view key, bool reached = false);
// Whether the browser's target list (Target.getTargets) holds a window
// joined to the tab `self` by openings, either way and through others: one
// the tab opened by any document it showed (by a script, a link, a form), the
// one that opened it, or one opened from those. It can hand the tab's
// document objects made in its own windows.
bool opened_windows_reach(const Json& targets, std::string_view self);
inline constexpr int64_t kScriptWalkShown = 2 * static_cast<int64_t>(kScriptResultLimit);
inline constexpr int64_t kScriptWalkChars = 2 * kScriptWalkShown;
// The browser's serialization depth for the walk's answer: its readings
// whole, the objects that ride along only by their kind.
inline constexpr int kScriptWalkDepth = 3;

struct SerializedRead {
  // The data; when cut, the text as far as it was written.
  Json data;
  // The walk stopped short: more was left unread than the data tells.
  bool cut = false;
  // Characters left out of long texts (the page's string units past the
  // part it wrote).
  uint64_t skipped = 0;
  // Not empty when the form could not be read; data is then null.
  std::string error;
  // Members the page left unread (keyed by a symbol).
  uint64_t unread = 0;
  // Proxies inside the result, each read through its target.
  uint64_t proxies = 0;
};
// Plain data from the browser's serialized form of the walk's answer, each
// mark written by the browser's kind of its object. Never throws; bounded by
// the size of the form.
SerializedRead read_serialized_result(const Json& serialized);

// The target of a proxy from the browser's reply to "Runtime.getProperties"
// on it (its "[[Target]]"), when that is an object with an id; else none.
const Json* proxy_target(const Json& properties);

// First line of the exception a reply reports, or none without one.
std::optional<std::string> exception_details_text(const Json& reply);

struct ScriptData {
  Json result;
  std::string message;
};
// The final reply of a script that ran but whose result could not be read
// (build_script_result gives it a null result and its own message).
Json unread_result();
// The final reply holding what the walk read (its "cut" and "skipped"
// members tell build_script_result what was left out).
Json walked_reply(SerializedRead read);
// The action's "result" member and message from the final reply (its
// "proxy" member: the result was a proxy, read through its target; its
// "unread" count: members keyed by a symbol, left unread).
ScriptData build_script_result(const Json& reply, int64_t tab);

}  // namespace qv
