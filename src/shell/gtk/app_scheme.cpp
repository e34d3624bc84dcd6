// Our own scheme: pages and their files from the embedded assets.
#include "shell/gtk/gtk_shell.hpp"

#include <libsoup/soup.h>

#include "shell/asset_server.hpp"

namespace orvel {

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<GtkShell*>(self)->handle_scheme_request(request);
}

void GtkShell::handle_scheme_request(WebKitURISchemeRequest* request) {
    std::string path;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
        path = g_uri_get_path(uri);
        g_uri_unref(uri);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::string origin = view ? page_origin(webkit_web_view_get_uri(view)) : std::string(APP_ORIGIN);
    if (origin.empty()) origin = APP_ORIGIN;

    AssetResponse answer = serve_asset(assets_, path, origin);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace orvel
