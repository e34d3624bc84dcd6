#pragma once
// How the app scheme answers a page's request from the embedded assets. Pure: the
// GTK layer only copies the response into WebKit.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assets.hpp"

namespace orvel {

struct AssetResponse {
    int status;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// url_path: the URL's path as received (still percent-encoded, no query or fragment).
// origin: the requesting page's origin, e.g. "orvel://localhost".
// An unknown path is answered with the entry page, so that front-end routes and
// extension-less page names resolve; 404 only when there is no entry page at all.
AssetResponse serve_asset(const AssetSet& assets, std::string_view url_path, std::string_view origin);

// Known binary signatures first, then the path's extension; never guesses text
// formats (HTML, SVG, scripts) from their bytes.
std::string content_type_for(std::string_view requested_path, std::string_view bytes);

}  // namespace orvel
