// HttpsClient against the download double, over TLS with certificates of a test authority.
#include "common/https_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "download_double.hpp"
#include "driver_fixture.hpp"
#include "scoped_env.hpp"
#include "tls_fixture.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class HttpsClientTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "orvel-https-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = new fs::path(tmpl);
        fs::create_directories(*dir_ / "files");
        std::ofstream(*dir_ / "files" / "a.txt") << "hello\n";
        std::ofstream(*dir_ / "files" / "big") << std::string(HTTPS_BODY_LIMIT + 1, 'x');
        pki_ = new test::TestPki();
        double_ = new test::DownloadDouble(*dir_ / "files", pki_->issue("files", "IP:127.0.0.1"),
                                           *dir_ / "answers.json", *dir_ / "requests.jsonl");
        const std::string origin = double_->origin();
        std::ofstream(*dir_ / "answers.json") << json{
            {"/moved", {{"status", 302}, {"location", "a.txt"}}},
            {"/away", {{"status", 301}, {"location", "http://127.0.0.1:1/a.txt"}}},
            {"/loop", {{"status", 307}, {"location", origin + "/loop"}}},
            {"/gone", {{"status", 410}}},
        }.dump();
    }
    static void TearDownTestSuite() {
        delete double_;
        delete pki_;
        std::error_code ignored;
        fs::remove_all(*dir_, ignored);
        delete dir_;
    }
    void SetUp() override { trust_.emplace("SSL_CERT_FILE", pki_->ca_cert().string()); }

    Result<HttpsAnswer> get(const std::string& url) { return testing_async::block(runtime_, client_->get(url)); }

    static int requests_for(const std::string& path) {
        std::ifstream in(*dir_ / "requests.jsonl");
        int n = 0;
        for (std::string line; std::getline(in, line);) n += parse_json(line)["path"] == path;
        return n;
    }

    static inline fs::path* dir_ = nullptr;
    static inline test::TestPki* pki_ = nullptr;
    static inline test::DownloadDouble* double_ = nullptr;
    std::optional<test::ScopedEnv> trust_;
    Runtime runtime_{2, 1};
    std::unique_ptr<HttpsClient> client_;
};

TEST_F(HttpsClientTest, AnswersRedirectsAndLimits) {
    client_ = std::make_unique<HttpsClient>();  // after SSL_CERT_FILE: the trust store is read now
    const std::string origin = double_->origin();
    struct Case {
        std::string url;
        std::optional<unsigned> status;  // none: an error is expected
        std::string text;                // the body, or the error
    } cases[] = {
        {origin + "/a.txt", 200, "hello\n"},
        {origin + "/moved", 200, "hello\n"},  // relative to the address that redirected
        {origin + "/missing", 404, ""},       // no body is read for a failure
        {origin + "/gone", 410, ""},
        {origin + "/away", std::nullopt, "a redirect led away from HTTPS"},
        {origin + "/loop", std::nullopt, "too many redirects"},
        {origin + "/big", std::nullopt, "couldn't read the answer from 127.0.0.1: it is larger than 8388608 bytes"},
        {"http://127.0.0.1:1/a.txt", std::nullopt, "http://127.0.0.1:1/a.txt isn't an HTTPS address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Result<HttpsAnswer> answer = get(c.url);
        if (!c.status) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.text);
            continue;
        }
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->status, *c.status);
        EXPECT_EQ(answer->body, c.text);
    }
    EXPECT_EQ(requests_for("/loop"), 1 + HTTPS_REDIRECT_LIMIT);
}

TEST_F(HttpsClientTest, ThePeerMustBeTrustedAndReachable) {
    test::TestPki stranger("Stranger CA");
    test::ScopedEnv trust("SSL_CERT_FILE", stranger.ca_cert().string());
    client_ = std::make_unique<HttpsClient>();
    Result<HttpsAnswer> untrusted = get(double_->origin() + "/a.txt");
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error(),
              "couldn't reach 127.0.0.1: certificate verify failed (unable to get local issuer certificate)");
    Result<HttpsAnswer> refused = get("https://127.0.0.1:1/a.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "couldn't reach 127.0.0.1: Connection refused");
}

}  // namespace
}  // namespace orvel
