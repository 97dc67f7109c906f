/*
 * Recognises the empty and new-tab addresses that show no page of their own, ignoring surrounding
 * white space.
 */
#include "browser/blank.hpp"

#include "core/text.hpp"

namespace qv {

bool is_blank_url(std::string_view url) {
  std::string_view u = trim_ws(url);
  return u.empty() || u == "about:blank" || u == "edge://newtab/" || u == "chrome://newtab/" ||
         u == "chrome://new-tab-page" || u == "chrome://new-tab-page/";
}

}  // namespace qv
