#include <gtest/gtest.h>

#include <string>

#include "events/notifications.hpp"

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

TEST(EventNotifications, MarkupIsEscaped) {
    EXPECT_EQ(markup_escape(R"(<b>Tom & "Jerry's"</b>)"), "&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt;");
    EXPECT_EQ(markup_escape("plain é"), "plain é");
}

}  // namespace
}  // namespace orvel
