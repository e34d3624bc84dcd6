#include "driver/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/https_client.hpp"
#include "common/line_reader.hpp"
#include "common/platform.hpp"
#include "common/random_id.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "common/use_tuple.hpp"
#include "driver/driver_state.hpp"
#include "app/app.hpp"
#include "common/http_reason.hpp"
#include "mcp/session.hpp"
#include "relay/relay_state.hpp"
#include "store/settings.hpp"
#include "store/settings_io.hpp"

namespace orvel {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {


// A new folder of our own: one that already exists, or that others may write to, could
// have its scripts swapped between the check and the run.
Result<fs::path> make_work_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::error_code ec;
    fs::path parent = fs::absolute(tmpdir && *tmpdir ? tmpdir : "/tmp", ec);
    if (!ec) fs::create_directories(parent, ec);
    if (ec) return Err{proc::os_error_text(ec.value())};
    fs::path folder = parent / ("cua-driver-install-" + random_uuid_hex());
    if (::mkdir(folder.c_str(), 0700) != 0) return Err{proc::os_error_text(errno)};
    return folder;
}

// Created here and now, readable by its owner only; bash reads it, so no execute bit.
Status write_new_file(const fs::path& file, std::string_view text) {
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !store_io::write_all(fd.get(), text)) return Err{proc::os_error_text(errno)};
    if (::close(fd.release()) != 0 && errno != EINTR) return Err{proc::os_error_text(errno)};
    return ok_status();
}

proc::Command installer_command(const DriverState& driver, const fs::path& folder, const std::string& script) {
    proc::Command cmd{.program = "/bin/bash",
                      .args = {(folder / script).string(), "--no-connect", "--no-test"},
                      .cwd = folder,
                      .env_set = driver.child_env,
                      .in = proc::Stdio::Inherit,
                      .out = proc::Stdio::Pipe,
                      .err = proc::Stdio::Pipe};
    for (const char* name : {"CUA_DRIVER_NO_CONNECT", "CUA_DRIVER_NO_TEST", "CI"}) cmd.env_set[name] = "1";
    cmd.env_set["CUA_DRIVER_RS_VERSION"] = CUA_DRIVER_RS_VERSION;
    return cmd;
}

// Logs every line of one output stream as it arrives, until the stream ends or fails.
// Nothing that the installer prints can make the reader's buffer grow without bound.
asio::awaitable<void> log_stream(asio::posix::stream_descriptor in, std::shared_ptr<DriverState> driver) {
    LineSplitter lines(INSTALLER_LINE_LIMIT, LongLine::Split);
    auto log = [&driver](std::string_view line) {
        driver_log(*driver, utf8_lossy(line));
        return true;
    };
    (void)co_await read_lines(in, lines, INSTALLER_READ_CHUNK, log);
    lines.finish(log);
}

asio::posix::stream_descriptor take_fd(const asio::any_io_executor& ex, UniqueFd& fd) {
    asio::posix::stream_descriptor d(ex);
    if (fd) d.assign(fd.release());
    return d;
}

// Runs install.sh to its end with both output streams read at once; its exit status.
asio::awaitable<Result<proc::ExitStatus>> run_installer(std::shared_ptr<DriverState> driver, fs::path folder,
                                                        std::string script) {
    auto child = proc::spawn(installer_command(*driver, folder, script));
    if (!child) co_return Err{child.error()};
    auto ex = co_await asio::this_coro::executor;
    using namespace asio::experimental::awaitable_operators;
    co_await (log_stream(take_fd(ex, child->stdout_fd()), driver) &&
              log_stream(take_fd(ex, child->stderr_fd()), driver));
    co_return co_await child->async_wait();
}

// Downloads, checks and writes the scripts, runs the first one and looks for the driver.
// The first failure ends it with its text.
asio::awaitable<Status> run_installation(std::shared_ptr<DriverState> driver) {
    install_log(*driver, "Downloading the Cua Driver installer from GitHub (trycua/cua)…");
    Result<fs::path> folder = make_work_folder();
    if (!folder) co_return Err{folder.error()};

    const InstallerSource source = driver->installer();
    HttpsClient client;
    for (const InstallerScript& script : source.scripts) {
        Result<HttpsAnswer> answer = co_await client.get(source.base + "/" + script.name);
        if (!answer) co_return Err{answer.error()};
        if (answer->status < 200 || answer->status > 299)
            co_return Err{"couldn't download " + script.name + " (" + http_status_text(answer->status) + ")"};
        // What is checked is exactly what bash will read.
        std::string text = utf8_lossy(answer->body);
        if (sha256_hex(text) != script.sha256) co_return Err{"couldn't verify " + script.name + " (checksum mismatch)"};
        if (Status written = write_new_file(*folder / script.name, text); !written) co_return written;
    }

    install_log(*driver, "Running the installer…");
    Result<proc::ExitStatus> ended = co_await run_installer(driver, *folder, source.scripts.front().name);
    if (!ended) co_return Err{ended.error()};
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    if (!ended->success()) co_return Err{"the installer exited with " + ended->text()};

    DriverStatus status = co_await check_driver(driver);
    if (!status.installed) co_return Err{"the installer finished but cua-driver wasn't found"};
    driver_log(*driver, "Cua Driver " + status.version.value_or("") + " installed." + PLATFORM.after_install);
    install_log(*driver,
                "Cua collects content-free usage telemetry by default; turn it off with `cua-driver telemetry disable`.");
    co_return ok_status();
}

}  // namespace

asio::awaitable<Status> install_driver(App& app) {
    AppState& state = app.state();
    std::shared_ptr<DriverState> driver = state.driver;
    const bool sharing = settings_snapshot(*state.store).sharing;

    bool start = false;
    {
        // Test and set in one hold: of two calls at once, exactly one installs.
        std::lock_guard lock(driver->inner_mutex);
        if (!driver->inner.status.installing) {
            driver->inner.status.installing = true;
            driver->inner.status.error.reset();
            start = true;
        }
    }
    if (start) {
        driver_changed(*driver);
        Status done = co_await run_installation(driver);
        if (!done) {
            const std::string failed = "Install failed: " + done.error();
            driver_log(*driver, failed);
            {
                std::lock_guard lock(driver->inner_mutex);
                driver->inner.status.error = failed;
            }
            driver_changed(*driver);
        }
        {
            std::lock_guard lock(driver->inner_mutex);
            driver->inner.status.installing = false;
        }
        driver_changed(*driver);
        if (!done) co_return done;
    }
    if (sharing) (void)co_await start_session(driver);
    send_status(*state.relay);
    co_return ok_status();
}

}  // namespace orvel
