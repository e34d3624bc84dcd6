#include "lib/brain_probe.hpp"

#include <locale.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <string.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "common/brain_net.hpp"
#include "common/process.hpp"
#include "common/version.hpp"
#include "common/http_reason.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

json failure(std::string text) { return json{{"error", std::move(text)}, {"ok", false}}; }

json unreachable(std::string_view why) { return failure("Couldn't reach it: " + std::string(why)); }

std::string limit_text(std::chrono::milliseconds limit) {
    long long ms = limit.count();
    if (ms > 0 && ms % 1000 == 0) {
        long long s = ms / 1000;
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    }
    return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
}

json judge(unsigned code, const std::string& origin) {
    if (code >= 200 && code <= 299) return json{{"ok", true}, {"url", origin}};
    if (code == 401) return failure("Wrong access code");
    return failure("The brain answered " + http_status_text(code));
}

// One exchange and everything it holds; it outlives the caller when the limit runs out first
// (a lookup in progress can't be interrupted). Touched only on one strand.
struct Exchange {
    explicit Exchange(const asio::any_io_executor& ex) : resolver(ex), socket(ex), done(ex) {}

    tcp::resolver resolver;
    tcp::socket socket;
    asio::steady_timer done;  // expires at the limit; cancelled when a result is in
    std::optional<ssl::context> context;
    std::optional<ssl::stream<tcp::socket&>> tls;
    std::optional<json> result;
    bool aborted = false;

    void finish(json answer) {
        if (aborted || result) return;
        result = std::move(answer);
        done.cancel();
        close();
    }
    void abort() {
        aborted = true;
        resolver.cancel();
        close();
    }
    void close() {
        error_code ignored;
        socket.close(ignored);
    }
    // Ends this connection before another one is made.
    void next_connection() {
        tls.reset();
        close();
    }
};

// The status line's code and, for a redirect, where it leads.
struct Answer {
    unsigned code = 0;
    std::string location;
};

