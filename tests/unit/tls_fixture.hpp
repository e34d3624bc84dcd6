#pragma once
// A throw-away certificate authority and server certificates, made with the openssl command
// line in a temporary folder that is removed afterwards. Failures throw std::runtime_error.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "scoped_env.hpp"

namespace orvel::test {

struct CertFiles {
    std::filesystem::path cert, key;
};

class TestPki {
public:
    // `name` tells two authorities apart in their subject.
    explicit TestPki(const std::string& name = "Orvel Test CA") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvel-pki-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        ca_ = {dir_ / "ca.pem", dir_ / "ca.key"};
        write("ca.cnf", config(name, "[ext]\nbasicConstraints = critical,CA:TRUE\n"
                                     "keyUsage = critical,keyCertSign,cRLSign\n"
                                     "subjectKeyIdentifier = hash\n"));
        openssl({"req", "-x509", "-config", path("ca.cnf"), "-extensions", "ext", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_.key.string(), "-out", ca_.cert.string(),
                 "-days", "2"});
    }
    ~TestPki() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::filesystem::path& ca_cert() const { return ca_.cert; }

    // A server certificate signed by this authority; `san` as openssl writes it,
    // e.g. "IP:127.0.0.1,DNS:localhost".
    CertFiles issue(const std::string& name, const std::string& san) {
        CertFiles out = prepare(name, san, "authorityKeyIdentifier = keyid\n");
        std::string csr = path(name + ".csr");
        openssl({"req", "-new", "-config", path(name + ".cnf"), "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.key.string(), "-out", csr});
        openssl({"x509", "-req", "-in", csr, "-CA", ca_.cert.string(), "-CAkey", ca_.key.string(), "-set_serial",
                 std::to_string(++serial_), "-days", "2", "-extfile", path(name + ".cnf"), "-extensions", "ext",
                 "-out", out.cert.string()});
        return out;
    }

    // A server certificate that signs itself, trusted by nobody.
    CertFiles self_signed(const std::string& name, const std::string& san) {
        CertFiles out = prepare(name, san, "");
        openssl({"req", "-x509", "-config", path(name + ".cnf"), "-extensions", "ext", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.key.string(), "-out", out.cert.string(),
                 "-days", "2"});
        return out;
    }

private:
    static std::string config(const std::string& cn, const std::string& ext) {
        return "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + cn + "\n" + ext;
    }
    CertFiles prepare(const std::string& name, const std::string& san, const std::string& extra) {
        write(name + ".cnf", config(name, "[ext]\nbasicConstraints = critical,CA:FALSE\n"
                                          "keyUsage = critical,digitalSignature\n"
                                          "extendedKeyUsage = serverAuth\n"
                                          "subjectAltName = " +
                                              san + "\n" + extra));
        return {dir_ / (name + ".pem"), dir_ / (name + ".key")};
    }
    std::string path(const std::string& file) const { return (dir_ / file).string(); }
    void write(const std::string& file, const std::string& text) const { std::ofstream(dir_ / file) << text; }
    static void openssl(std::vector<std::string> args) {
        proc::Command cmd{.program = "openssl", .args = std::move(args), .in = proc::Stdio::Null};
        auto run = proc::run_capture(cmd);
        if (!run) throw std::runtime_error("openssl: " + run.error());
        if (!run->status.success()) throw std::runtime_error("openssl failed: " + run->err);
    }

    std::filesystem::path dir_;
    CertFiles ca_;
    int serial_ = 1;
};

}  // namespace orvel::test
