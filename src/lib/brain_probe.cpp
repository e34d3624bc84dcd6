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
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "common/version.hpp"
#include "lib/http_reason.hpp"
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

// Header values end at CR or LF; other controls are refused too rather than sent.
bool fits_in_header(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

std::string limit_text(std::chrono::milliseconds limit) {
    long long ms = limit.count();
    if (ms > 0 && ms % 1000 == 0) {
        long long s = ms / 1000;
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    }
    return std::to_string(ms) + (ms == 1 ? " millisecond" : " milliseconds");
}

// The process may run under a translated locale (GTK sets one); these texts stay English
// like every other text of the answer.
std::string system_text(int errnum) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale) return strerror_l(errnum, c_locale);
    return "error " + std::to_string(errnum);
}

struct Target {
    bool tls = false;
    std::string host_header;  // "host[:port]" exactly as the origin writes it
    std::string shown_host;   // the host as written, for texts
    std::string lookup_host;  // decoded, without brackets; empty when it can't be looked up
    bool ip_literal = false;
    std::uint16_t port = 0;
};

Target target_of(const std::string& origin) {
    Target t;
    auto parsed = boost::urls::parse_uri(origin);
    if (!parsed) return t;  // normalised origins always parse; an empty lookup_host fails safely
    const boost::urls::url_view& u = *parsed;
    t.tls = u.scheme() == "https";
    t.host_header = origin.substr(origin.find("://") + 3);
    t.shown_host = std::string(u.encoded_host());
    t.port = u.has_port() ? u.port_number() : (t.tls ? 443 : 80);
    switch (u.host_type()) {
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::ipv6:
            t.lookup_host = u.host_address();
            t.ip_literal = true;
            break;
        case boost::urls::host_type::name: {
            std::string name = u.host_address();
            // A decoded NUL would cut the name short in the resolver: look up nothing at all.
            bool clean = true;
            for (unsigned char c : name)
                if (c <= 0x20 || c == 0x7f) clean = false;
            if (clean) t.lookup_host = std::move(name);
            break;
        }
        default:
            break;
    }
    if (!t.ip_literal && !t.lookup_host.empty()) {
        error_code ec;
        asio::ip::make_address(t.lookup_host, ec);
        t.ip_literal = !ec;
    }
    return t;
}

std::string tls_text(const error_code& ec, SSL* ssl, bool handshake) {
    unsigned long code = static_cast<unsigned long>(static_cast<unsigned int>(ec.value()));
    if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        long verify = SSL_get_verify_result(ssl);
        return std::string("certificate verify failed (") + X509_verify_cert_error_string(verify) + ")";
    }
    const char* reason = ERR_reason_error_string(code);
    return std::string(handshake ? "TLS handshake failed (" : "TLS failed (") + (reason ? reason : ec.message()) + ")";
}

bool closed_early(const error_code& ec) {
    return ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == http::error::end_of_stream ||
           ec == http::error::partial_message;
}

std::string describe(const error_code& ec, SSL* ssl, bool handshake = false) {
    if (closed_early(ec)) return "the connection closed without an answer";
    if (ec == http::error::header_limit) return "the answer's header is too long";
    if (ec.category() == http::make_error_code(http::error::bad_version).category())
        return "the answer isn't HTTP (" + ec.message() + ")";
    if (ec.category() == asio::error::get_ssl_category() && ssl) return tls_text(ec, ssl, handshake);
    if (ec.category() == boost::system::system_category()) return system_text(ec.value());
    return ec.message();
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
};

template <class Stream>
asio::awaitable<void> ask(std::shared_ptr<Exchange> st, Stream& stream, const Target& t, const std::string& origin,
                          const std::string& token, SSL* ssl) {
    error_code ec;
    // Written by hand: Beast's fields trim values, and "Bearer {token}" must go out unchanged
    // (an empty token gives "Bearer " with its blank). The token was checked for line breaks.
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: " + t.host_header + "\r\nUser-Agent: " +
                                APP_NAME + "/" + APP_VERSION + "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    co_await asio::async_write(stream, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return;
    if (ec) co_return st->finish(unreachable(describe(ec, ssl)));

    beast::flat_buffer buffer;
    for (;;) {
        http::response_parser<http::empty_body> parser;
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (st->aborted) co_return;
        if (ec) co_return st->finish(unreachable(describe(ec, ssl)));
        unsigned code = parser.get().result_int();
        // Interim answers (103 Early Hints and the like) precede the real one.
        if (code >= 100 && code <= 199 && code != 101) continue;
        co_return st->finish(judge(code, origin));
    }
}

asio::awaitable<void> exchange(std::shared_ptr<Exchange> st, Target t, std::string origin, std::string token) {
    error_code ec;
    if (t.lookup_host.empty()) co_return st->finish(unreachable("couldn't look up " + t.shown_host));
    auto endpoints = co_await st->resolver.async_resolve(t.lookup_host, std::to_string(t.port),
                                                         tcp::resolver::numeric_service,
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return;
    if (ec || endpoints.empty()) co_return st->finish(unreachable("couldn't look up " + t.shown_host));

    co_await asio::async_connect(st->socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return;
    if (ec) co_return st->finish(unreachable(describe(ec, nullptr)));

    if (!t.tls) co_return co_await ask(st, st->socket, t, origin, token, nullptr);

    try {
        st->context.emplace(ssl::context::tls_client);
    } catch (const boost::system::system_error&) {
        co_return st->finish(unreachable("TLS isn't available"));
    }
    st->context->set_default_verify_paths(ec);  // no usable store simply trusts nothing
    st->context->set_verify_mode(ssl::verify_peer);
    auto& stream = st->tls.emplace(st->socket, *st->context);
    SSL* ssl = stream.native_handle();
    // SNI carries names only; SSL_set1_host checks an IP literal against the IP entries.
    if ((!t.ip_literal && SSL_set_tlsext_host_name(ssl, t.lookup_host.c_str()) != 1) ||
        SSL_set1_host(ssl, t.lookup_host.c_str()) != 1)
        co_return st->finish(unreachable("TLS isn't available"));

    co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (st->aborted) co_return;
    if (ec) co_return st->finish(unreachable(describe(ec, ssl, true)));
    co_await ask(st, stream, t, origin, token, ssl);
}

// Runs on a strand: the exchange and the limit race, whichever ends first decides.
asio::awaitable<json> race(Target t, std::string origin, std::string token, std::chrono::milliseconds limit) {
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
    Target target = target_of(*origin);
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, race(std::move(target), std::move(*origin), std::move(token), limit),
                                      asio::use_awaitable);
}

}  // namespace orvel
