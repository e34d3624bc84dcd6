#pragma once
// Downloads over HTTPS with the TLS set-up every connection of the application uses:
// the peer's certificate and name verified against the system's trust store. Plain
// HTTP is refused, redirects are followed only to HTTPS addresses, and nothing is timed.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace orvel {

inline constexpr std::size_t HTTPS_BODY_LIMIT = 8 * 1024 * 1024;
inline constexpr int HTTPS_REDIRECT_LIMIT = 10;

struct HttpsAnswer {
    unsigned status = 0;
    std::string body;  // read only for a 2xx answer
};

class HttpsClient {
public:
    HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // One GET, one connection per request. The answer's status and, for 2xx, its body
    // (at most HTTPS_BODY_LIMIT bytes); an error text when no answer came or its body
    // could not be read. The client must outlive the call.
    boost::asio::awaitable<Result<HttpsAnswer>> get(std::string url);

private:
    std::optional<boost::asio::ssl::context> tls_;
};

}  // namespace orvel
