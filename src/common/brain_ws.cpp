#include "common/brain_ws.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <tuple>
#include <type_traits>

#include "common/process.hpp"
#include "common/use_tuple.hpp"
#include "common/version.hpp"

namespace orvel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;

constexpr std::size_t WS_WRITE_BUFFER_BYTES = 64 * 1024;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct Decorate {
    std::optional<std::string> authorization;
    void operator()(websocket::request_type& req) const {
        if (authorization) req.set(beast::http::field::authorization, *authorization);
        req.set(beast::http::field::user_agent, std::string(APP_NAME) + "/" + APP_VERSION);
    }
};

BrainWsFailure failure(const error_code& ec, const websocket::response_type& response, SSL* ssl, bool tls_step) {
    using Kind = BrainWsFailure::Kind;
    if (ec == beast::error::timeout) return {Kind::Timeout, {}};
    if (ec == websocket::error::upgrade_declined && (response.result() == beast::http::status::unauthorized ||
                                                     response.result() == beast::http::status::forbidden))
        return {Kind::Refused, {}};
    return {Kind::Failed, describe_net_error(ec, ssl, tls_step)};
}

// TCP, TLS when `ssl` is given, and the handshake, before `deadline`.
template <class Ws>
asio::awaitable<std::optional<BrainWsFailure>> handshake(Ws& ws, SSL* ssl, const BrainTarget& target,
                                                         tcp::resolver::results_type endpoints,
                                                         const BrainWsOptions& options,
                                                         std::chrono::steady_clock::time_point deadline) {
    websocket::response_type response;
    beast::get_lowest_layer(ws).expires_at(deadline);
    auto [ec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_tuple);
    (void)ep;
    if (ec) co_return failure(ec, response, nullptr, false);
    proc::keep_from_children(beast::get_lowest_layer(ws).socket().native_handle());
    // Replies go out whole at once: nothing is gained by holding back their last segment.
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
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
    // A message goes as one frame, masked in large pieces: by default a client's message
    // is cut into 4 KiB frames, one write each, which a screenshot reply turns into dozens.
    ws.auto_fragment(false);
    ws.write_buffer_bytes(WS_WRITE_BUFFER_BYTES);
    auto [hs] = co_await ws.async_handshake(response, target.host_header, target.request_target, use_tuple);
    if (hs) co_return failure(hs, response, ssl, false);
    beast::get_lowest_layer(ws).expires_never();
    co_return std::nullopt;
}

}  // namespace

// Exactly one of `plain` and `tls` is set. The TLS context is declared first: the stream
// refers to it for its whole life.
struct BrainWs::Impl {
    std::optional<asio::ssl::context> context;
    std::optional<PlainWs> plain;
    std::optional<TlsWs> tls;
    beast::flat_buffer buffer;
    std::function<void()> control_seen;

    template <class F>
    decltype(auto) with(F&& f) {
        return plain ? f(*plain) : f(*tls);
    }

    void watch_control_frames() {
        with([this](auto& ws) {
            ws.control_callback([this](websocket::frame_type, beast::string_view) {
                if (control_seen) control_seen();
            });
        });
    }

    asio::awaitable<error_code> read(std::string& message, bool& text) {
        buffer.clear();
        std::tuple<error_code, std::size_t> read;
        if (plain)
            read = co_await plain->async_read(buffer, use_tuple);
        else
            read = co_await tls->async_read(buffer, use_tuple);
        if (auto ec = std::get<0>(read)) co_return ec;
        text = plain ? plain->got_text() : tls->got_text();
        message.assign(static_cast<const char*>(buffer.data().data()), buffer.size());
        co_return error_code{};
    }

    asio::awaitable<error_code> write_text(std::string_view message) {
        with([](auto& ws) { ws.text(true); });
        auto data = asio::buffer(message.data(), message.size());
        std::tuple<error_code, std::size_t> written;
        if (plain)
            written = co_await plain->async_write(data, use_tuple);
        else
            written = co_await tls->async_write(data, use_tuple);
        co_return std::get<0>(written);
    }

    asio::awaitable<void> close(std::uint16_t code) {
        websocket::close_reason reason{};
        if (code != 0) reason = websocket::close_reason(code);
        if (plain)
            co_await plain->async_close(reason, use_tuple);
        else
            co_await tls->async_close(reason, use_tuple);
    }
};

BrainWs::BrainWs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrainWs::BrainWs(BrainWs&&) noexcept = default;
BrainWs& BrainWs::operator=(BrainWs&&) noexcept = default;
BrainWs::~BrainWs() = default;

// The coroutines run on the heap-held Impl, so a moved BrainWs leaves them intact.
asio::awaitable<error_code> BrainWs::read(std::string& message, bool& text) { return impl_->read(message, text); }
asio::awaitable<error_code> BrainWs::write_text(std::string_view message) { return impl_->write_text(message); }
asio::awaitable<void> BrainWs::close(std::uint16_t code) { return impl_->close(code); }

void BrainWs::drop() {
    impl_->with([](auto& ws) {
        error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    });
}

bool BrainWs::is_open() const { return impl_->plain ? impl_->plain->is_open() : impl_->tls->is_open(); }

std::uint16_t BrainWs::close_code() const {
    return impl_->plain ? impl_->plain->reason().code : impl_->tls->reason().code;
}

void BrainWs::on_control_frame(std::function<void()> seen) { impl_->control_seen = std::move(seen); }

bool closed_by_peer(const error_code& ec) { return ec == websocket::error::closed; }

asio::awaitable<std::variant<BrainWsFailure, BrainWs>> open_brain_ws(BrainTarget target, BrainWsOptions options) {
    using namespace asio::experimental::awaitable_operators;
    using Kind = BrainWsFailure::Kind;
    auto ex = co_await asio::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    if (target.lookup_host.empty()) co_return BrainWsFailure{Kind::Failed, "couldn't look up " + target.shown_host};

    tcp::resolver resolver(ex);
    asio::steady_timer timer(ex, deadline);
    auto looked_up = co_await (resolver.async_resolve(target.lookup_host, std::to_string(target.port),
                                                      tcp::resolver::numeric_service, use_tuple) ||
                               timer.async_wait(use_tuple));
    if (looked_up.index() == 1) co_return BrainWsFailure{Kind::Timeout, {}};
    auto& [lookup_ec, endpoints] = std::get<0>(looked_up);
    if (lookup_ec || endpoints.empty()) co_return BrainWsFailure{Kind::Failed, "couldn't look up " + target.shown_host};

    auto impl = std::make_unique<BrainWs::Impl>();
    std::optional<BrainWsFailure> failed;
    if (!target.tls) {
        impl->plain.emplace(ex);
        failed = co_await handshake(*impl->plain, nullptr, target, endpoints, options, deadline);
    } else {
        impl->context = brain_tls_context();
        if (!impl->context) co_return BrainWsFailure{Kind::Failed, "TLS isn't available"};
        impl->tls.emplace(ex, *impl->context);
        SSL* ssl = impl->tls->next_layer().native_handle();
        if (!expect_brain_host(ssl, target)) co_return BrainWsFailure{Kind::Failed, "TLS isn't available"};
        failed = co_await handshake(*impl->tls, ssl, target, endpoints, options, deadline);
    }
    if (failed) co_return std::move(*failed);
    impl->watch_control_frames();
    co_return BrainWs(std::move(impl));
}

}  // namespace orvel
