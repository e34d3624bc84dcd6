#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "lib/command_args.hpp"

namespace orvel {
namespace {

using testing_app::AppFixture;

class CommandsTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app();
        ASSERT_TRUE(run_setup());
    }
};

// Rejection texts for calls whose arguments can't be read; the body must not run.
TEST_F(CommandsTest, ArgumentsAreReadByOneRule) {
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Computer_status", json::object(), "command Computer_status not found"},
        {"computer_set_sharing", json::object(),
         "invalid args `on` for command `computer_set_sharing`: missing required key on"},
        {"computer_set_sharing", {{"on", "yes"}},
         "invalid args `on` for command `computer_set_sharing`: invalid type: string, expected a boolean"},
        {"computer_set_sharing", {{"on", nullptr}},
         "invalid args `on` for command `computer_set_sharing`: invalid type: null, expected a boolean"},
        {"connection_save", {{"profile", {{"name", "Home"}}}},
         "invalid args `profile` for command `connection_save`: missing field `url`"},
        {"connection_save", {{"profile", {{"url", 5}}}},
         "invalid args `profile` for command `connection_save`: invalid type: integer, expected a string in field "
         "`url`"},
        {"connection_save", {{"profile", json::array({nullptr, "Home", "brain.example"})}},
         "invalid args `profile` for command `connection_save`: invalid length 3, expected struct ProfileInput with 4 "
         "elements"},
        {"connection_save", {{"profile", "brain.example"}},
         "invalid args `profile` for command `connection_save`: invalid type: string, expected struct ProfileInput"},
        {"term_resize", {{"id", "t"}, {"cols", 65536}, {"rows", 10}},
         "invalid args `cols` for command `term_resize`: invalid value: integer out of range, expected an integer "
         "from 0 to 65535"},
        {"term_resize", {{"id", "t"}, {"cols", -1}, {"rows", 10}},
         "invalid args `cols` for command `term_resize`: invalid value: integer out of range, expected an integer "
         "from 0 to 65535"},
        {"term_resize", {{"id", "t"}, {"cols", 80.5}, {"rows", 10}},
         "invalid args `cols` for command `term_resize`: invalid type: floating point, expected an integer from 0 "
         "to 65535"},
        // Reading stops at the first argument that fails, in table order.
        {"term_open", {{"cols", "x"}}, "invalid args `agent` for command `term_open`: missing required key agent"},
        {"app_resize_quick", {{"height", "100"}},
         "invalid args `height` for command `app_resize_quick`: invalid type: string, expected a number"},
    };
    for (const auto& c : cases) {
        Result<ordered_json> answer = shell->call(c.command, c.args);
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args.dump();
    }
}

// Calls whose arguments read fine reach the body, which answers for itself.
TEST_F(CommandsTest, WellFormedArgumentsReachTheBody) {
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"term_resize", {{"id", "t"}, {"cols", 65535}, {"rows", 0}}, "That terminal is closed"},
    };
    for (const auto& c : cases) {
        Result<ordered_json> answer = shell->call(c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error(), c.error);
    }
}

TEST_F(CommandsTest, StatusCommandsAnswerTheStatusRecords) {
    Result<ordered_json> computer = shell->call("computer_status", json::object(), "pill");
    ASSERT_TRUE(computer) << computer.error();
    EXPECT_EQ((*computer)["os"], "linux");
    EXPECT_EQ((*computer)["computerId"].get<std::string>().size(), 32u);

    // Arguments a command doesn't take are ignored, and a page may send no object at all.
    Result<ordered_json> voice = shell->call("voice_status", json::array());
    ASSERT_TRUE(voice) << voice.error();
    EXPECT_EQ((*voice)["enabled"], false);
}

// The twenty-six commands of the pages and term_ack, by which a page takes terminal output.
TEST(CommandTable, HasEveryCommandOnce) {
    const auto& table = command_table();
    std::set<std::string> names;
    for (const auto& def : table) {
        names.insert(def.name);
        EXPECT_EQ(def.main_body != nullptr, def.runs_on == RunsOn::MainThread) << def.name;
        EXPECT_EQ(def.runtime_body != nullptr, def.runs_on == RunsOn::Runtime) << def.name;
    }
    EXPECT_EQ(names.size(), table.size());
    EXPECT_EQ(names.size(), 27u);
    EXPECT_EQ(names.count("term_ack"), 1u);
}

}  // namespace
}  // namespace orvel
