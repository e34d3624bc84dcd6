#pragma once
// What every connection to the brain shares: where it goes, the TLS set-up that
// verifies the brain, and the texts that describe a failed connection.
#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct BrainTarget {
    bool tls = false;
    std::string host_header;  // "host[:port]" exactly as the address writes it
    std::string shown_host;   // the host as written, for texts
    std::string lookup_host;  // decoded, without brackets; empty when it can't be looked up
    bool ip_literal = false;
    std::uint16_t port = 0;
    std::string request_target = "/";  // path and query
};

// Any absolute http, https, ws or wss address; TLS for https and wss.
BrainTarget brain_target(const std::string& address);

// Header values end at CR or LF; other controls are refused too rather than sent.
bool fits_in_header(std::string_view value);

// The C library's text for an errno value, in English whatever the process locale.
std::string system_text(int errnum);

// A client context that verifies the peer against the system's trust store
// (SSL_CERT_FILE and SSL_CERT_DIR apply); none when TLS is unavailable.
std::optional<boost::asio::ssl::context> brain_tls_context();
// Server name for SNI and the name or address the certificate must carry.
bool expect_brain_host(SSL* ssl, const BrainTarget& target);

// One sentence for a failed step of a connection; `ssl` names the TLS session, if any.
std::string describe_net_error(const boost::system::error_code& ec, SSL* ssl, bool handshake = false);

}  // namespace orvel
