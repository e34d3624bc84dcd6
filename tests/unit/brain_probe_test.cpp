// probe_brain against the Node brain double, raw scripted servers and a test PKI.
#include "lib/brain_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brain_double.hpp"
#include "common/json.hpp"
#include "common/runtime.hpp"
#include "common/text.hpp"
#include "common/http_reason.hpp"
#include "tls_fixture.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::BrainDouble;

std::string ok_at(const std::string& origin) { return to_text(json{{"ok", true}, {"url", origin}}); }

// Replaces "{origin}" with the server's origin in an expected text.
std::string with_origin(const std::string& text, const std::string& origin) {
    return replace_all(text, "{origin}", origin);
}

// A port that nothing listens on (bound once, then released).
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// One step of a scripted answer: wait, then write these bytes.
struct Step {
    std::chrono::milliseconds wait;
    std::string bytes;
};

// Accepts one connection, reads the request head, then plays its steps; afterwards it closes
// the connection or holds it open until destroyed. For what the double can't do: exact bytes,
// IPv6, malformed or slow answers.
class ScriptedServer {
public:
    ScriptedServer(const std::string& address, std::vector<Step> steps, bool close_after)
        : steps_(std::move(steps)), close_after_(close_after) {
        const bool v6 = address.find(':') != std::string::npos;
        listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage storage{};
        socklen_t len = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
            len = sizeof *a;
        }
        auto* sa = reinterpret_cast<sockaddr*>(&storage);
        if (listener_ < 0 || ::bind(listener_, sa, len) != 0 || ::listen(listener_, 4) != 0) return;
        ::getsockname(listener_, sa, &len);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string request() {
        std::lock_guard lock(mu_);
        return request_;
    }

private:
    // Waits for fd to become readable, checking for the end every few milliseconds.
    bool readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) return true;
        }
        return false;
    }
    void pause(std::chrono::milliseconds d) {
        for (auto end = Clock::now() + d; !stop_ && Clock::now() < end;) std::this_thread::sleep_for(5ms);
    }
    void serve() {
        if (!readable(listener_)) return;
        int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        char buf[4096];
        for (;;) {
            {
                std::lock_guard lock(mu_);
                if (request_.find("\r\n\r\n") != std::string::npos) break;
            }
            if (!readable(conn)) break;
            ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            request_.append(buf, static_cast<std::size_t>(n));
        }
        for (const Step& step : steps_) {
            pause(step.wait);
            if (stop_ || ::send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
        }
        if (!close_after_)
            while (!stop_) pause(20ms);
        ::close(conn);
    }

    std::vector<Step> steps_;
    bool close_after_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::string request_;
    std::thread thread_;
};

class BrainProbeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { brain_ = new BrainDouble(); }
    static void TearDownTestSuite() {
        delete brain_;
        brain_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(brain_, nullptr);
        brain_->control("/__control/status", {{"code", 200}});
    }

    std::string probe(const std::string& url, const std::string& token,
                      std::chrono::milliseconds limit = kBrainProbeLimit) {
        return to_text(runtime_.block_on(probe_brain(url, token, limit)));
    }
    std::size_t received_count() { return brain_->received().size(); }

    static inline BrainDouble* brain_ = nullptr;
    Runtime runtime_{2, 1};
};

