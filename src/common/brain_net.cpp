#include "common/brain_net.hpp"

#include <locale.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <string.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace orvel {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using boost::system::error_code;

BrainTarget brain_target(const std::string& address) {
    BrainTarget t;
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed) return t;  // normalised addresses always parse; an empty lookup_host fails safely
    const boost::urls::url_view& u = *parsed;
    t.tls = u.scheme() == "https" || u.scheme() == "wss";
    t.host_header = std::string(u.encoded_host_and_port());
    t.shown_host = std::string(u.encoded_host());
    t.port = u.has_port() ? u.port_number() : (t.tls ? 443 : 80);
    t.request_target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
    if (u.has_query()) t.request_target += "?" + std::string(u.encoded_query());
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

bool fits_in_header(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// The process may run under a translated locale (GTK sets one); these texts stay English
// like every other text shown with them.
std::string system_text(int errnum) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale) return strerror_l(errnum, c_locale);
    return "error " + std::to_string(errnum);
}

std::optional<ssl::context> brain_tls_context() {
    try {
        ssl::context context(ssl::context::tls_client);
        error_code ec;
        context.set_default_verify_paths(ec);  // no usable store simply trusts nothing
        context.set_verify_mode(ssl::verify_peer);
        return context;
    } catch (const boost::system::system_error&) {
        return std::nullopt;
    }
}

bool expect_brain_host(SSL* ssl, const BrainTarget& t) {
    // SNI carries names only; SSL_set1_host checks an IP literal against the IP entries.
    return (t.ip_literal || SSL_set_tlsext_host_name(ssl, t.lookup_host.c_str()) == 1) &&
           SSL_set1_host(ssl, t.lookup_host.c_str()) == 1;
}

namespace {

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

}  // namespace

std::string describe_net_error(const error_code& ec, SSL* ssl, bool handshake) {
    if (closed_early(ec)) return "the connection closed without an answer";
    if (ec == http::error::header_limit) return "the answer's header is too long";
    if (ec.category() == http::make_error_code(http::error::bad_version).category())
        return "the answer isn't HTTP (" + ec.message() + ")";
    if (ec.category() == asio::error::get_ssl_category() && ssl) return tls_text(ec, ssl, handshake);
    if (ec.category() == boost::system::system_category()) return system_text(ec.value());
    return ec.message();
}

}  // namespace orvel
