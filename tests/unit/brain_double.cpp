#include "brain_double.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <vector>

namespace orvel::test {

namespace {

template <class Stream>
boost::asio::awaitable<json> exchange(Stream& stream,
                                      boost::beast::http::request<boost::beast::http::string_body> req) {
    namespace http = boost::beast::http;
    co_await http::async_write(stream, req, boost::asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    co_await http::async_read(stream, buffer, res, boost::asio::use_awaitable);
    json answer = parse_json(res.body());
    if (res.result_int() != 200 || answer.is_discarded())
        throw std::runtime_error("brain double control " + std::string(req.target()) + ": " +
                                 std::to_string(res.result_int()) + " " + res.body());
    co_return answer;
}

boost::asio::awaitable<json> call_async(BrainDoubleOptions options, std::uint16_t port, bool post, std::string path,
                                        json body) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::socket socket(ex);
    co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
    http::request<http::string_body> req{post ? http::verb::post : http::verb::get, path, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (post) {
        req.set(http::field::content_type, "application/json");
        req.body() = to_text(body);
    }
    req.prepare_payload();
    if (!options.tls_cert) co_return co_await exchange(socket, std::move(req));
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.load_verify_file(options.ca.value_or("").string());
    ctx.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket&> tls(socket, ctx);
    SSL_set1_host(tls.native_handle(), "127.0.0.1");
    co_await tls.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    co_return co_await exchange(tls, std::move(req));
}

}  // namespace

namespace {

std::vector<std::string> server_args(const BrainDoubleOptions& options) {
    std::vector<std::string> args = {std::string(ORVEL_SOURCE_DIR) + "/tests/brain/server.mjs", "--port", "0",
                                     "--token", options.token};
    if (options.tls_cert) {
        args.insert(args.end(), {"--tls-cert", options.tls_cert->string(), "--tls-key",
                                 options.tls_key.value_or("").string()});
    }
    return args;
}

}  // namespace

BrainDouble::BrainDouble(BrainDoubleOptions options)
    : options_(std::move(options)), node_("brain double", server_args(options_)) {}

json BrainDouble::call(bool post, const std::string& path, const json& body) {
    boost::asio::io_context io;
    std::optional<json> answer;
    std::exception_ptr error;
    boost::asio::co_spawn(io, call_async(options_, port(), post, path, body), [&](std::exception_ptr e, json j) {
        error = e;
        answer = std::move(j);
    });
    io.run_for(std::chrono::seconds(40));
    if (error) std::rethrow_exception(error);
    if (!answer) throw std::runtime_error("brain double control " + path + ": no answer");
    return std::move(*answer);
}

}  // namespace orvel::test
