// The default computer name (Linux mapping) from injectable sources.
#include <gtest/gtest.h>

#include "settings_test_util.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using settings_test::TempDir;
using settings_test::write_file;

struct NameCase {
    const char* label;
    std::optional<std::string> machine_info;  // file content; nullopt: no file
    std::optional<std::string> hostname_env;
    std::optional<std::string> hostname_out;  // nullopt: `hostname` cannot run
    std::string expected;
    bool runs_hostname;
};

class SettingsComputerName : public testing::TestWithParam<NameCase> {};

TEST_P(SettingsComputerName, Table) {
    const NameCase& c = GetParam();
    TempDir dir;
    ComputerNameSources src;
    src.machine_info = dir / "machine-info";
    if (c.machine_info) write_file(src.machine_info, *c.machine_info);
    src.hostname_env = c.hostname_env;
    int runs = 0;
    src.run_hostname = [&]() {
        ++runs;
        return c.hostname_out;
    };
    EXPECT_EQ(computer_name_from(src), c.expected);
    EXPECT_EQ(runs, c.runs_hostname ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Linux, SettingsComputerName,
    testing::Values(
        NameCase{"pretty_double_quoted", "PRETTY_HOSTNAME=\"Ana's \\\"Laptop\\\"\"\nICON_NAME=computer-laptop\n",
                 "host", "h", "Ana's \"Laptop\"", false},
        NameCase{"pretty_single_quoted", "PRETTY_HOSTNAME='Ana \"x\" \\n'\n", std::nullopt, "h", "Ana \"x\" \\n", false},
        NameCase{"pretty_mixed_quotes", "PRETTY_HOSTNAME='Ana'\"'\"'s laptop'\n", std::nullopt, "h", "Ana's laptop", false},
        NameCase{"pretty_unquoted_escape", "PRETTY_HOSTNAME=Work\\ Laptop   \n", std::nullopt, "h", "Work Laptop", false},
        NameCase{"pretty_trimmed", "PRETTY_HOSTNAME=\"  Studio  \"", std::nullopt, "h", "Studio", false},
        NameCase{"pretty_dollar_escape", "PRETTY_HOSTNAME=\"a\\$b\\`c\\\\d\\qe\"", std::nullopt, "h", "a$b`c\\d\\qe", false},
        NameCase{"pretty_local_suffix_kept", "PRETTY_HOSTNAME=mac.local", std::nullopt, "h", "mac.local", false},
        NameCase{"comments_ignored", "# PRETTY_HOSTNAME=Nope\n  ; PRETTY_HOSTNAME=Nope2\nPRETTY_HOSTNAME=Yes\n",
                 std::nullopt, "h", "Yes", false},
        NameCase{"last_assignment_wins", "PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", std::nullopt, "h",
                 "Second", false},
        NameCase{"spaces_around_equals", "  PRETTY_HOSTNAME = \"Spaced\"\n", std::nullopt, "h", "Spaced", false},
        NameCase{"other_keys_only", "ICON_NAME=computer-laptop\nCHASSIS=laptop\n", std::nullopt, "box\n", "box", true},
        NameCase{"blank_pretty", "PRETTY_HOSTNAME=\"   \"\n", "envhost", "h", "envhost", false},
        NameCase{"empty_pretty", "PRETTY_HOSTNAME=\n", std::nullopt, "box", "box", true},
        NameCase{"key_prefix_only", "PRETTY_HOSTNAME_X=Nope\nXPRETTY_HOSTNAME=Nope\n", std::nullopt, "box", "box", true},
        NameCase{"missing_file_env", std::nullopt, "box.local.local", "h", "box", false},
        NameCase{"env_unchanged", std::nullopt, " spaced ", "h", " spaced ", false},
        NameCase{"env_empty", std::nullopt, "", "h", "Computer", false},
        NameCase{"env_only_local", std::nullopt, ".local", "h", "Computer", false},
        NameCase{"hostname_trimmed", std::nullopt, std::nullopt, "  myhost.local\n", "myhost", true},
        NameCase{"hostname_cannot_run", std::nullopt, std::nullopt, std::nullopt, "Computer", true},
        NameCase{"hostname_empty", std::nullopt, std::nullopt, "\n", "Computer", true},
        NameCase{"hostname_local_local", std::nullopt, std::nullopt, "mac.local.local\n", "mac", true},
        NameCase{"hostname_local_inside", std::nullopt, std::nullopt, "a.local.b\n", "a.local.b", true},
        NameCase{"hostname_invalid_utf8", std::nullopt, std::nullopt, "caf\xe9\n", "caf\xef\xbf\xbd", true}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(SettingsComputerNameSources, EmptyRunFunctionMeansItCannotRun) {
    ComputerNameSources src;
    src.machine_info = "/nonexistent/machine-info";
    EXPECT_EQ(computer_name_from(src), "Computer");
}

TEST(SettingsComputerNameSources, MachineInfoFolderIsIgnored) {
    TempDir dir;
    ComputerNameSources src;
    src.machine_info = dir.path();
    src.hostname_env = "env";
    EXPECT_EQ(computer_name_from(src), "env");
}

TEST(SettingsEnvFileValue, Syntax) {
    EXPECT_EQ(env_file_value("A=1\nB=2", "B"), "2");
    EXPECT_EQ(env_file_value("A=1\nB=2", "C"), std::nullopt);
    EXPECT_EQ(env_file_value("A=\"multi\nline\"", "A"), "multi\nline");
    EXPECT_EQ(env_file_value("A=one\\\ntwo", "A"), "onetwo");
    EXPECT_EQ(env_file_value("A=\"unterminated", "A"), "unterminated");
    EXPECT_EQ(env_file_value("# c \\\nA=1", "A"), std::nullopt);  // the comment goes on
    EXPECT_EQ(env_file_value("NOEQUALS\nA=1\r\n", "A"), "1");
    EXPECT_EQ(env_file_value("A='  x  '  ", "A"), "  x  ");
}

TEST(SettingsDefaultComputerName, IsNeverEmpty) { EXPECT_FALSE(default_computer_name().empty()); }

}  // namespace
}  // namespace orvel
