#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "link_fixture.hpp"
#include "common/hotkey_label.hpp"
#include "relay/op_queue.hpp"
#include "relay/overlay_windows.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing_app::LinkTest;
using testing_app::wait_until;

class ConsentTest : public LinkTest {
protected:
    // The brain asks; the future holds the computer's answer (or the control's error).
    std::future<json> ask(json question, int timeout_ms = 20000) {
        return std::async(std::launch::async, [this, question, timeout_ms] {
            try {
                return brain.control("/__control/link/ask", {{"question", question}, {"timeout_ms", timeout_ms}})["answer"];
            } catch (const std::exception& e) {
                return json{{"failed", e.what()}};
            }
        });
    }

    // Waits for the n-th dialog (from 1) to be shown and returns it.
    FakeDialog dialog(std::size_t n) {
        EXPECT_TRUE(shell->wait_for_dialogs(n, 20s));
        auto all = shell->dialogs();
        return all.size() >= n ? all[n - 1] : FakeDialog{};
    }

    // Activity notices are read in order with operations: once a later call is
    // answered, the notice before it has been applied.
    void notice(const json& message) {
        send(message);
        (void)call({{"op", "nope"}, {"id", "sync"}});
    }
    void start_activity(const std::string& kind) {
        notice({{"type", "activity"}, {"state", "start"}, {"kind", kind}, {"detail", "Task"}});
    }

    std::string stop_label() { return hotkey_label(settings_snapshot(*app->state().store).stopHotkey); }
};

TEST_F(ConsentTest, QuestionsAreAnsweredByTheDialog) {
    start();
    wait_linked();
    struct Case {
        json question;
        std::optional<DialogAnswer> click;  // none: the user never answers
        const char* title;
        const char* detail;
        json answer;
    } cases[] = {
        {{{"req", 1}, {"kind", "agent"}, {"detail", "Tidy the desktop"}}, DialogAnswer::Affirmative,
         "Qev wants to use this computer for a task", "Tidy the desktop",
         {{"allowed", true}, {"req", 1}, {"type", "answer"}}},
        {{{"req", {{"n", "x"}}}, {"kind", "remote"}, {"detail", "Ada's <b>phone</b> %s"}}, DialogAnswer::Cancel,
         "Someone wants to control this computer from a Orvel Agent app", "Ada's <b>phone</b> %s",
         {{"allowed", false}, {"req", {{"n", "x"}}}, {"type", "answer"}}},
        // No req, no kind, a detail that is not text.
        {{{"detail", 5}}, DialogAnswer::Affirmative, "Someone wants to control this computer from a Orvel Agent app", "",
         {{"allowed", true}, {"req", nullptr}, {"type", "answer"}}},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question.dump());
        auto answer = ask(c.question);
        FakeDialog d = dialog(++n);
        EXPECT_EQ(d.options.title, c.title);
        EXPECT_EQ(d.options.message,
                  std::string(c.detail) + "\n\nYou can stop it any time with " + stop_label() + " or from the tray.");
        EXPECT_EQ(d.options.affirmative, "Allow");
        EXPECT_EQ(d.options.cancel, "Don't allow");
        ASSERT_TRUE(shell->answer_dialog(d.id, *c.click));
        EXPECT_EQ(answer.get(), c.answer);
    }
}

