// The command's check of a template setting counts the fixed text as the launcher reads it: what
// stands outside names, a "}" outside a name included, and nothing of a name a "{" leaves unclosed.
#include <gtest/gtest.h>

#include <string>

#include "packer/check_settings.h"

namespace {
bool accepted(const std::string& templateText) {
    std::string why;
    return checkTemplateSetting(templateText, why);
}

TEST(TemplateSetting, FixedTextCountsWhatReachesThePathAndNoMore) {
    const std::string longest(4095, 'a');
    EXPECT_TRUE(accepted(longest));
    EXPECT_FALSE(accepted(longest + "a"));
    EXPECT_TRUE(accepted(longest + "{TEMP}"));
    EXPECT_TRUE(accepted("{TEMP}" + longest + "{HOME}"));
    EXPECT_FALSE(accepted(longest + "}"));
    EXPECT_FALSE(accepted("{{TEMP}}" + longest));
    EXPECT_TRUE(accepted(longest + "{unclosed"));
    EXPECT_TRUE(accepted("{dropped{TEMP}" + longest));
    // UTF-16 units, not bytes: "ä" is two bytes and one unit.
    std::string wide;
    for (int i = 0; i < 4095; ++i) wide += "\xC3\xA4";
    EXPECT_TRUE(accepted(wide));
    EXPECT_FALSE(accepted(wide + "\xC3\xA4"));
}
}  // namespace
