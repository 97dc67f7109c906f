// The parts of a value typed whole into a group of segments: the runs of
// letters and digits, whatever parts them.
#include <gtest/gtest.h>

#include "controller/input/fields.hpp"

namespace qv {
namespace {

TEST(InputSegments, AValueTypedWholeSplitsIntoItsRunsOfLettersAndDigits) {
  using V = std::vector<std::string>;
  const std::vector<std::pair<std::string, V>> cases = {
      {"2026/03/15", V{"2026", "03", "15"}},
      {"15.03.2026", V{"15", "03", "2026"}},
      {"2024-5-17", V{"2024", "5", "17"}},
      {"2024-05-17 10:30", V{"2024", "05", "17", "10", "30"}},
      {"10:30 PM", V{"10", "30", "PM"}},
      {"555-123-4567", V{"555", "123", "4567"}},
      {"03/15/20x7", V{"03", "15", "20x7"}},
      {"20240517", V{"20240517"}},
      {" 03 / 15 ", V{"03", "15"}},
      {"2026\xC2\xA0" "03", V{"2026", "03"}},     // a no-break space parts them too
      {"15 m\xC3\xA4rz 2026", V{"15", "m\xC3\xA4rz", "2026"}},  // a month by its name stays one part
      {"//", V{}},
      {"", V{}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(value_parts(text), parts) << text;
}

}  // namespace
}  // namespace qv
