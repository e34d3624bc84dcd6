#include "relay/link_address.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "common/form_encode.hpp"
#include "common/version.hpp"
#include "relay/relay_state.hpp"

namespace orvel {

Result<std::string> brain_ws_address(const std::string& brain_url, const char* path, const std::string& query) {
    const std::string ws = http_to_ws(brain_url);  // the parsed view points into it
    auto parsed = boost::urls::parse_uri(ws);
    if (!parsed) return Err{parsed.error().message()};
    boost::urls::url url(*parsed);
    url.set_encoded_path(path);
    url.set_encoded_query(url.has_query() ? std::string(url.encoded_query()) + "&" + query : query);
    return std::string(url.buffer());
}

Result<std::string> link_address(const std::string& brain_url, const std::string& computer_id,
                                 const std::string& computer_name) {
    return brain_ws_address(brain_url, LINK_PATH,
                            "id=" + form_encode(computer_id) + "&name=" + form_encode(computer_name) +
                                "&os=" + form_encode(LINK_OS) + "&app=" + form_encode(APP_VERSION));
}

}  // namespace orvel