// A dialog lays out every character of its message on the main thread: a long detail is cut first.
TEST_F(ConsentTest, ALongDetailIsCutBeforeItReachesTheDialog) {
    start();
    wait_linked();
    std::string lines, first_lines;
    for (int i = 0; i < 40000; ++i) lines += "line " + std::to_string(i) + "\n";
    for (int i = 0; i < 8; ++i) first_lines += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
    struct Case {
        std::string detail, shown;
    } cases[] = {
        {lines, first_lines + "…"},
        {std::string(5'000'000, 'x'), std::string(199, 'x') + "…"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        auto answer = ask({{"req", n}, {"kind", "agent"}, {"detail", c.detail}});
        FakeDialog d = dialog(++n);
        // Compared by size first: a failure must not print megabytes.
        ASSERT_LT(d.options.message.size(), 1000u);
        EXPECT_EQ(d.options.message,
                  c.shown + "\n\nYou can stop it any time with " + stop_label() + " or from the tray.");
        ASSERT_TRUE(shell->answer_dialog(d.id, DialogAnswer::Cancel));
        EXPECT_EQ(answer.get(), json({{"allowed", false}, {"req", n - 1}, {"type", "answer"}}));
    }
}

// A stop hotkey that another program holds is not offered as a way to stop.
TEST_F(ConsentTest, TheQuestionNamesTheStopHotkeyOnlyWhileItWorks) {
    start();
    wait_linked();
    shell->refuse_hotkey("Control+Alt+K", "already grabbed by another program");
    ASSERT_TRUE(shell->call("app_set_settings", {{"settings", {{"stopHotkey", "Control+Alt+K"}}}}));
    ASSERT_TRUE(wait_until([&] { return !app->working_hotkeys().stop; }));
    auto answer = ask({{"req", 1}, {"kind", "agent"}, {"detail", "Tidy the desktop"}});
    FakeDialog d = dialog(1);
    EXPECT_EQ(d.options.message, "Tidy the desktop\n\nYou can stop it any time from the tray.");
    ASSERT_TRUE(shell->answer_dialog(d.id, DialogAnswer::Cancel));
    EXPECT_EQ(answer.get(), json({{"allowed", false}, {"req", 1}, {"type", "answer"}}));
}

TEST_F(ConsentTest, SeveralDialogsAnswerEachForItsOwnQuestion) {
    start();
    wait_linked();
    auto first = ask({{"req", "a"}, {"kind", "agent"}});
    FakeDialog a = dialog(1);
    auto second = ask({{"req", "b"}, {"kind", "agent"}});
    FakeDialog b = dialog(2);
    EXPECT_TRUE(shell->dialogs()[0].open);
    ASSERT_TRUE(shell->answer_dialog(b.id, DialogAnswer::Affirmative));
    EXPECT_EQ(second.get(), json({{"allowed", true}, {"req", "b"}, {"type", "answer"}}));
    ASSERT_TRUE(shell->answer_dialog(a.id, DialogAnswer::Cancel));
    EXPECT_EQ(first.get(), json({{"allowed", false}, {"req", "a"}, {"type", "answer"}}));
}

TEST_F(ConsentTest, AnUnansweredQuestionIsRefusedAtTheLimitAndItsDialogCloses) {
    consent_limit = 300ms;
    start();
    wait_linked();
    auto answer = ask({{"req", 9}, {"kind", "agent"}});
    FakeDialog d = dialog(1);
    EXPECT_EQ(answer.get(), json({{"allowed", false}, {"req", 9}, {"type", "answer"}}));
    ASSERT_TRUE(shell->wait_for_dialog_closed(d.id, 20s));
    // A late click finds no dialog, and nothing more reaches the brain.
    EXPECT_FALSE(shell->answer_dialog(d.id, DialogAnswer::Affirmative));
    std::this_thread::sleep_for(100ms);
    int answers = 0;
    for (const auto& m : texts(1)) answers += m.value("type", "") == "answer";
    EXPECT_EQ(answers, 1);
}

TEST_F(ConsentTest, ADialogClosesWithItsConnection) {
    start();
    wait_linked();
    auto answer = ask({{"req", 1}, {"kind", "agent"}});
    FakeDialog d = dialog(1);
    brain.control("/__control/link/drop", json::object());
    EXPECT_NE(answer.get().value("failed", "").find("link closed"), std::string::npos);
    ASSERT_TRUE(shell->wait_for_dialog_closed(d.id, 20s));
    wait_linked(2);
    // The question belonged to the old connection: the new one hears nothing of it.
    std::this_thread::sleep_for(200ms);
    for (const auto& m : texts(2)) EXPECT_NE(m.value("type", ""), "answer");
}

// "Ask me first" on: a start counts only after the user allowed that kind here,
// and the grant ends with the activity, the user's stop or the connection.
TEST_F(ConsentTest, AskFirstStartsOnlyAnAllowedKind) {
    ask_first = true;
    start();
    wait_linked();
    auto current = [&] { return current_activity(*relay()); };
    auto allow = [&](const std::string& kind, std::size_t n) {
        auto answer = ask({{"req", n}, {"kind", kind}});
        ASSERT_TRUE(shell->answer_dialog(dialog(n).id, DialogAnswer::Affirmative));
        ASSERT_EQ(answer.get()["allowed"], true);
    };

    start_activity("agent");
    EXPECT_FALSE(current());
    EXPECT_EQ(call({{"op", "click"}, {"id", 1}})["error"], NOT_GRANTED_TEXT);

    // Refused: still nothing.
    auto refused = ask({{"req", "r"}, {"kind", "agent"}});
    ASSERT_TRUE(shell->answer_dialog(dialog(1).id, DialogAnswer::Cancel));
    refused.get();
    start_activity("agent");
    EXPECT_FALSE(current());

    allow("agent", 2);
    start_activity("remote");  // another kind needs its own consent
    EXPECT_FALSE(current());
    start_activity("agent");
    ASSERT_TRUE(current());
    notice({{"type", "activity"}, {"state", "start"}, {"kind", "agent"}, {"detail", "Next step"}});
    EXPECT_EQ(current()->detail, "Next step");  // the same activity goes on
    EXPECT_NE(call({{"op", "click"}, {"id", 2}})["error"], NOT_GRANTED_TEXT);

    // The end of the activity ends its grant.
    notice({{"type", "activity"}, {"state", "end"}, {"kind", "agent"}});
    start_activity("agent");
    EXPECT_FALSE(current());

    // So does the user's stop.
    allow("agent", 3);
    start_activity("agent");
    ASSERT_TRUE(current());
    ASSERT_TRUE(shell->call("computer_stop_all", json::object()));
    start_activity("agent");
    EXPECT_FALSE(current());

    // And the end of the connection.
    allow("remote", 4);
    brain.control("/__control/link/drop", json::object());
    wait_linked(2);
    start_activity("remote");
    EXPECT_FALSE(current());
}

TEST_F(ConsentTest, StopAllSaysUserStopClosesTheOverlayAndRefusesInput) {
    start();
    wait_linked();
    shell->set_monitor(Monitor{0, 0, 1600, 1000, 1});
    start_activity("agent");
    ASSERT_TRUE(wait_until([&] { return shell->has_window(BORDER_LABEL) && shell->has_window(PILL_LABEL); }));
    ASSERT_TRUE(shell->call("computer_stop_all", json::object()));
    ASSERT_TRUE(wait_until([&] { return has_type(1, "user_stop"); }));
    shell->run_on_main([] {});
    EXPECT_FALSE(shell->has_window(BORDER_LABEL));
    EXPECT_FALSE(shell->has_window(PILL_LABEL));
    EXPECT_FALSE(current_activity(*relay()));
    EXPECT_EQ(call({{"op", "click"}, {"id", 1}}), json({{"error", NOT_GRANTED_TEXT}, {"id", 1}, {"ok", false}}));
    // Looking is not controlling: a screenshot still goes to the driver.
    EXPECT_NE(call({{"op", "screenshot"}, {"id", 2}})["error"], NOT_GRANTED_TEXT);
    EXPECT_TRUE(linked());
}

TEST_F(ConsentTest, SharingOffWithAnActivity) {
    start();
    wait_linked();
    start_activity("remote");
    ASSERT_TRUE(current_activity(*relay()));
    ASSERT_TRUE(shell->call("computer_set_sharing", {{"on", false}}));
    ASSERT_TRUE(wait_until([&] { return !close_of(1).is_null(); }));
    EXPECT_EQ(texts(1).back(), json({{"type", "user_stop"}}));
    EXPECT_TRUE(close_of(1)["code"].is_null());
    EXPECT_FALSE(sharing_saved());
    // The pages hear of it: the latest "computer:status" has no activity and sharing off.
    auto latest_status = [&] {
        json status;
        for (const auto& e : shell->events())
            if (e.event == "computer:status") status = e.payload;
        return status;
    };
    ASSERT_TRUE(wait_until([&] {
        json status = latest_status();
        return status.is_object() && status["activity"].is_null() && status["sharing"] == false;
    })) << latest_status().dump();
}

TEST_F(ConsentTest, SetOptionsReconnectsForANameAndReportsOtherwise) {
    start();
    wait_linked();
    ASSERT_TRUE(shell->call("computer_set_options", {{"options", {{"askFirst", true}}}}));
    ASSERT_TRUE(wait_until([&] { return has_type(1, "status"); }));
    json report;
    for (const auto& m : texts(1))
        if (m.value("type", "") == "status") report = m;
    EXPECT_EQ(report["ask_first"], true);
    EXPECT_EQ(connections().size(), 1u);

    ASSERT_TRUE(shell->call("computer_set_options", {{"options", {{"name", " Ada's desk "}}}}));
    wait_linked(2);
    EXPECT_EQ(connections()[1]["params"]["name"], "Ada's desk");
    EXPECT_TRUE(wait_until([&] { return !close_of(1).is_null(); }));
}

}  // namespace
}  // namespace orvel
