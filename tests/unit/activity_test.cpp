#include <gtest/gtest.h>

#include <string>

#include "app_fixture.hpp"
#include "relay/overlay_address.hpp"
#include "relay/relay_state.hpp"

namespace orvel {
namespace {

using testing_app::AppFixture;

TEST(OverlayAddress, PillAddressIsFormEncoded) {
    struct Case {
        Activity activity;
        std::string stop;
        std::string address;
    } cases[] = {
        {{"agent", "Filing the report", 1}, "Ctrl+Shift+Esc",
         "__desktop/overlay.html?mode=pill&kind=agent&detail=Filing+the+report&stop=Ctrl%2BShift%2BEsc"},
        {{"remote", "Ada's \"draft\" ~ *-._", 1}, "⌘⇧⎋",
         "__desktop/overlay.html?mode=pill&kind=remote&detail=Ada%27s+%22draft%22+%7E+*-._"
         "&stop=%E2%8C%98%E2%87%A7%E2%8E%8B"},
        {{"agent", "Zoë 電腦", 1}, "",
         "__desktop/overlay.html?mode=pill&kind=agent&detail=Zo%C3%AB+%E9%9B%BB%E8%85%A6&stop="},
    };
    for (const auto& c : cases) EXPECT_EQ(pill_address(c.activity, c.stop), c.address);
    EXPECT_EQ(pill_replace_script("a?x='y'"), "location.replace('/a?x=%27y%27')");
    EXPECT_EQ(std::string(BORDER_ADDRESS), "__desktop/overlay.html?mode=border");
}

class ActivityTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        make_app();
        ASSERT_TRUE(run_setup());
    }
    RelayState& relay() { return *app->state().relay; }
    void apply(const std::string& message) { apply_activity_message(relay(), json::parse(message)); }
    std::optional<Activity> current() { return current_activity(relay()); }
};

TEST_F(ActivityTest, StartAndEndRules) {
    struct Step {
        const char* message;
        std::optional<std::string> kind;  // the current activity's kind afterwards, none when cleared
        const char* detail;
    } steps[] = {
        {R"({"type":"activity","state":"start","kind":"agent","detail":"Writing"})", "agent", "Writing"},
        {R"({"type":"activity","state":"end"})", "agent", "Writing"},  // no kind: remote, not this one
        {R"({"type":"activity","state":"end","kind":"remote"})", "agent", "Writing"},
        {R"({"type":"activity","state":"start","kind":"Agent","detail":5})", "remote", ""},
        {R"({"type":"activity","state":"pause"})", "remote", ""},
        {R"({"type":"activity","kind":"remote"})", "remote", ""},
        {R"(["start"])", "remote", ""},
        {R"({"type":"activity","state":"end"})", std::nullopt, ""},
        {R"({"type":"activity","state":"start","kind":"agent"})", "agent", ""},
        {R"({"type":"activity","state":"end","kind":"agent"})", std::nullopt, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.message);
        apply(s.message);
        auto now = current();
        ASSERT_EQ(now.has_value(), s.kind.has_value());
        if (now) {
            EXPECT_EQ(now->kind, *s.kind);
            EXPECT_EQ(now->detail, s.detail);
            EXPECT_GT(now->since, 0u);
        }
    }
}

TEST_F(ActivityTest, DetailIsCutToTwoHundredCharacters) {
    std::string detail;
    for (int i = 0; i < 300; ++i) detail += "ü";
    apply_activity_message(relay(), json{{"state", "start"}, {"kind", "agent"}, {"detail", detail}});
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->detail, detail.substr(0, 400));
}

}  // namespace
}  // namespace orvel
