#include "tree/element_config.hpp"

namespace qv {

Json load_element_config(const std::string&) { return Json::object(); }

}  // namespace qv
