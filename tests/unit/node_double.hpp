#pragma once
// A Node double run as a child process: ready once it prints "listening <port>" on standard
// output, ended with SIGTERM. Failures throw std::runtime_error, which GoogleTest reports.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process.hpp"

namespace orvel::test {

class NodeDouble {
public:
    // `args` start with the script; `who` names the double in failures.
    NodeDouble(std::string who, std::vector<std::string> args) : who_(std::move(who)) {
        proc::Command cmd{.program = "node", .args = std::move(args), .in = proc::Stdio::Null, .out = proc::Stdio::Pipe};
        auto child = proc::spawn(cmd);
        if (!child) throw std::runtime_error(who_ + ": " + child.error());
        child_ = std::move(*child);
        try {
            port_ = read_port();
        } catch (...) {
            stop();
            throw;
        }
    }
    ~NodeDouble() { stop(); }
    NodeDouble(const NodeDouble&) = delete;
    NodeDouble& operator=(const NodeDouble&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void stop() {
        (void)child_.kill(SIGTERM);
        child_.wait();
    }

    std::uint16_t read_port() {
        const int fd = child_.stdout_fd().get();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string line;
        while (line.find('\n') == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error(who_ + ": no \"listening\" line in time");
            char buf[256];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error(who_ + " ended before listening");
            line.append(buf, static_cast<std::size_t>(n));
        }
        line.resize(line.find('\n'));
        const std::string prefix = "listening ";
        if (line.rfind(prefix, 0) != 0) throw std::runtime_error(who_ + " said: " + line);
        return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    }

    std::string who_;
    proc::Child child_;
    std::uint16_t port_ = 0;
};

}  // namespace orvel::test
