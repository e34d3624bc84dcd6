#pragma once
// Opening a WebSocket to the brain: lookup, TCP, TLS (verified) and the handshake,
// all within one limit. Shared by the computer link and the events stream.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "common/brain_net.hpp"
#include "common/version.hpp"

namespace orvel {

using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

struct BrainWsFailure {
    enum class Kind { Timeout, Refused, Failed } kind;
    std::string text;  // for Failed: what went wrong
};

struct BrainWsOptions {
    std::optional<std::string> authorization;  // the header's whole value
    std::chrono::milliseconds limit{15'000};   // the whole set-up
    std::size_t message_max = 16 * 1024 * 1024;
    // Bounds the closing handshake once connected; none when zero.
    std::chrono::milliseconds close_limit{0};
    // Once connected: protocol pings when idle, and the socket dropped when nothing at
    // all arrives for this long; none when zero.
    std::chrono::milliseconds silence_limit{0};
};

namespace brain_ws_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Decorate {
    std::optional<std::string> authorization;
    void operator()(websocket::request_type& req) const {
        if (authorization) req.set(beast::http::field::authorization, *authorization);
        req.set(beast::http::field::user_agent, std::string(APP_NAME) + "/" + APP_VERSION);
    }
};

inline BrainWsFailure failure(const boost::system::error_code& ec, const websocket::response_type& response, SSL* ssl,
                              bool tls_step) {
    using Kind = BrainWsFailure::Kind;
    if (ec == beast::error::timeout) return {Kind::Timeout, {}};
    if (ec == websocket::error::upgrade_declined && (response.result() == beast::http::status::unauthorized ||
                                                     response.result() == beast::http::status::forbidden))
        return {Kind::Refused, {}};
    return {Kind::Failed, describe_net_error(ec, ssl, tls_step)};
}

// TCP, TLS when `ssl` is given, and the handshake, before `deadline`; then `connected(ws)`.
template <class R, class Ws, class F>
asio::awaitable<std::variant<BrainWsFailure, R>> handshake(Ws ws, SSL* ssl, const BrainTarget& target,
                                                           asio::ip::tcp::resolver::results_type endpoints,
                                                           const BrainWsOptions& options,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           F& connected) {
    websocket::response_type response;
    beast::get_lowest_layer(ws).expires_at(deadline);
    auto [ec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_tuple);
    (void)ep;
    if (ec) co_return failure(ec, response, nullptr, false);
    if constexpr (!std::is_same_v<Ws, PlainWs>) {
        auto [tls_ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, use_tuple);
        if (tls_ec) co_return failure(tls_ec, response, ssl, true);
    }
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = options.close_limit.count() > 0 ? std::chrono::steady_clock::duration(options.close_limit)
                                                               : websocket::stream_base::none();
    // Beast pings after half the idle time with no read begun, and times the socket out
    // when no byte at all came during the half after that ping.
    limits.idle_timeout = options.silence_limit.count() > 0 ? std::chrono::steady_clock::duration(options.silence_limit)
                                                            : websocket::stream_base::none();
    limits.keep_alive_pings = options.silence_limit.count() > 0;
    ws.set_option(limits);
    ws.set_option(websocket::stream_base::decorator(Decorate{options.authorization}));
    ws.read_message_max(options.message_max);
    auto [hs] = co_await ws.async_handshake(response, target.host_header, target.request_target, use_tuple);
    if (hs) co_return failure(hs, response, ssl, false);
    beast::get_lowest_layer(ws).expires_never();
    co_return co_await connected(std::move(ws));
}

}  // namespace brain_ws_detail

// Opens the socket and hands it to `connected`, a callable taking the stream (PlainWs
// or TlsWs) by value and returning awaitable<R>; its result is returned.
template <class R, class F>
boost::asio::awaitable<std::variant<BrainWsFailure, R>> with_brain_ws(BrainTarget target, BrainWsOptions options,
                                                                      F connected) {
    namespace asio = boost::asio;
    using namespace asio::experimental::awaitable_operators;
    using brain_ws_detail::use_tuple;
    using Kind = BrainWsFailure::Kind;
    auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    if (target.lookup_host.empty()) co_return BrainWsFailure{Kind::Failed, "couldn't look up " + target.shown_host};

    asio::ip::tcp::resolver resolver(ex);
    asio::steady_timer timer(ex, deadline);
    auto looked_up = co_await (resolver.async_resolve(target.lookup_host, std::to_string(target.port),
                                                      asio::ip::tcp::resolver::numeric_service, use_tuple) ||
                               timer.async_wait(use_tuple));
    if (looked_up.index() == 1) co_return BrainWsFailure{Kind::Timeout, {}};
    auto& [lookup_ec, endpoints] = std::get<0>(looked_up);
    if (lookup_ec || endpoints.empty()) co_return BrainWsFailure{Kind::Failed, "couldn't look up " + target.shown_host};

    if (!target.tls)
        co_return co_await brain_ws_detail::handshake<R>(PlainWs(ex), nullptr, target, endpoints, options, deadline,
                                                         connected);
    auto context = brain_tls_context();
    if (!context) co_return BrainWsFailure{Kind::Failed, "TLS isn't available"};
    // Lives in this frame for the whole connection; the SSL object keeps its own reference too.
    asio::ssl::context owned(std::move(*context));
    TlsWs ws(ex, owned);
    SSL* ssl = ws.next_layer().native_handle();
    if (!expect_brain_host(ssl, target)) co_return BrainWsFailure{Kind::Failed, "TLS isn't available"};
    co_return co_await brain_ws_detail::handshake<R>(std::move(ws), ssl, target, endpoints, options, deadline,
                                                     connected);
}

}  // namespace orvel
