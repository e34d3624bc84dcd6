// The notification sender against the stand-in notification server on a private bus.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "common/json.hpp"
#include "common/process.hpp"
#include "settings_test_util.hpp"
#include "shell/dbus/notification_sender.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using settings_test::TempDir;
using testing_app::wait_until;

const std::string SERVER = std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/notification-server";

// A child whose standard output is read line by line.
class LineChild {
public:
    LineChild(const std::string& who, proc::Command cmd) : who_(who) {
        cmd.out = proc::Stdio::Pipe;
        auto child = proc::spawn(cmd);
        if (!child) throw std::runtime_error(who + ": " + child.error());
        child_ = std::move(*child);
    }
    ~LineChild() {
        (void)child_.kill(SIGTERM);
        child_.wait();
    }
    // The next line, or none when none comes within `limit`.
    std::optional<std::string> line(std::chrono::milliseconds limit = 15s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string out = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return out;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{child_.stdout_fd().get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buf[4096];
            ssize_t n = ::read(p.fd, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error(who_ + " ended");
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    std::string who_;
    proc::Child child_;
    std::string buffer_;
};

// A stand-in server on the bus: every call it received, in order.
class Server {
public:
    Server(const std::string& bus, std::vector<std::string> args)
        : child_("notification server", proc::Command{.program = SERVER,
                                                      .args = std::move(args),
                                                      .env_set = {{"DBUS_SESSION_BUS_ADDRESS", bus}},
                                                      .in = proc::Stdio::Pipe}) {
        auto ready = child_.line();
        if (!ready || json::parse(*ready) != json{{"ready", true}}) throw std::runtime_error("the server is not ready");
    }
    // The next call it received, none within `limit`.
    std::optional<json> call(std::chrono::milliseconds limit = 15s) {
        auto line = child_.line(limit);
        return line ? std::optional(json::parse(*line)) : std::nullopt;
    }

private:
    LineChild child_;
};

// A bus of its own with no services to start: only the stand-ins own names on it.
class Bus {
public:
    Bus() {
        settings_test::write_file(dir_ / "bus.conf", R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" + dir_.path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>)");
        daemon_ = std::make_unique<LineChild>(
            "dbus-daemon", proc::Command{.program = "dbus-daemon",
                                         .args = {"--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                                                  "--nopidfile", "--print-address=1"},
                                         .in = proc::Stdio::Null,
                                         .err = proc::Stdio::Null});
        auto line = daemon_->line();
        if (!line) throw std::runtime_error("dbus-daemon gave no address");
        address_ = *line;
    }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::unique_ptr<LineChild> daemon_;
    std::string address_;
};

// A GLib main context on a thread of its own, as the application's main thread is, with a
// connection to the bus and the sender on it.
class NotificationSenderTest : public testing::Test {
protected:
    void SetUp() override {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            g_main_context_pop_thread_default(context_);
        });
        on_glib([this] {
            GError* error = nullptr;
            connection_ = g_dbus_connection_new_for_address_sync(
                bus.address().c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (error) g_error_free(error);
        });
        ASSERT_NE(connection_, nullptr);
    }
    void TearDown() override {
        on_glib([this] { sender_.reset(); });
        // Callbacks of the calls that were out come now: they must touch nothing of the sender.
        settle();
        on_glib([this] {
            if (connection_) g_object_unref(connection_);
        });
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // Runs work on the context's thread and waits for it.
    void on_glib(std::function<void()> work) {
        std::promise<void> done;
        struct Job {
            std::function<void()> work;
            std::promise<void>* done;
        } job{std::move(work), &done};
        g_main_context_invoke(
            context_,
            +[](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                j->work();
                j->done->set_value();
                return G_SOURCE_REMOVE;
            },
            &job);
        done.get_future().wait();
    }

    // What the bus sent before now has reached the context: a round trip to the bus, then a turn.
    void settle() {
        on_glib([this] {
            if (!connection_) return;
            GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
        });
        on_glib([] {});
    }

    void make_sender(std::chrono::milliseconds time_limit = 10s, std::size_t max_waiting = 8) {
        on_glib([&] {
            sender_ = std::make_unique<NotificationSender>(
                connection_, NotificationSenderOptions{.app_name = "Orvel Agent",
                                                       .desktop_entry = "com.orvel.agent",
                                                       .time_limit = time_limit,
                                                       .max_waiting = max_waiting});
        });
        settle();  // it hears of owners that change from now on
    }

    void send(const std::string& title, const std::string& body, const std::string& icon = "") {
        on_glib([&] { sender_->send(title, body, icon); });
    }

    Bus bus;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    GDBusConnection* connection_ = nullptr;
    std::unique_ptr<NotificationSender> sender_;
};

json notify_call(const std::string& summary, const std::string& body, json hints) {
    return {{"call", "Notify"}, {"app_name", "Orvel Agent"}, {"replaces_id", 0}, {"app_icon", ""},
            {"summary", summary}, {"body", body}, {"actions", json::array()}, {"hints", hints},
            {"expire_timeout", -1}};
}

TEST_F(NotificationSenderTest, CapabilitiesAreAskedOncePerServerAndDecideTheBody) {
    const std::string title = "Tom's <task>", body = "it's <b>done</b> & gone";
    const json hints = {{"desktop-entry", "com.orvel.agent"}, {"image-path", "/tmp/icon.png"}};
    make_sender();
    {
        auto server = std::make_unique<Server>(bus.address(), std::vector<std::string>{"--markup"});
        settle();  // the sender has heard that the name has an owner
        send(title, body, "/tmp/icon.png");
        send(title, "second");
        send(title, "third");
        EXPECT_EQ(server->call(), json({{"call", "GetCapabilities"}}));
        EXPECT_EQ(server->call(), notify_call(title, "it&apos;s &lt;b&gt;done&lt;/b&gt; &amp; gone", hints));
        EXPECT_EQ(server->call(), notify_call(title, "second", {{"desktop-entry", "com.orvel.agent"}}));
        EXPECT_EQ(server->call(), notify_call(title, "third", {{"desktop-entry", "com.orvel.agent"}}));
        server.reset();
    }
    // Another server takes the name: its own capabilities are asked, and it reads no markup.
    Server plain(bus.address(), {});
    settle();
    send(title, body, "/tmp/icon.png");
    EXPECT_EQ(plain.call(), json({{"call", "GetCapabilities"}}));
    EXPECT_EQ(plain.call(), notify_call(title, body, hints));
    send(title, "again");
    EXPECT_EQ(plain.call(), notify_call(title, "again", {{"desktop-entry", "com.orvel.agent"}}));
    EXPECT_EQ(plain.call(200ms), std::nullopt);
}

TEST_F(NotificationSenderTest, AServerThatNeverAnswersHoldsOneCallAtATimeForItsTimeLimit) {
    make_sender(300ms, 4);
    auto silent = std::make_unique<Server>(bus.address(), std::vector<std::string>{"--silent"});
    settle();
    for (int i = 0; i < 20; ++i) send("Qev", "waiting " + std::to_string(i));
    EXPECT_EQ(silent->call(), json({{"call", "GetCapabilities"}}));
    // Past its time limit the call has failed and what waited is gone: the next one asks again.
    ASSERT_TRUE(wait_until([&] {
        send("Qev", "later");
        return silent->call(50ms) == json({{"call", "GetCapabilities"}});
    }));
    silent.reset();

    // The next server gets what is sent from then on, and nothing that was dropped.
    Server kind(bus.address(), {});
    settle();
    send("Qev", "after");
    EXPECT_EQ(kind.call(), json({{"call", "GetCapabilities"}}));
    EXPECT_EQ(kind.call(), notify_call("Qev", "after", {{"desktop-entry", "com.orvel.agent"}}));
    EXPECT_EQ(kind.call(200ms), std::nullopt);
}

TEST_F(NotificationSenderTest, ASenderThatGoesWithACallOutIsNeverCalledBack) {
    make_sender();
    Server silent(bus.address(), {"--silent"});
    settle();
    send("Qev", "never answered");
    EXPECT_EQ(silent.call(), json({{"call", "GetCapabilities"}}));
    on_glib([this] { sender_.reset(); });
    settle();
}

}  // namespace
}  // namespace orvel
