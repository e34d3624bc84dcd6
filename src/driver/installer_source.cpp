#include "driver/installer_source.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

namespace orvel {

const InstallerSource& pinned_installer() {
    static const InstallerSource pinned{
        INSTALLER_BASE,
        {
            {"install.sh", "317ba3a49fdba10f2a7f1b9f392c1bc1b7657f3aae85e1e2e43684cf17a1bf3b"},
            {"_install-rust.sh", "ccd209e43629301b0df17b880254a8424b10c088125d472e08185048a8d59516"},
            {"_install-common.sh", "5bc3aa010eb8667a099b582a9ada9a8f93001745b842cc7cf3cc6c472520cf29"},
        }};
    return pinned;
}

bool is_loopback_https(const std::string& address) {
    auto parsed = boost::urls::parse_uri(address);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::https) return false;
    auto type = parsed->host_type();
    if (type != boost::urls::host_type::ipv4 && type != boost::urls::host_type::ipv6) return false;
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(parsed->host_address(), ec);
    return !ec && ip.is_loopback();
}

}  // namespace orvel
