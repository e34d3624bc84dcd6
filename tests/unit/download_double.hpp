#pragma once
// Runs the Node download double (tests/fakes/downloads/server.mjs) over HTTPS on a loopback
// address. Failures throw std::runtime_error, which GoogleTest reports.
#include <filesystem>
#include <string>

#include "node_double.hpp"
#include "tls_fixture.hpp"

namespace orvel::test {

class DownloadDouble {
public:
    // Serves the files under `root` with `cert`; `answers` and `record` as server.mjs describes.
    DownloadDouble(const std::filesystem::path& root, const CertFiles& cert, const std::filesystem::path& answers,
                   const std::filesystem::path& record)
        : node_("download double", {std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/downloads/server.mjs", "--root",
                                    root.string(), "--tls-cert", cert.cert.string(), "--tls-key", cert.key.string(),
                                    "--answers", answers.string(), "--record", record.string()}) {}

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(node_.port()); }

private:
    NodeDouble node_;
};

}  // namespace orvel::test
