#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/notifications.hpp"
#include "shell/notification_text.hpp"

namespace orvel {
namespace {

TEST(EventNotifications, TheTable) {
    struct Case {
        const char* event;
        std::optional<DesktopNotification> shown;
    } cases[] = {
        {R"({"type":"notification","text":"Hello"})", DesktopNotification{"Qev", "Hello"}},
        {R"({"type":"notification"})", DesktopNotification{"Qev", ""}},
        {R"({"type":"notification","text":5})", DesktopNotification{"Qev", ""}},
        {R"({"type":"computer_run","status":"done","step":{"text":"Opened the file"}})",
         DesktopNotification{"Computer task done", "Opened the file"}},
        {R"({"type":"computer_run","status":"failed","step":{"text":"No window"}})",
         DesktopNotification{"Computer task failed", "No window"}},
        {R"({"type":"computer_run","status":"failed","step":"flat"})", DesktopNotification{"Computer task failed", ""}},
        {R"({"type":"computer_run","status":"needs_input","question":"Which one?"})",
         DesktopNotification{"Qev has a question", "Which one?"}},
        {R"({"type":"computer_run","status":"running","step":{"text":"x"}})", std::nullopt},
        {R"({"type":"task","status":"done","summary":"All set","instruction":"Do it"})",
         DesktopNotification{"Task done", "All set"}},
        {R"({"type":"task","status":"done","summary":"","instruction":"Do it"})", DesktopNotification{"Task done", "Do it"}},
        {R"({"type":"task","status":"done","summary":7,"instruction":"Do it"})", DesktopNotification{"Task done", "Do it"}},
        {R"({"type":"task","status":"done","summary":"   ","instruction":"Do it"})", DesktopNotification{"Task done", "   "}},
        {R"({"type":"task","status":"failed","summary":"s","instruction":"Do it"})",
         DesktopNotification{"Task failed", "Do it"}},
        {R"({"type":"task","status":"queued"})", std::nullopt},
        {R"({"type":"chat_message","text":"x"})", std::nullopt},
        {R"({"type":5,"text":"x"})", std::nullopt},
        {R"({"text":"x"})", std::nullopt},
        {R"(["notification"])", std::nullopt},
        {R"("notification")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(notification_for(json::parse(c.event)), c.shown) << c.event;
}

TEST(EventNotifications, MarkupIsEscapedWithTheFiveEntitiesEveryServerKnows) {
    EXPECT_EQ(markup_escape(R"(<b>Tom & "Jerry's"</b>)"), "&lt;b&gt;Tom &amp; &quot;Jerry&apos;s&quot;&lt;/b&gt;");
    EXPECT_EQ(markup_escape("plain é"), "plain é");
}

TEST(EventNotifications, OnlyTheBodyIsEscapedAndOnlyForAServerThatReadsMarkup) {
    const std::string title = "Tom's <task>", body = "it's <b>done</b> & gone";
    struct Case {
        std::vector<std::string> capabilities;
        NotificationText sent;
    } cases[] = {
        {{"actions", "body", "body-markup", "persistence"}, {title, "it&apos;s &lt;b&gt;done&lt;/b&gt; &amp; gone"}},
        {{"actions", "body", "body-hyperlinks"}, {title, body}},
        {{}, {title, body}},
        {{"Body-Markup", "markup"}, {title, body}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.capabilities));
        EXPECT_EQ(notification_text(title, body, c.capabilities), c.sent);
    }
}

}  // namespace
}  // namespace orvel
