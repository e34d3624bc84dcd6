#pragma once
// The agent terminals of the pages, by id. Each has a reader thread that streams its
// output as "term:data", as fast as the page acknowledges it, and ends with one "term:exit".
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/process.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "term/pty.hpp"
#include "term/term_input.hpp"
#include "term/term_output.hpp"

namespace orvel {

inline constexpr const char* TERMINAL_CLOSED = "That terminal is closed";

struct TermSession {
    Pty master;        // for resizing
    std::shared_ptr<TermInput> input;  // page input goes here
    proc::Child child; // `claude attach`
    std::shared_ptr<TermOutput> output;  // shared with the reader
    std::string page;  // label of the window whose page opened it
};

struct Terminals {
    std::mutex mutex;  // also held across queueing a write, a resize and every kill
    std::map<std::string, std::unique_ptr<TermSession>> sessions;
    std::map<std::string, std::uint64_t> page_loads;  // by window label: pages that took its view
};

// The page that asks for a terminal: its window and how many pages that window had shown.
struct TermOwner {
    std::string window;
    std::uint64_t load = 0;
};

// The page of window `window` as it stands.
TermOwner term_owner(const std::string& window);

Terminals& TERMINALS();

// How the reader threads reach the pages.
using TermEmit = std::function<void(const std::string& event, const json& payload)>;

// Attaches a new terminal to an agent for `owner`; its id. Once another page has taken the
// owner's window, the terminal is closed at once (TERMINAL_CLOSED).
Result<std::string> term_open(const std::string& agent, std::uint16_t cols, std::uint16_t rows,
                              const TermOwner& owner, TermEmit emit);
// Queues the bytes without waiting for the agent to read them.
Status term_write(const std::string& id, std::string_view data);
Status term_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
// The page has taken `bytes` of the terminal's output.
Status term_ack(const std::string& id, std::size_t bytes);
// An unknown id is no error.
void term_close(const std::string& id);

// Empties the map and ends every terminal's child (at exit).
void close_all_terminals();
// Ends the terminals that the page of window `page` opened: a page that took its place knows
// none of them, and would never take their output.
void close_page_terminals(const std::string& page);

// Reader threads that have not ended yet.
std::size_t term_readers_running();

}  // namespace orvel
