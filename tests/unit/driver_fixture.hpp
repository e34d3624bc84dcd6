#pragma once
// Running tasks on the runtime from a test's thread, and a driver state to run them on.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <memory>
#include <string>

#include "common/runtime.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

// The Cua Driver double.
inline const std::string kFakeDriver = std::string(ORVEL_SOURCE_DIR) + "/tests/fakes/cua-driver";

}  // namespace orvel

namespace orvel::testing_async {

// co_spawn's futures need a default-constructible value, which Result is not.
template <class T>
boost::asio::awaitable<std::optional<T>> wrapped(boost::asio::awaitable<T> task) {
    co_return co_await std::move(task);
}

template <class T>
std::future<std::optional<T>> spawn(Runtime& rt, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(rt.io(), wrapped(std::move(task)), boost::asio::use_future);
}

template <class T>
T block(Runtime& rt, boost::asio::awaitable<T> task) {
    return *spawn(rt, std::move(task)).get();
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The application ignores SIGPIPE for the whole process; so do the tests that talk to a driver.
inline const bool SIGPIPE_IGNORED = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

// A driver state on the runtime, with a temporary folder for what the double records.
class DriverStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvel-driver-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        driver.reset();
        rt.stop();
        std::filesystem::remove_all(dir);
    }

    // A state whose only candidate is `path`, found by nothing else on this machine.
    void make_state(const std::string& path) {
        driver = std::make_shared<DriverState>(rt.executor(), path);
        driver->discovery = DiscoveryEnv{.home = dir.string(), .cua_driver_path = std::nullopt, .fixed = {}};
    }

    // Several workers, as in the application, so that the locks meet real concurrency.
    Runtime rt{3};
    std::filesystem::path dir;
    std::shared_ptr<DriverState> driver;
};

}  // namespace orvel::testing_async
