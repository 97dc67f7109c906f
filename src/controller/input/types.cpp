/*
 * Keeps one table of the input types that take text, each tagged with what it takes, and builds
 * every list from it. `holds` decides which tags a list kind keeps, so a list's members are the
 * table's entries in table order. Each public function builds its result once, into a
 * function-local static, on its first call and returns a reference to it that stays valid for the
 * rest of the program.
 */
#include "controller/input/types.hpp"

#include <string_view>

#include "core/json.hpp"

namespace qv {
namespace {

// What a field of an input type takes.
enum class Takes : uint8_t {
  Text,       // typed text, as long as its length limit lets it
  // Counts as typed but not as limited: `holds` leaves it out of the Limited list.
  Number,     // typed text; a length limit does not hold
  OwnFormat,  // a value in its own format, which typed text does not set
};

struct TextInputType {
  std::string_view type;
  Takes takes;
  // Left empty for every type that is not OwnFormat; only the OwnFormat entries are read for it.
  std::string_view format = {};  // the format an OwnFormat type is given in
};

constexpr TextInputType kTextInputTypes[] = {
    {"text", Takes::Text},
    {"search", Takes::Text},
    {"url", Takes::Text},
    {"tel", Takes::Text},
    {"email", Takes::Text},
    {"password", Takes::Text},
    {"number", Takes::Number},
    {"date", Takes::OwnFormat, "YYYY-MM-DD"},
    {"time", Takes::OwnFormat, "HH:MM (24-hour)"},
    {"datetime-local", Takes::OwnFormat, "YYYY-MM-DDTHH:MM"},
    {"month", Takes::OwnFormat, "YYYY-MM"},
    {"week", Takes::OwnFormat, "YYYY-Www"},
};

// With this table, All keeps 12 types, Typed 7 (text through number), Limited 6 (without number)
// and OwnFormat 5.
bool holds(TextInputTypes which, Takes takes) {
  switch (which) {
    case TextInputTypes::All: return true;
    case TextInputTypes::Typed: return takes != Takes::OwnFormat;
    case TextInputTypes::Limited: return takes == Takes::Text;
    case TextInputTypes::OwnFormat: return takes == Takes::OwnFormat;
  }
  // Reached only for a value outside the enum's four.
  return false;
}

std::string types_json(TextInputTypes which) {
  std::string out = "[";
  for (const TextInputType& t : kTextInputTypes) {
    if (!holds(which, t.takes)) continue;
    // A size above 1 means an entry already follows "[", so every entry but the first is preceded
    // by a comma.
    if (out.size() > 1) out += ",";
    out += json_quote(t.type);
  }
  return out + "]";
}

}  // namespace

const std::string& text_input_types_json(TextInputTypes which) {
  // All four lists are built together the first time any of them is asked for.
  static const std::string all = types_json(TextInputTypes::All), typed = types_json(TextInputTypes::Typed),
                           limited = types_json(TextInputTypes::Limited),
                           own = types_json(TextInputTypes::OwnFormat);
  switch (which) {
    case TextInputTypes::All: return all;
    case TextInputTypes::Typed: return typed;
    case TextInputTypes::Limited: return limited;
    case TextInputTypes::OwnFormat: return own;
  }
  return all;
}

const std::string& own_formats_json() {
  static const std::string formats = [] {
    std::string out = "{";
    for (const TextInputType& t : kTextInputTypes) {
      if (t.takes != Takes::OwnFormat) continue;
      if (out.size() > 1) out += ",";
      out += json_quote(t.type) + ":" + json_quote(t.format);
    }
    return out + "}";
  }();
  return formats;
}

// The same lists and formats as the string forms, built as a Json object so they can be passed as
// a function argument.
const Json& text_input_types_arg() {
  static const Json arg = [] {
    const auto list = [](TextInputTypes which) {
      Json out = Json::array();
      for (const TextInputType& t : kTextInputTypes)
        if (holds(which, t.takes)) out.push_back(std::string(t.type));
      return out;
    };
    Json formats = Json::object();
    for (const TextInputType& t : kTextInputTypes)
      if (t.takes == Takes::OwnFormat) formats[std::string(t.type)] = std::string(t.format);
    Json out = Json::object();
    out["all"] = list(TextInputTypes::All);
    out["typed"] = list(TextInputTypes::Typed);
    out["limited"] = list(TextInputTypes::Limited);
    out["own_format"] = list(TextInputTypes::OwnFormat);
    out["formats"] = std::move(formats);
    return out;
  }();
  return arg;
}

}  // namespace qv
