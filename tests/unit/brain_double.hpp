#pragma once
// Runs the Node brain double (tests/brain/server.mjs) for C++ tests and talks to its
// control API. Failures throw std::runtime_error, which GoogleTest reports.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "node_double.hpp"

namespace orvel::test {

struct BrainDoubleOptions {
    std::string token = "secret";
    // Serve HTTPS with this certificate and key; control calls then trust `ca`.
    std::optional<std::filesystem::path> tls_cert{}, tls_key{}, ca{};
};

class BrainDouble {
public:
    explicit BrainDouble(BrainDoubleOptions options = {});
    BrainDouble(const BrainDouble&) = delete;
    BrainDouble& operator=(const BrainDouble&) = delete;

    std::uint16_t port() const { return node_.port(); }
    std::string origin() const {
        return std::string(options_.tls_cert ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
    }

    // POST `body` to a control path and return the parsed answer.
    json control(const std::string& path, const json& body) { return call(true, path, body); }
    json get(const std::string& path) { return call(false, path, nullptr); }
    // Every request that reached /api so far.
    json received() { return get("/__control/received"); }

private:
    // One HTTP exchange with the control API: POST with a JSON body, or GET.
    json call(bool post, const std::string& path, const json& body);

    BrainDoubleOptions options_;
    NodeDouble node_;
};

}  // namespace orvel::test
