#include "voice/voice_output.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "common/text.hpp"
#include "common/use_tuple.hpp"
#include "voice/voice_state.hpp"

namespace orvel {
namespace {

// Stands in the log wherever the client printed the access code.
constexpr std::string_view ACCESS_CODE_MASK = "[access code]";

struct StatePrefix {
    std::string_view prefix;
    const char* state;
};

// Checked in this order; the first match wins.
constexpr StatePrefix STATE_PREFIXES[] = {
    {"awake (", "awake"},
    {"sleeping (", "listening"},
    {"connected to brain", "listening"},
    {"brain connection lost", "starting"},
};

}  // namespace

std::string_view voice_message(std::string_view line) {
    // "HH:MM:SS message": the first space at byte 8 and a colon at byte 2.
    if (line.find(' ') == 8 && line[2] == ':') return line.substr(9);
    return line;
}

std::optional<std::string> voice_state_for(std::string_view line) {
    std::string_view message = voice_message(line);
    for (const auto& [prefix, state] : STATE_PREFIXES)
        if (starts_with(message, prefix)) return std::string(state);
    return std::nullopt;
}

void append_voice_log(std::vector<std::string>& log, std::string_view line) {
    log.push_back(cut_chars(line, VOICE_LOG_CHARS));
    if (log.size() > VOICE_LOG_LINES) log.erase(log.begin(), log.end() - VOICE_LOG_LINES);
}

void take_voice_line(VoiceState& voice, std::string_view raw, std::string_view token, std::uint64_t run) {
    std::string line = utf8_lossy(raw);
    if (is_blank(line)) return;
    std::optional<std::string> state = voice_state_for(line);
    if (!token.empty()) line = replace_all(std::move(line), token, ACCESS_CODE_MASK);
    {
        std::lock_guard lock(voice.status_mutex);
        // What a stopped or replaced client had still in its pipe is logged but moves nothing.
        bool current = voice.status.running && voice.child_run == run;
        if (state && current) voice.status.state = std::move(*state);
        append_voice_log(voice.status.log, line);
    }
    voice_changed(voice);
}

std::vector<std::string> VoiceLineSplitter::feed(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view part = bytes.substr(0, end);
        if (line_.size() < VOICE_LINE_BYTES) line_.append(part.substr(0, VOICE_LINE_BYTES - line_.size()));
        if (end == std::string_view::npos) break;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        lines.push_back(std::move(line_));
        line_.clear();
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> VoiceLineSplitter::finish() {
    if (line_.empty()) return std::nullopt;
    return std::exchange(line_, std::string());
}

boost::asio::awaitable<void> voice_output_reader(boost::asio::posix::stream_descriptor stream,
                                                 std::weak_ptr<VoiceState> voice, std::string token,
                                                 std::uint64_t run) {
    namespace asio = boost::asio;
    auto take = [&](const std::string& line) {
        if (auto state = voice.lock()) take_voice_line(*state, line, token, run);
    };
    VoiceLineSplitter splitter;
    char chunk[8192];
    for (;;) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
        for (const auto& line : splitter.feed(std::string_view(chunk, n))) take(line);
        if (ec) break;
    }
    if (auto last = splitter.finish()) take(*last);
}

}  // namespace orvel
