// Brain profiles: normalize_brain_url, save_profile, remove_profile.
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

constexpr const char* kInvalidAddress = "That isn't a valid address";

struct Origin {
    std::string text;  // scheme://host[:port]
    std::string host;  // as the URL parser gives it (IPv6 and IPvFuture keep their brackets)
};

// Host names are case-insensitive: the parser's normal form lower-cases the letters, decodes
// escaped unreserved characters and writes the other escapes in upper case, so that one brain
// never becomes two profiles by the way its address was typed.
std::string normalized_host(const boost::urls::url_view& u) {
    boost::urls::url copy(u);
    copy.normalize_authority();
    return std::string(copy.encoded_host());
}

// The origin of an absolute "http://" or "https://" address. Only the authority decides the
// origin, so the text is cut where the authority ends ('/', '?', '#', or '\\', which WHATWG
// parsers treat as '/'): path, query and fragment may then hold characters a strict RFC 3986
// parser would refuse, as browsers accept them.
std::optional<Origin> origin_of(std::string_view address) {
    std::size_t authority = address.find("://");
    if (authority == std::string_view::npos) return std::nullopt;
    authority += 3;
    std::size_t cut = address.find_first_of("/?#\\", authority);
    std::string_view head = address.substr(0, cut);

    auto parsed = boost::urls::parse_uri(head);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& u = *parsed;
    if (!u.has_authority() || u.host_type() == boost::urls::host_type::none) return std::nullopt;
    // Boost.URL 1.81 takes "host:8a" as port "8" and path "a"; the cut text has no path.
    if (!u.encoded_path().empty() || u.has_query() || u.has_fragment()) return std::nullopt;
    std::string host = normalized_host(u);
    if (host.empty()) return std::nullopt;
    std::string scheme(u.scheme());

    std::optional<unsigned long> port;
    if (u.has_port() && !u.port().empty()) {
        unsigned long value = 0;
        for (char c : u.port()) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        port = value;
    }
    bool default_port = port && ((scheme == "http" && *port == 80) || (scheme == "https" && *port == 443));

    Origin out;
    out.text = scheme + "://" + host;
    if (port && !default_port) out.text += ":" + std::to_string(*port);
    out.host = std::move(host);
    return out;
}

std::optional<Origin> normalized_origin(std::string_view text) {
    std::string s = trim(text);
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (!starts_with(s, "http://") && !starts_with(s, "https://")) {
        static constexpr std::array<std::string_view, 5> kLocal = {"localhost", "127.", "192.168.", "10.",
                                                                   "0.0.0.0"};
        bool local = std::any_of(kLocal.begin(), kLocal.end(), [&](std::string_view p) { return starts_with(s, p); });
        s.insert(0, local ? "http://" : "https://");
    }
    return origin_of(s);
}

}  // namespace

std::string url_host(std::string_view url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority()) return "";
    return normalized_host(*parsed);
}

Result<std::string> normalize_brain_url(std::string_view text) {
    std::optional<Origin> origin = normalized_origin(text);
    if (!origin) return Err{kInvalidAddress};
    return std::move(origin->text);
}

Result<std::string> save_profile(SettingsStore& store, const std::optional<std::string>& id,
                                 const std::string& name, const std::string& url,
                                 const std::optional<std::string>& token) {
    std::optional<Origin> origin = normalized_origin(url);
    if (!origin) return Err{kInvalidAddress};
    const std::string trimmed_name = trim(name);
    const std::string fresh_id = new_computer_id().substr(0, 8);
    std::string result;
    store.update([&](Settings& s) {
        auto found = s.profiles.end();
        if (id) {
            found = std::find_if(s.profiles.begin(), s.profiles.end(), [&](const Profile& p) { return p.id == *id; });
        } else {
            // A profile saved before host names were lower-cased still matches its brain.
            found = std::find_if(s.profiles.begin(), s.profiles.end(), [&](const Profile& p) {
                std::optional<Origin> stored = normalized_origin(p.url);
                return stored && stored->text == origin->text;
            });
        }
        if (found != s.profiles.end()) {
            if (!trimmed_name.empty()) found->name = trimmed_name;
            found->url = origin->text;
            if (token && !token->empty()) found->token = *token;
            result = found->id;
            return;
        }
        Profile p;
        p.id = fresh_id;
        p.name = trimmed_name.empty() ? origin->host : trimmed_name;
        p.url = origin->text;
        p.token = token.value_or("");
        if (!s.activeProfile) s.activeProfile = p.id;
        result = p.id;
        s.profiles.push_back(std::move(p));
    });
    save_settings(store);
    return result;
}

void remove_profile(SettingsStore& store, const std::string& id) {
    store.update([&](Settings& s) {
        std::erase_if(s.profiles, [&](const Profile& p) { return p.id == id; });
        if (s.activeProfile && *s.activeProfile == id) {
            if (s.profiles.empty()) s.activeProfile.reset();
            else s.activeProfile = s.profiles.front().id;
        }
    });
    save_settings(store);
}

}  // namespace orvel