bool is_redirect(unsigned code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Where a redirect from `from` leads: an http or https address, never down from https to
// plain http (the access code would then cross the network in the clear).
std::optional<BrainTarget> redirect_target(const BrainTarget& from, std::string_view location) {
    const std::string from_address =
        std::string(from.tls ? "https" : "http") + "://" + from.host_header + from.request_target;
    auto base = boost::urls::parse_uri(from_address);  // a view into from_address
    auto reference = boost::urls::parse_uri_reference(location);
    if (location.empty() || !base || !reference) return std::nullopt;
    boost::urls::url resolved;
    if (!boost::urls::resolve(*base, *reference, resolved)) return std::nullopt;
    if (resolved.scheme() != "http" && resolved.scheme() != "https") return std::nullopt;
    BrainTarget next = brain_target(std::string(resolved.buffer()));
    if (from.tls && !next.tls) return std::nullopt;
    return next;
}

bool same_host(const BrainTarget& a, const BrainTarget& b) {
    return a.lookup_host.size() == b.lookup_host.size() &&
           std::equal(a.lookup_host.begin(), a.lookup_host.end(), b.lookup_host.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

template <class Stream>
asio::awaitable<std::optional<Answer>> ask(std::shared_ptr<Exchange> st, Stream& stream, const BrainTarget& t,
                                           const std::optional<std::string>& token, SSL* ssl) {
    error_code ec;
    // Written by hand: Beast's fields trim values, and "Bearer {token}" must go out unchanged
    // (an empty token gives "Bearer " with its blank). The token was checked for line breaks.
    std::string request = "GET " + t.request_target + " HTTP/1.1\r\nHost: " + t.host_header + "\r\nUser-Agent: " +
                          APP_NAME + "/" + APP_VERSION + "\r\n";
    if (token) request += "Authorization: Bearer " + *token + "\r\n";
    request += "\r\n";
    co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return std::nullopt;
    if (ec) {
        st->finish(unreachable(describe_net_error(ec, ssl)));
        co_return std::nullopt;
    }

    beast::flat_buffer buffer;
    for (;;) {
        http::response_parser<http::empty_body> parser;
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (st->aborted) co_return std::nullopt;
        if (ec) {
            st->finish(unreachable(describe_net_error(ec, ssl)));
            co_return std::nullopt;
        }
        unsigned code = parser.get().result_int();
        // Interim answers (103 Early Hints and the like) precede the real one.
        if (code >= 100 && code <= 199 && code != 101) continue;
        co_return Answer{code, std::string(parser.get()[http::field::location])};
    }
}

// One request on a connection of its own; none when the exchange was decided meanwhile.
asio::awaitable<std::optional<Answer>> request_once(std::shared_ptr<Exchange> st, BrainTarget t,
                                                    std::optional<std::string> token) {
    auto fail = [&](json answer) -> std::optional<Answer> {
        st->finish(std::move(answer));
        return std::nullopt;
    };
    error_code ec;
    if (t.lookup_host.empty()) co_return fail(unreachable("couldn't look up " + t.shown_host));
    auto endpoints = co_await st->resolver.async_resolve(t.lookup_host, std::to_string(t.port),
                                                         tcp::resolver::numeric_service,
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return std::nullopt;
    if (ec || endpoints.empty()) co_return fail(unreachable("couldn't look up " + t.shown_host));

    co_await asio::async_connect(st->socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return std::nullopt;
    if (ec) co_return fail(unreachable(describe_net_error(ec, nullptr)));
    proc::keep_from_children(st->socket.native_handle());

    if (!t.tls) co_return co_await ask(st, st->socket, t, token, nullptr);

    if (!st->context) st->context = brain_tls_context();
    if (!st->context) co_return fail(unreachable("TLS isn't available"));
    auto& stream = st->tls.emplace(st->socket, *st->context);
    SSL* ssl = stream.native_handle();
    if (!expect_brain_host(ssl, t)) co_return fail(unreachable("TLS isn't available"));

    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return std::nullopt;
    if (ec) co_return fail(unreachable(describe_net_error(ec, ssl, true)));
    co_return co_await ask(st, stream, t, token, ssl);
}

// Follows up to BRAIN_PROBE_REDIRECTS redirects; the access code goes only to the host it was
// written for. The answer names the address as given, wherever the status came from.
asio::awaitable<void> exchange(std::shared_ptr<Exchange> st, BrainTarget t, std::string origin, std::string token) {
    t.request_target = "/api/status";
    const BrainTarget first = t;
    for (int redirects = 0;; ++redirects) {
        std::optional<std::string> sent_token;
        if (same_host(first, t)) sent_token = token;
        auto answer = co_await request_once(st, t, std::move(sent_token));
        if (!answer) co_return;
        if (redirects < BRAIN_PROBE_REDIRECTS && is_redirect(answer->code)) {
            if (auto next = redirect_target(t, answer->location)) {
                st->next_connection();
                t = std::move(*next);
                continue;
            }
        }
        co_return st->finish(judge(answer->code, origin));
    }
}

// Runs on a strand: the exchange and the limit race, whichever ends first decides.
asio::awaitable<json> race(BrainTarget t, std::string origin, std::string token, std::chrono::milliseconds limit) {
    auto ex = co_await asio::this_coro::executor;
    auto st = std::make_shared<Exchange>(ex);
    st->done.expires_after(limit);
    asio::co_spawn(ex, exchange(st, std::move(t), origin, std::move(token)), [st](std::exception_ptr e) {
        if (e) st->finish(unreachable("the request couldn't be made"));
    });
    if (!st->result) {
        error_code ec;
        co_await st->done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (st->result) co_return std::move(*st->result);
    st->abort();
    co_return unreachable("the brain didn't answer within " + limit_text(limit));
}

}  // namespace

asio::awaitable<json> probe_brain(std::string url, std::string token, std::chrono::milliseconds limit) {
    Result<std::string> origin = normalize_brain_url(url);
    if (!origin) co_return failure(origin.error());
    if (!fits_in_header(token)) co_return unreachable("the access code holds characters that can't be sent");
    BrainTarget target = brain_target(*origin);
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, race(std::move(target), std::move(*origin), std::move(token), limit),
                                      asio::use_awaitable);
}

}  // namespace orvel
