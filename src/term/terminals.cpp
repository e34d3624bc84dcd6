#include "term/terminals.hpp"

#include <atomic>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdint>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "common/base64.hpp"
#include "term/attach.hpp"

namespace orvel {

namespace {

std::atomic<std::size_t> readers_running{0};

std::string new_terminal_id() {
    boost::uuids::random_generator gen;  // version 4
    return boost::uuids::to_string(gen());
}

// Stops input and output and ends the children, all hung up at once, so that many terminals
// take no longer than one; the master sides close as the sessions go.
void end_sessions(std::vector<std::unique_ptr<TermSession>> sessions) {
    std::vector<proc::Child*> children;
    for (auto& session : sessions) {
        session->input->close();
        session->output->close();
        children.push_back(&session->child);
    }
    hang_up_all(children);
}

// Takes the entry out and ends its child, all under the lock; false when it was gone.
bool remove_terminal(const std::string& id) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return false;
    std::vector<std::unique_ptr<TermSession>> closing;
    closing.push_back(std::move(it->second));
    terminals.sessions.erase(it);
    end_sessions(std::move(closing));
    return true;
}

void term_reader(TermEmit emit, std::string id, UniqueFd reader, std::shared_ptr<TermOutput> output) {
    std::vector<std::uint8_t> buffer(TERM_READ_SIZE);
    bool wanted = true;
    for (;;) {
        // Once the terminal is closed no page takes its output: what is left is read and
        // dropped until the end, which comes with the child.
        if (wanted) wanted = output->wait_for_room(TERM_READ_SIZE);
        std::size_t n = read_coalesced(reader.get(), reinterpret_cast<char*>(buffer.data()));
        if (n == 0) break;
        if (!wanted) continue;
        output->sent(n);
        emit("term:data", json{{"data", base64_encode(std::span(buffer.data(), n))}, {"id", id}});
    }
    (void)remove_terminal(id);
    emit("term:exit", json{{"id", id}});
    readers_running.fetch_sub(1);
}

// Takes out the entries chosen and ends them, under the lock.
template <typename Chosen>
void close_terminals_where(Chosen chosen) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    std::vector<std::unique_ptr<TermSession>> closing;
    for (auto it = terminals.sessions.begin(); it != terminals.sessions.end();) {
        if (!chosen(*it->second)) {
            ++it;
            continue;
        }
        closing.push_back(std::move(it->second));
        it = terminals.sessions.erase(it);
    }
    end_sessions(std::move(closing));
}

}  // namespace

Terminals& TERMINALS() {
    // Never destroyed: reader threads may still take its lock while the process exits.
    static Terminals* terminals = new Terminals;
    return *terminals;
}

TermOwner term_owner(const std::string& window) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.page_loads.find(window);
    return TermOwner{window, it == terminals.page_loads.end() ? 0 : it->second};
}

Result<std::string> term_open(const std::string& agent, std::uint16_t cols, std::uint16_t rows,
                              const TermOwner& owner, TermEmit emit) {
    auto attached = open_attach_pty(agent, cols, rows);
    if (!attached) return Err{attached.error()};
    // On a failure below the terminal closes, which hangs up the child.
    auto reader = attached->pty.clone_reader();
    if (!reader) return Err{reader.error()};
    auto writer = attached->pty.take_writer();
    if (!writer) return Err{writer.error()};
    auto input = TermInput::start(std::move(*writer));
    if (!input) return Err{input.error()};

    auto output = std::make_shared<TermOutput>();
    std::string id = new_terminal_id();
    auto session = std::make_unique<TermSession>(
        TermSession{std::move(attached->pty), std::move(*input), std::move(attached->child), output, owner.window});
    {
        Terminals& terminals = TERMINALS();
        std::lock_guard lock(terminals.mutex);
        // The page that asked is gone: the one in its place would never take the output.
        if (terminals.page_loads[owner.window] == owner.load) terminals.sessions[id] = std::move(session);
    }
    if (session) {
        std::vector<std::unique_ptr<TermSession>> closing;
        closing.push_back(std::move(session));
        end_sessions(std::move(closing));
        return Err{TERMINAL_CLOSED};
    }
    readers_running.fetch_add(1);
    try {
        std::thread(term_reader, std::move(emit), id, std::move(*reader), std::move(output)).detach();
    } catch (const std::system_error& e) {
        readers_running.fetch_sub(1);
        (void)remove_terminal(id);
        return Err{std::string("couldn't start the terminal's reader: ") + e.what()};
    }
    return id;
}

Status term_write(const std::string& id, std::string_view data) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return Err{TERMINAL_CLOSED};
    return it->second->input->write(data);
}

Status term_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return Err{TERMINAL_CLOSED};
    return it->second->master.resize(cols, rows);
}

Status term_ack(const std::string& id, std::size_t bytes) {
    Terminals& terminals = TERMINALS();
    std::lock_guard lock(terminals.mutex);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return Err{TERMINAL_CLOSED};
    it->second->output->taken(bytes);
    return ok_status();
}

void term_close(const std::string& id) { (void)remove_terminal(id); }

void close_all_terminals() {
    close_terminals_where([](const TermSession&) { return true; });
}

void close_page_terminals(const std::string& page) {
    {
        std::lock_guard lock(TERMINALS().mutex);
        TERMINALS().page_loads[page] += 1;
    }
    close_terminals_where([&page](const TermSession& session) { return session.page == page; });
}

std::size_t term_readers_running() { return readers_running.load(); }

}  // namespace orvel
