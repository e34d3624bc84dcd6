#include "mcp/session.hpp"

#include <fcntl.h>
#include <signal.h>

#include <memory>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/text.hpp"
#include "common/use_tuple.hpp"
#include "common/version.hpp"
#include "driver/driver_state.hpp"

namespace orvel {

namespace asio = boost::asio;
using asio::as_tuple;

namespace {


asio::posix::stream_descriptor take_fd(asio::any_io_executor ex, UniqueFd& fd) {
    asio::posix::stream_descriptor d(ex);
    if (fd) d.assign(fd.release());
    return d;
}

using Clock = std::chrono::steady_clock;

struct Written {
    boost::system::error_code ec;
    bool late = false;  // the deadline passed first: the session was ended
};

// Writes all of `line` under the stdin lock, by `deadline`. The write ignores the
// caller's cancellation: half a line would corrupt every later message. A driver that
// stops reading would hold the write, and with it the lock, for good: when the deadline
// passes first, the driver is killed, which ends the write.
asio::awaitable<Written> write_line(std::shared_ptr<McpSession> session, std::string line, Clock::time_point deadline) {
    auto guard = co_await session->stdin_lock.lock_until(deadline);
    if (!guard) {
        kill_session(*session);
        co_return Written{{}, true};
    }
    auto ex = co_await asio::this_coro::executor;
    auto fired = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer watchdog(ex, deadline);
    watchdog.async_wait([weak = std::weak_ptr<McpSession>(session), fired](boost::system::error_code ec) {
        if (ec) return;
        fired->store(true);
        if (auto s = weak.lock()) kill_session(*s);
    });
    auto [ec, n] = co_await asio::async_write(session->stdin_pipe, asio::buffer(line),
                                              asio::bind_cancellation_slot(asio::cancellation_slot(), use_tuple));
    (void)n;
    watchdog.cancel();
    co_return Written{ec, fired->load()};
}

std::string no_answer_text(const std::string& method, std::chrono::milliseconds limit) {
    return "Cua Driver didn't answer " + method + " in " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s";
}

void fail_all(McpPending& pending, const std::string& text) {
    std::map<std::uint64_t, std::shared_ptr<McpReplySlot>> slots;
    {
        std::lock_guard lock(pending.mutex);
        slots.swap(pending.slots);
    }
    for (auto& [id, slot] : slots) slot->try_send(boost::system::error_code{}, McpReply{text, nullptr});
}

// A caller's cancellation ends its wait the way Asio ends any cancelled await, with
// operation_aborted thrown: it is never a driver error text, so nobody reports or
// logs it as the driver's failure.
[[noreturn]] void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

void throw_if_cancelled(const asio::cancellation_state& state) {
    if (state.cancelled() != asio::cancellation_type::none) throw_cancelled();
}

// Removes a request's entry whichever way the request ends (reply, time-out,
// write error or cancellation of the caller).
struct PendingEntry {
    std::shared_ptr<McpPending> pending;
    std::uint64_t id;
    ~PendingEntry() {
        std::lock_guard lock(pending->mutex);
        pending->slots.erase(id);
    }
};

}  // namespace

McpSession::McpSession(asio::any_io_executor ex, proc::Child c)
    : stdin_lock(ex), stdin_pipe(ex), child_lock(ex), child(std::move(c)) {
    stdin_pipe = take_fd(ex, child.stdin_fd());
}

McpSession::~McpSession() {
    if (!child.try_wait()) (void)child.kill(SIGKILL);
}

void kill_session(McpSession& session) {
    session.pending->alive.store(false, std::memory_order_release);
    (void)session.child.kill(SIGKILL);
}

std::vector<std::string> tool_names(const json& items) {
    std::vector<std::string> names;
    if (!items.is_array()) return names;
    for (const auto& item : items) {
        if (!item.is_object()) continue;
        auto it = item.find("name");
        if (it != item.end() && it->is_string()) names.push_back(it->get<std::string>());
    }
    return names;
}

std::optional<std::pair<std::uint64_t, McpReply>> parse_reply(std::string_view line) {
    json value = parse_json(line);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto id = value.find("id");
    // Non-negative integers parse as unsigned; negative, fractional and text ids do not.
    if (id == value.end() || !id->is_number_unsigned()) return std::nullopt;
    McpReply reply;
    if (auto error = value.find("error"); error != value.end()) {
        std::string text = "error";
        if (error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) text = message->get<std::string>();
        }
        reply.error = std::move(text);
    } else if (auto result = value.find("result"); result != value.end()) {
        reply.result = std::move(*result);
    }
    return std::pair{id->get<std::uint64_t>(), std::move(reply)};
}

