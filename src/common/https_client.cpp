#include "common/https_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <variant>

#include "common/brain_net.hpp"
#include "common/process.hpp"
#include "common/use_tuple.hpp"
#include "common/version.hpp"

namespace orvel {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {


bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool ended_early(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == http::error::partial_message || ec == http::error::end_of_stream;
}

// Where a redirect leads, or the final answer.
struct Redirect {
    std::string location;
};
using Outcome = std::variant<HttpsAnswer, Redirect>;

// One request on a connection of its own.
asio::awaitable<Result<Outcome>> fetch(asio::ssl::context& tls, BrainTarget t) {
    auto ex = co_await asio::this_coro::executor;
    auto unreachable = [&](const std::string& why) { return Err{"couldn't reach " + t.shown_host + ": " + why}; };
    if (t.lookup_host.empty()) co_return Err{"couldn't look up " + t.shown_host};
    tcp::resolver resolver(ex);
    auto [lookup_ec, endpoints] = co_await resolver.async_resolve(t.lookup_host, std::to_string(t.port),
                                                                  tcp::resolver::numeric_service, use_tuple);
    if (lookup_ec || endpoints.empty()) co_return Err{"couldn't look up " + t.shown_host};

    tcp::socket socket(ex);
    auto [connect_ec, endpoint] = co_await asio::async_connect(socket, endpoints, use_tuple);
    (void)endpoint;
    if (connect_ec) co_return unreachable(describe_net_error(connect_ec, nullptr));
    proc::keep_from_children(socket.native_handle());

    asio::ssl::stream<tcp::socket&> stream(socket, tls);
    SSL* ssl = stream.native_handle();
    if (!expect_brain_host(ssl, t)) co_return unreachable("TLS isn't available");
    auto [handshake_ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (handshake_ec) co_return unreachable(describe_net_error(handshake_ec, ssl, true));

    http::request<http::empty_body> request{http::verb::get, t.request_target, 11};
    request.set(http::field::host, t.host_header);
    request.set(http::field::user_agent, std::string(APP_NAME) + "/" + APP_VERSION);
    request.set(http::field::accept, "*/*");
    request.keep_alive(false);
    auto [write_ec, written] = co_await http::async_write(stream, request, use_tuple);
    (void)written;
    if (write_ec) co_return unreachable(describe_net_error(write_ec, ssl));

    boost::beast::flat_buffer buffer;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(HTTPS_BODY_LIMIT);
        auto [head_ec, head_n] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
        (void)head_n;
        if (head_ec) co_return unreachable(describe_net_error(head_ec, ssl));
        const unsigned status = parser.get().result_int();
        // Interim answers (100 Continue, 103 Early Hints) precede the real one.
        if (status >= 100 && status <= 199) continue;
        if (is_redirect(status)) {
            auto location = parser.get().find(http::field::location);
            if (location != parser.get().end()) co_return Outcome{Redirect{std::string(location->value())}};
        }
        if (status < 200 || status > 299) co_return Outcome{HttpsAnswer{status, {}}};

        auto [body_ec, body_n] = co_await http::async_read(stream, buffer, parser, use_tuple);
        (void)body_n;
        if (body_ec) {
            std::string why = body_ec == http::error::body_limit ? "it is larger than " + std::to_string(HTTPS_BODY_LIMIT) + " bytes"
                              : ended_early(body_ec)          ? "the connection closed before its end"
                                                              : describe_net_error(body_ec, ssl);
            co_return Err{"couldn't read the answer from " + t.shown_host + ": " + why};
        }
        co_return Outcome{HttpsAnswer{status, std::move(parser.get().body())}};
    }
}

}  // namespace

HttpsClient::HttpsClient() : tls_(brain_tls_context()) {}

asio::awaitable<Result<HttpsAnswer>> HttpsClient::get(std::string url) {
    if (!tls_) co_return Err{"TLS isn't available"};
    for (int redirects = 0;; ++redirects) {
        auto parsed = boost::urls::parse_uri(url);
        if (!parsed || parsed->scheme_id() != boost::urls::scheme::https)
            co_return Err{redirects == 0 ? url + " isn't an HTTPS address" : "a redirect led away from HTTPS"};
        Result<Outcome> outcome = co_await fetch(*tls_, brain_target(url));
        if (!outcome) co_return Err{outcome.error()};
        if (auto* answer = std::get_if<HttpsAnswer>(&*outcome)) co_return std::move(*answer);
        if (redirects == HTTPS_REDIRECT_LIMIT) co_return Err{"too many redirects"};
        // A relative Location counts from the address that answered with it.
        auto location = boost::urls::parse_uri_reference(std::get<Redirect>(*outcome).location);
        boost::urls::url next;
        if (!location || !boost::urls::resolve(*parsed, *location, next)) co_return Err{"a redirect led nowhere"};
        next.remove_fragment();
        url = std::string(next.buffer());
    }
}

}  // namespace orvel
