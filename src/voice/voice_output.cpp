#include "voice/voice_output.hpp"

#include "common/line_reader.hpp"
#include "common/text.hpp"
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

boost::asio::awaitable<void> voice_output_reader(boost::asio::posix::stream_descriptor stream,
                                                 std::weak_ptr<VoiceState> voice, std::string token,
                                                 std::uint64_t run) {
    auto take = [&](std::string_view line) {
        if (auto state = voice.lock()) take_voice_line(*state, line, token, run);
        return true;
    };
    LineSplitter lines(VOICE_LINE_BYTES);
    (void)co_await read_lines(stream, lines, VOICE_READ_CHUNK, take);
    lines.finish(take);
}

}  // namespace orvel