asio::awaitable<Result<json>> mcp_request(std::shared_ptr<McpSession> session, std::string method, json params,
                                          std::chrono::milliseconds limit) {
    if (!session->alive()) co_return Err{"Cua Driver isn't running"};
    auto ex = co_await asio::this_coro::executor;
    const auto deadline = Clock::now() + limit;
    const std::uint64_t id = session->next_id.fetch_add(1);
    auto slot = std::make_shared<McpReplySlot>(ex, 1);
    {
        std::lock_guard lock(session->pending->mutex);
        session->pending->slots.emplace(id, slot);
    }
    PendingEntry entry{session->pending, id};

    json request{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    std::string line = to_text(request) + "\n";
    auto written = co_await write_line(session, line, deadline);
    if (written.late) co_return Err{no_answer_text(method, limit)};
    if (written.ec) co_return Err{"Cua Driver isn't reachable: " + proc::os_error_text(written.ec.value())};

    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(ex, deadline);
    auto outcome = co_await (slot->async_receive(use_tuple) || timer.async_wait(use_tuple));
    throw_if_cancelled(co_await asio::this_coro::cancellation_state);
    if (outcome.index() == 0) {
        auto& [ec, reply] = std::get<0>(outcome);
        if (ec) co_return Err{"Cua Driver stopped"};
        if (reply.error) co_return Err{std::move(*reply.error)};
        co_return std::move(reply.result);
    }
    // The driver may be stuck on this request: the next call starts a fresh one.
    kill_session(*session);
    co_return Err{no_answer_text(method, limit)};
}

asio::awaitable<Result<json>> tools_call(std::shared_ptr<McpSession> session, std::string name,
                                         json arguments, std::chrono::milliseconds limit) {
    json params{{"arguments", std::move(arguments)}, {"name", std::move(name)}};
    co_return co_await mcp_request(std::move(session), "tools/call", std::move(params), limit);
}

asio::awaitable<Status> mcp_notify(std::shared_ptr<McpSession> session, std::string method, json params,
                                   std::chrono::milliseconds limit) {
    json note{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    auto written = co_await write_line(session, to_text(note) + "\n", Clock::now() + limit);
    if (written.late) co_return Err{"Cua Driver didn't take " + method + " in time"};
    if (written.ec) co_return Err{proc::os_error_text(written.ec.value())};
    co_return ok_status();
}

LineSplitter mcp_stdout_lines() { return LineSplitter(WHOLE_LINES, LongLine::Cut, MCP_KEPT_LINE_BYTES); }

// A character takes at most four bytes.
LineSplitter mcp_stderr_lines() { return LineSplitter(4 * DRIVER_STDERR_CHARS); }

namespace {

// Delivers a reply line to the request waiting for it; other lines are dropped.
void deliver_reply(McpPending& pending, std::string_view line) {
    auto reply = parse_reply(line);
    if (!reply) return;
    std::shared_ptr<McpReplySlot> slot;
    {
        std::lock_guard lock(pending.mutex);
        auto it = pending.slots.find(reply->first);
        if (it == pending.slots.end()) return;  // late, duplicate or never asked
        slot = std::move(it->second);
        pending.slots.erase(it);
    }
    slot->try_send(boost::system::error_code{}, std::move(reply->second));
}

void log_stderr_line(const std::weak_ptr<DriverState>& driver, std::string_view line) {
    std::string text = utf8_lossy(line);
    if (is_blank(text)) return;
    if (auto state = driver.lock()) driver_log(*state, "driver: " + cut_chars(text, DRIVER_STDERR_CHARS));
}

}  // namespace

asio::awaitable<void> mcp_stdout_reader(asio::posix::stream_descriptor out, std::shared_ptr<McpPending> pending) {
    // Best effort: the system may cap the size, and a smaller pipe only costs time.
    (void)::fcntl(out.native_handle(), F_SETPIPE_SZ, MCP_PIPE_BYTES);
    LineSplitter lines = mcp_stdout_lines();
    // A line that is not UTF-8 ends the reading as a read error would; an unterminated last
    // line is no reply.
    (void)co_await read_lines(out, lines, MCP_READ_CHUNK, [&pending](std::string_view line) {
        if (!is_valid_utf8(line)) return false;
        deliver_reply(*pending, line);
        return true;
    });
    pending->alive.store(false, std::memory_order_release);
    fail_all(*pending, "Cua Driver stopped");
}

asio::awaitable<void> mcp_stderr_reader(asio::posix::stream_descriptor err, std::weak_ptr<DriverState> driver) {
    // Reads to the very end whatever comes: a driver blocked on a full pipe would hang.
    LineSplitter lines = mcp_stderr_lines();
    auto log = [&driver](std::string_view line) {
        log_stderr_line(driver, line);
        return true;
    };
    (void)co_await read_lines(err, lines, MCP_STDERR_CHUNK, log);
    lines.finish(log);
}

namespace {

// Outside the coroutine: g++ 12 cannot keep a braced list's array in a coroutine frame.
proc::Command mcp_command(const DriverState& driver, const std::string& found) {
    proc::Command cmd = driver_command(driver, found, {"mcp"});
    cmd.in = proc::Stdio::Pipe;
    cmd.out = proc::Stdio::Pipe;
    cmd.err = proc::Stdio::Pipe;
    return cmd;
}

json initialize_params() {
    return json{{"capabilities", json::object()},
                {"clientInfo", {{"name", "orvel-agent"}, {"version", APP_VERSION}}},
                {"protocolVersion", "2025-06-18"}};
}

std::string text_at(const json& reply, const char* key, std::string fallback) {
    if (!reply.is_object()) return fallback;
    auto info = reply.find("serverInfo");
    if (info == reply.end() || !info->is_object()) return fallback;
    auto value = info->find(key);
    if (value == info->end() || !value->is_string()) return fallback;
    return value->get<std::string>();
}

// Everything of a start that can fail, with the slot lock held by the caller.
asio::awaitable<Result<std::shared_ptr<McpSession>>> launch(std::shared_ptr<DriverState> driver,
                                                             std::string found) {
    auto ex = co_await asio::this_coro::executor;
    auto child = proc::spawn(mcp_command(*driver, found));
    if (!child) co_return Err{"couldn't start " + found + ": " + child.error()};
    if (!child->stdin_fd()) co_return Err{"no stdin"};
    if (!child->stdout_fd()) co_return Err{"no stdout"};
    if (!child->stderr_fd()) co_return Err{"no stderr"};
    auto out = take_fd(ex, child->stdout_fd());
    auto err = take_fd(ex, child->stderr_fd());
    auto session = std::make_shared<McpSession>(ex, std::move(*child));
    {
        // Seen by an exit that begins from here on; one that began before is seen below.
        std::lock_guard lock(driver->launched_mutex);
        driver->launched = session;
    }
    if (driver->exiting.load(std::memory_order_acquire)) co_return Err{"the application is quitting"};

    asio::co_spawn(ex, mcp_stdout_reader(std::move(out), session->pending), asio::detached);
    asio::co_spawn(ex, mcp_stderr_reader(std::move(err), std::weak_ptr<DriverState>(driver)), asio::detached);

    auto init = co_await mcp_request(session, "initialize", initialize_params(), driver->start_limit);
    if (!init) co_return Err{init.error()};
    session->server_name = text_at(*init, "name", "cua-driver");
    session->server_version = text_at(*init, "version", "");

    if (auto sent = co_await mcp_notify(session, "notifications/initialized", json::object(), driver->start_limit);
        !sent)
        co_return Err{sent.error()};

    auto list = co_await mcp_request(session, "tools/list", json::object(), driver->start_limit);
    if (!list) co_return Err{list.error()};
    if (list->is_object()) {
        if (auto tools = list->find("tools"); tools != list->end() && tools->is_array())
            session->tools = tool_names(*tools);
    }
    session->started.store(true, std::memory_order_release);
    // An exit that began meanwhile may have found it still starting: it is not kept.
    if (driver->exiting.load(std::memory_order_acquire)) co_return Err{"the application is quitting"};
    co_return session;
}

// The start itself, run as a task of its own by start_session.
asio::awaitable<Status> run_start(std::shared_ptr<DriverState> driver) {
    {
        auto guard = co_await driver->session_lock.lock();
        // Checked under the lock: shutdown sets it before taking the lock, so a
        // start waiting behind shutdown never leaves a driver running after exit.
        if (driver->exiting.load(std::memory_order_acquire)) co_return Err{"the application is quitting"};
        if (driver->session && driver->session->alive()) co_return ok_status();
        auto found = find_driver(*driver);
        if (!found) co_return Err{"Cua Driver isn't installed"};

        auto started = co_await launch(driver, *found);
        if (!started) {
            // The half-built session is gone already: its destructor killed the process.
            driver_log(*driver, "Couldn't start Cua Driver: " + started.error());
            {
                std::lock_guard lock(driver->inner_mutex);
                driver->inner.status.running = false;
                driver->inner.status.error = started.error();
            }
            driver_changed(*driver);
            co_return Err{started.error()};
        }
        auto& session = *started;
        driver_log(*driver, "Cua Driver running (" + session->server_name + " " + session->server_version + ", " +
                                std::to_string(session->tools.size()) + " tools)");
        driver->session = std::move(session);
    }
    {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.status.running = true;
        driver->inner.status.error.reset();
    }
    driver_changed(*driver);
    co_await probe_permissions(driver);
    co_return ok_status();
}

// In an optional: what a channel hands a cancelled receiver must be default-constructible.
using StartDone = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<Status>)>;

}  // namespace

asio::awaitable<Status> start_session(std::shared_ptr<DriverState> driver) {
    // Asio's cancellation reaches every await of the cancelled task: run inside the
    // caller, the start would fail at its next wait and kill the fresh driver. As a
    // task of its own it ends for the next caller however its caller fares.
    auto ex = co_await asio::this_coro::executor;
    auto done = std::make_shared<StartDone>(ex, 1);
    asio::co_spawn(
        ex,
        [](std::shared_ptr<DriverState> driver, std::shared_ptr<StartDone> done) -> asio::awaitable<void> {
            Status status = co_await run_start(std::move(driver));
            done->try_send(boost::system::error_code{}, std::move(status));
        }(std::move(driver), done),
        asio::detached);
    auto [ec, status] = co_await done->async_receive(use_tuple);
    // Only the caller's cancellation ends the wait without the start's outcome.
    if (ec || !status) throw_cancelled();
    co_return std::move(*status);
}

asio::awaitable<void> end_session(std::shared_ptr<McpSession> session) {
    co_await end_session(std::move(session), MCP_END_GRACE);
}

asio::awaitable<void> end_session(std::shared_ptr<McpSession> session, std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    // A line being written finishes first, within the grace; the driver's stdin stays open.
    // A driver that stopped reading holds the write: it is killed instead.
    if (!co_await session->stdin_lock.lock_until(deadline)) kill_session(*session);
    auto guard = co_await session->child_lock.lock();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!session->child.try_wait() && Clock::now() < deadline) {
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(use_tuple);
    }
    if (!session->child.try_wait()) {
        (void)session->child.kill(SIGKILL);
        (void)co_await session->child.async_wait();
    }
}

void abandon_start(DriverState& driver) {
    std::shared_ptr<McpSession> launched;
    {
        std::lock_guard lock(driver.launched_mutex);
        launched = driver.launched.lock();
    }
    if (launched && !launched->started.load(std::memory_order_acquire)) kill_session(*launched);
}

void kill_driver_now(DriverState& driver) {
    std::lock_guard lock(driver.launched_mutex);
    if (auto launched = driver.launched.lock()) kill_session(*launched);
}

}  // namespace orvel
