// Which urls carry no page of their own.
#pragma once
#include <string_view>

namespace qv {

// True, after trimming white space, for "", "about:blank", "edge://newtab/",
// "chrome://newtab/", "chrome://new-tab-page" and "chrome://new-tab-page/".
bool is_blank_url(std::string_view url);

}  // namespace qv