TEST(HttpReason, StatusTexts) {
    struct Case {
        unsigned code;
        const char* text;
    } cases[] = {
        {200, "200 OK"},
        {301, "301 Moved Permanently"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {500, "500 Internal Server Error"},
        {511, "511 Network Authentication Required"},
        {306, "306 <unknown status code>"},  // reserved, no phrase
        {599, "599 <unknown status code>"},
        {0, "0 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const Case& c : cases) EXPECT_EQ(http_status_text(c.code), c.text) << c.code;
}

// Each status the double is told to answer, with the one request that must reach it.
TEST_F(BrainProbeTest, JudgesTheStatusLine) {
    const std::string origin = brain_->origin();
    struct Case {
        int code;
        json headers;
        std::string token;
        std::string expected;
    } cases[] = {
        {200, json::object(), "secret", R"({"ok":true,"url":"{origin}"})"},
        {204, json::object(), "secret", R"({"ok":true,"url":"{origin}"})"},
        {299, json::object(), "secret", R"({"ok":true,"url":"{origin}"})"},
        {200, json::object(), "wrong", R"({"error":"Wrong access code","ok":false})"},
        {401, json::object(), "secret", R"({"error":"Wrong access code","ok":false})"},
        {403, json::object(), "secret", R"({"error":"The brain answered 403 Forbidden","ok":false})"},
        {404, json::object(), "secret", R"({"error":"The brain answered 404 Not Found","ok":false})"},
        {500, json::object(), "secret", R"({"error":"The brain answered 500 Internal Server Error","ok":false})"},
        // Redirects without a place to go are answered by their status.
        {301, json::object(), "secret", R"({"error":"The brain answered 301 Moved Permanently","ok":false})"},
        {308, {{"Location", "ftp://127.0.0.1/api/status"}}, "secret",
         R"({"error":"The brain answered 308 Permanent Redirect","ok":false})"},
        {418, json::object(), "secret", R"({"error":"The brain answered 418 I'm a teapot","ok":false})"},
        {599, json::object(), "secret", R"({"error":"The brain answered 599 <unknown status code>","ok":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " with token " + c.token);
        json headers = c.headers;
        for (auto& [key, value] : headers.items()) value = with_origin(value.get<std::string>(), origin);
        brain_->control("/__control/status", {{"code", c.code}, {"headers", headers}});
        const std::size_t before = received_count();
        EXPECT_EQ(probe(origin, c.token), with_origin(c.expected, origin));
        json received = brain_->received();
        ASSERT_EQ(received.size(), before + 1);
        EXPECT_EQ(received.back()["method"], "GET");
        EXPECT_EQ(received.back()["path"], "/api/status");
    }
}

// A brain behind redirects: the double redirects `times` requests, then answers itself.
TEST_F(BrainProbeTest, FollowsUpToFiveRedirects) {
    const std::string origin = brain_->origin();
    const std::string port = std::to_string(brain_->port());
    struct Case {
        int status;
        std::string location;
        int times;
        std::string expected;
        std::vector<std::string> paths;  // every request that reached the double
        std::string last_host = "";      // the Host of the last request, when not the brain's own
    } cases[] = {
        {301, "/api/status?from=301", 1, ok_at(origin), {"/api/status", "/api/status?from=301"}},
        {302, "{origin}/api/status", 1, ok_at(origin), {"/api/status", "/api/status"}},
        {307, "status", 1, ok_at(origin), {"/api/status", "/api/status"}},
        {308, "//127.0.0.1:" + port + "/api/status#part", 1, ok_at(origin), {"/api/status", "/api/status"}},
        {303, "/api/status", 5, ok_at(origin), std::vector<std::string>(6, "/api/status")},
        {301, "/api/status", 6, R"({"error":"The brain answered 301 Moved Permanently","ok":false})",
         std::vector<std::string>(6, "/api/status")},
        // The access code stays with its host: another name for the same brain gets none.
        {302, "http://localhost:" + port + "/api/status", 1, R"({"error":"Wrong access code","ok":false})",
         {"/api/status", "/api/status"}, "localhost:" + port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " to " + c.location + " x" + std::to_string(c.times));
        brain_->control("/__control/reset", json::object());
        brain_->control("/__control/fail", {{"path", "/api/status"},
                                            {"status", c.status},
                                            {"headers", {{"Location", with_origin(c.location, origin)}}},
                                            {"times", c.times}});
        EXPECT_EQ(probe(origin, "secret"), c.expected);
        json received = brain_->received();
        std::vector<std::string> paths;
        for (const json& r : received) paths.push_back(r["path"]);
        EXPECT_EQ(paths, c.paths);
        ASSERT_FALSE(received.empty());
        const std::string own = "127.0.0.1:" + port;
        EXPECT_EQ(received.back()["headers"]["host"], c.last_host.empty() ? own : c.last_host);
        EXPECT_EQ(received.back()["headers"].contains("authorization"), c.last_host.empty());
    }
    brain_->control("/__control/reset", json::object());
}

TEST_F(BrainProbeTest, SendsHostAgentAndAccessCodeToTheNormalisedOrigin) {
    const std::string port = std::to_string(brain_->port());
    struct Case {
        std::string url, origin, host;
    } cases[] = {
        {"127.0.0.1:" + port + "/", "http://127.0.0.1:" + port, "127.0.0.1:" + port},
        {"  http://localhost:" + port + "/some/page?x=1 ", "http://localhost:" + port, "localhost:" + port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(probe(c.url, "secret"), ok_at(c.origin));
        json request = brain_->received().back();
        EXPECT_EQ(request["path"], "/api/status");
        EXPECT_EQ(request["headers"]["host"], c.host);
        EXPECT_EQ(request["headers"]["authorization"], "Bearer secret");
        EXPECT_EQ(request["headers"]["user-agent"], "Orvel Agent/1.5.1");
    }
}

TEST_F(BrainProbeTest, AddressesThatArentOnesAreRefusedBeforeAnyRequest) {
    const std::size_t before = received_count();
    EXPECT_EQ(probe("   ", "secret"), R"({"error":"That isn't a valid address","ok":false})");
    // A NUL decoded from the host would cut the name short in a lookup: nothing is looked up.
    EXPECT_EQ(probe("http://a%00b", "secret"), R"({"error":"Couldn't reach it: couldn't look up a%00b","ok":false})");
    EXPECT_EQ(received_count(), before);
}

TEST_F(BrainProbeTest, AccessCodesThatCantBeAHeaderNeverLeave) {
    const std::string refused =
        R"({"error":"Couldn't reach it: the access code holds characters that can't be sent","ok":false})";
    const std::size_t before = received_count();
    for (std::string token : {std::string("secret\r\nX-Injected: 1"), std::string("secret\n"), std::string("\r"),
                              std::string("sec\0ret", 7), std::string("secret\x7f"), std::string("\x1b[0m")}) {
        EXPECT_EQ(probe(brain_->origin(), token), refused) << testing::PrintToString(token);
    }
    EXPECT_EQ(received_count(), before);

    // A tab is fine inside a header value.
    brain_->control("/__control/token", {{"token", "sec\tret"}});
    EXPECT_EQ(probe(brain_->origin(), "sec\tret"), ok_at(brain_->origin()));
    brain_->control("/__control/token", {{"token", "secret"}});
}

TEST_F(BrainProbeTest, NothingListening) {
    EXPECT_EQ(probe("http://127.0.0.1:" + std::to_string(free_port()), "secret"),
              R"({"error":"Couldn't reach it: Connection refused","ok":false})");
}

TEST_F(BrainProbeTest, SilentBrainRunsIntoTheLimit) {
    brain_->control("/__control/silent", {{"on", true}});
    const auto start = Clock::now();
    std::string answer = probe(brain_->origin(), "secret", 300ms);
    const auto took = Clock::now() - start;
    brain_->control("/__control/silent", {{"on", false}});
    EXPECT_EQ(answer, R"({"error":"Couldn't reach it: the brain didn't answer within 300 milliseconds","ok":false})");
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 3s);
}

// Several probes side by side on a multi-threaded runtime, each judged on its own.
TEST_F(BrainProbeTest, ConcurrentProbesStayApart) {
    Runtime runtime(3, 1);
    ScriptedServer silent("127.0.0.1", {}, false);
    ASSERT_TRUE(silent.listening());
    std::vector<std::pair<std::future<json>, std::string>> calls;
    const std::string ok = ok_at(brain_->origin());
    for (int i = 0; i < 12; ++i) {
        std::string url = brain_->origin(), token = "secret", expected = ok;
        if (i % 3 == 1) token = "nope", expected = R"({"error":"Wrong access code","ok":false})";
        if (i == 2) {
            url = "http://127.0.0.1:" + std::to_string(silent.port());
            expected = R"({"error":"Couldn't reach it: the brain didn't answer within 400 milliseconds","ok":false})";
        }
        calls.emplace_back(boost::asio::co_spawn(runtime.io(), probe_brain(url, token, i == 2 ? 400ms : 5s),
                                                 boost::asio::use_future),
                           expected);
    }
    for (auto& [future, expected] : calls) EXPECT_EQ(to_text(future.get()), expected);
}

// Answers the double can't give: exact bytes, malformed or slow headers.
TEST(BrainProbeRaw, JudgesRawAnswers) {
    const std::string ok = R"({"ok":true,"url":"{origin}"})";
    std::string dribble;
    for (int i = 0; i < 40; ++i) dribble += "X";
    std::vector<Step> slow = {{0ms, "HTTP/1.1 200 OK\r\n"}};
    for (char c : "X-Slow: " + dribble) slow.push_back({100ms, std::string(1, c)});
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool close_after;
        std::chrono::milliseconds limit;
        std::string expected;
        std::chrono::milliseconds at_most;
    } cases[] = {
        {"interim answer first",
         {{0ms, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"}, {50ms, "HTTP/1.1 204 No Content\r\n\r\n"}},
         false, 5s, ok, 4s},
        // The body is never waited for: only 5 of the announced bytes ever come.
        {"body never completes",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nhello"}},
         false, 5s, ok, 4s},
        {"switching protocols is final",
         {{0ms, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: upgrade\r\n\r\n"}},
         false, 5s, R"({"error":"The brain answered 101 Switching Protocols","ok":false})", 4s},
        {"not HTTP",
         {{0ms, "SSH-2.0-OpenSSH_9.2\r\n"}},
         false, 5s, R"j({"error":"Couldn't reach it: the answer isn't HTTP (bad version)","ok":false})j", 4s},
        {"closed without an answer",
         {},
         true, 5s, R"({"error":"Couldn't reach it: the connection closed without an answer","ok":false})", 4s},
        {"closed inside the header",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-"}},
         true, 5s, R"({"error":"Couldn't reach it: the connection closed without an answer","ok":false})", 4s},
        // Each byte comes well within the limit, the whole header doesn't: one limit for all.
        {"header trickles in",
         slow,
         false, 1s, R"({"error":"Couldn't reach it: the brain didn't answer within 1 second","ok":false})", 2500ms},
    };
    Runtime runtime(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server("127.0.0.1", c.steps, c.close_after);
        ASSERT_TRUE(server.listening());
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
        const auto start = Clock::now();
        EXPECT_EQ(to_text(runtime.block_on(probe_brain(origin, "secret", c.limit))), with_origin(c.expected, origin));
        EXPECT_LT(Clock::now() - start, c.at_most);
    }
}

// The access code goes out byte for byte, blanks included.
TEST(BrainProbeRaw, AccessCodeIsSentUnchanged) {
    Runtime runtime(1, 1);
    for (std::string token : {"", "  padded\t ", "clé-✓"}) {
        SCOPED_TRACE(testing::PrintToString(token));
        ScriptedServer server("127.0.0.1", {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, false);
        ASSERT_TRUE(server.listening());
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        EXPECT_EQ(to_text(runtime.block_on(probe_brain(host, token))), ok_at("http://" + host));
        const std::string request = server.request();
        EXPECT_EQ(request.rfind("GET /api/status HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nHost: " + host + "\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nAuthorization: Bearer " + token + "\r\n"), std::string::npos) << request;
    }
}

TEST(BrainProbeRaw, Ipv6Literal) {
    ScriptedServer server("::1", {{0ms, "HTTP/1.1 204 No Content\r\n\r\n"}}, false);
    if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    const std::string host = "[::1]:" + std::to_string(server.port());
    Runtime runtime(1, 1);
    EXPECT_EQ(to_text(runtime.block_on(probe_brain("http://" + host + "/", "secret"))),
              ok_at("http://" + host));
    EXPECT_NE(server.request().find("\r\nHost: " + host + "\r\n"), std::string::npos) << server.request();
}

// HTTPS against doubles whose certificates come from a CA made for the test and trusted
// through SSL_CERT_FILE.
class BrainProbeTlsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new test::TestPki();
        auto start = [](const test::CertFiles& files) {
            return new BrainDouble({.tls_cert = files.cert, .tls_key = files.key, .ca = pki_->ca_cert()});
        };
        good_ = start(pki_->issue("brain", "IP:127.0.0.1,DNS:localhost"));
        other_host_ = start(pki_->issue("elsewhere", "DNS:brain.example"));
        self_signed_ = start(pki_->self_signed("lonely", "IP:127.0.0.1,DNS:localhost"));
        plain_ = new BrainDouble();
    }
    static void TearDownTestSuite() {
        for (BrainDouble* d : {good_, other_host_, self_signed_, plain_}) delete d;
        delete pki_;
    }

    void SetUp() override {
        ASSERT_NE(plain_, nullptr);
        trust_.emplace("SSL_CERT_FILE", pki_->ca_cert().string());
    }

    static std::string port_of(const BrainDouble* d) { return std::to_string(d->port()); }

    std::string probe(const std::string& url) {
        return to_text(runtime_.block_on(probe_brain(url, "secret", 5s)));
    }

    static inline test::TestPki* pki_ = nullptr;
    static inline BrainDouble *good_ = nullptr, *other_host_ = nullptr, *self_signed_ = nullptr, *plain_ = nullptr;
    std::optional<test::ScopedEnv> trust_;
    Runtime runtime_{2, 1};
};

TEST_F(BrainProbeTlsTest, VerifiesTheCertificateAndItsName) {
    struct Case {
        std::string url, expected;
    } cases[] = {
        {"https://127.0.0.1:" + port_of(good_), ok_at("https://127.0.0.1:" + port_of(good_))},
        {"https://localhost:" + port_of(good_) + "/x", ok_at("https://localhost:" + port_of(good_))},
        {"https://127.0.0.1:" + port_of(other_host_),
         R"j({"error":"Couldn't reach it: certificate verify failed (IP address mismatch)","ok":false})j"},
        {"https://localhost:" + port_of(other_host_),
         R"j({"error":"Couldn't reach it: certificate verify failed (hostname mismatch)","ok":false})j"},
        {"https://127.0.0.1:" + port_of(self_signed_),
         R"j({"error":"Couldn't reach it: certificate verify failed (self-signed certificate)","ok":false})j"},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.url), c.expected) << c.url;

    // The name checked is the one the request carries.
    json request = good_->received().back();
    EXPECT_EQ(request["headers"]["host"], "localhost:" + port_of(good_));
    EXPECT_EQ(request["headers"]["authorization"], "Bearer secret");
}

TEST_F(BrainProbeTlsTest, AnotherAuthorityIsNotTrusted) {
    test::TestPki stranger("Stranger CA");
    test::ScopedEnv trust("SSL_CERT_FILE", stranger.ca_cert().string());
    EXPECT_EQ(probe("https://127.0.0.1:" + port_of(good_)),
              R"j({"error":"Couldn't reach it: certificate verify failed (unable to get local issuer certificate)",)j"
              R"j("ok":false})j");
}

// From plain HTTP up to HTTPS on the same host, the access code goes along; from HTTPS down to
// plain HTTP the redirect is never followed.
TEST_F(BrainProbeTlsTest, RedirectsNeverLeadDownToPlainHttp) {
    const std::string plain = "http://127.0.0.1:" + port_of(plain_);
    const std::string secure = "https://127.0.0.1:" + port_of(good_);
    for (BrainDouble* d : {plain_, good_}) d->control("/__control/reset", json::object());

    plain_->control("/__control/fail",
                    {{"path", "/api/status"}, {"status", 301}, {"headers", {{"Location", secure + "/api/status"}}}, {"times", 1}});
    EXPECT_EQ(probe(plain), ok_at(plain));
    EXPECT_EQ(good_->received().back()["headers"]["authorization"], "Bearer secret");

    good_->control("/__control/fail",
                   {{"path", "/api/status"}, {"status", 302}, {"headers", {{"Location", plain + "/api/status"}}}, {"times", 1}});
    const std::size_t plain_before = plain_->received().size();
    EXPECT_EQ(probe(secure), R"({"error":"The brain answered 302 Found","ok":false})");
    EXPECT_EQ(plain_->received().size(), plain_before);
    for (BrainDouble* d : {plain_, good_}) d->control("/__control/reset", json::object());
}

TEST_F(BrainProbeTlsTest, SchemeAndServerDisagree) {
    // TLS spoken to a plain server fails in the handshake; the exact reason is OpenSSL's.
    std::string tls_to_plain = probe("https://127.0.0.1:" + port_of(plain_));
    EXPECT_EQ(tls_to_plain.rfind(R"j({"error":"Couldn't reach it: TLS handshake failed ()j", 0), 0u) << tls_to_plain;
    EXPECT_EQ(probe("http://127.0.0.1:" + port_of(good_)),
              R"({"error":"Couldn't reach it: the connection closed without an answer","ok":false})");
}

}  // namespace
}  // namespace orvel
