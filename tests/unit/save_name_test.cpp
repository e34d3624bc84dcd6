#include <gtest/gtest.h>

#include "shell/save_name.hpp"

namespace orvel {
namespace {

TEST(SaveName, APlainNameInTheChosenFolderNeverAPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Weekly plan.json", "Weekly plan.json"},
        {"../../.bashrc", ".bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.json", "c.json"},
        {"tab\there\n.json", "tab_here_.json"},
        {"  spaced.json  ", "spaced.json"},
        {"Zoë 電腦.json", "Zoë 電腦.json"},
        {"", "download"},
        {"   ", "download"},
        {"..", "download"},
        {"chats/", "download"},
    };
    for (const auto& [suggested, name] : cases) EXPECT_EQ(save_name(suggested), name) << suggested;
}

}  // namespace
}  // namespace orvel
