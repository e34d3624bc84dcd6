#pragma once
// A WebSocket to the brain: lookup, TCP, TLS (verified) and the handshake, all within one
// limit; then whole messages in and out. Shared by the computer link and the events
// stream. The plain and TLS stream types live in brain_ws.cpp only: they are costly to
// compile, and both users get them from there.
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/brain_net.hpp"

namespace orvel {

struct BrainWsFailure {
    enum class Kind { Timeout, Refused, Failed } kind;
    std::string text;  // for Failed: what went wrong
};

struct BrainWsOptions {
    std::optional<std::string> authorization;  // the header's whole value
    std::chrono::milliseconds limit{15'000};   // the whole set-up
    std::size_t message_max = 16 * 1024 * 1024;
    // Bounds the closing handshake once connected; none when zero.
    std::chrono::milliseconds close_limit{0};
    // Once connected: protocol pings when idle, and the socket dropped when nothing at
    // all arrives for this long; none when zero.
    std::chrono::milliseconds silence_limit{0};
};

// An open socket. One read and one write (or close) may be pending at a time, on the
// executor it was opened on.
class BrainWs {
public:
    struct Impl;
    explicit BrainWs(std::unique_ptr<Impl> impl);
    BrainWs(BrainWs&&) noexcept;
    BrainWs& operator=(BrainWs&&) noexcept;
    ~BrainWs();

    // One whole message into `message`; `text` tells a text message from a binary one.
    boost::asio::awaitable<boost::system::error_code> read(std::string& message, bool& text);
    boost::asio::awaitable<boost::system::error_code> write_text(std::string_view message);
    // The closing handshake, with that code (none when 0) and no reason text.
    boost::asio::awaitable<void> close(std::uint16_t code = 0);
    // Drops the socket at once: whatever is pending fails.
    void drop();
    bool is_open() const;
    // The peer's close code, once a read ended because the peer closed.
    std::uint16_t close_code() const;
    // Called for each ping, pong or close frame that arrives during a read.
    void on_control_frame(std::function<void()> seen);

private:
    std::unique_ptr<Impl> impl_;
};

// The close code of a client that is going away (the application quits).
inline constexpr std::uint16_t WS_GOING_AWAY = 1001;

// The error a read ends with when the peer closed the socket properly.
bool closed_by_peer(const boost::system::error_code& ec);

boost::asio::awaitable<std::variant<BrainWsFailure, BrainWs>> open_brain_ws(BrainTarget target,
                                                                             BrainWsOptions options);

}  // namespace orvel
