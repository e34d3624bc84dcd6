#pragma once
// The voice client's output: its lines move the state and fill the log.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class VoiceState;

inline constexpr std::size_t VOICE_LOG_LINES = 150;
inline constexpr std::size_t VOICE_LOG_CHARS = 300;
// Bytes of one line kept for the rules (the rest is dropped up to its end); the log shows
// far fewer, and a client that never ends its line cannot make the reader grow without bound.
inline constexpr std::size_t VOICE_LINE_BYTES = 8192;
inline constexpr std::size_t VOICE_READ_CHUNK = 8192;

// What follows a leading "HH:MM:SS " time, or the whole line.
std::string_view voice_message(std::string_view line);
// The state an output line moves the client to: "awake", "listening", "starting", or none.
std::optional<std::string> voice_state_for(std::string_view line);
// Appends one line, cut to VOICE_LOG_CHARS characters, keeping the last VOICE_LOG_LINES.
void append_voice_log(std::vector<std::string>& log, std::string_view line);
// Takes one output line (its line end removed) of the child that apply_voice's `run` started:
// skipped when blank, else logged whole, the access code masked, and while that child is the
// running one it sets the state it names. Reports the change.
void take_voice_line(VoiceState& voice, std::string_view raw, std::string_view token, std::uint64_t run);

// Reads one of the client's streams to its end. Invalid UTF-8 is decoded lossily and the
// reading goes on: a stopped reader would leave the client blocked on a full pipe.
boost::asio::awaitable<void> voice_output_reader(boost::asio::posix::stream_descriptor stream,
                                                 std::weak_ptr<VoiceState> voice, std::string token,
                                                 std::uint64_t run);

}  // namespace orvel
