// The default computer name from injectable sources (Linux: /etc/machine-info, HOSTNAME, hostname).
#include "common/text.hpp"
#include "store/settings.hpp"
#include "store/settings_io.hpp"

namespace orvel {
namespace {

bool is_newline(char c) { return c == '\n' || c == '\r'; }
bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || is_newline(c); }

std::string strip_trailing_blanks(std::string s) {
    while (!s.empty() && is_blank_char(s.back())) s.pop_back();
    return s;
}

}  // namespace

// The syntax of systemd's environment files (parse_env_file), which /etc/machine-info uses.
std::optional<std::string> env_file_value(std::string_view text, std::string_view wanted) {
    enum class St { PreKey, Key, PreValue, Value, ValueEscape, SingleQuote, DoubleQuote, DoubleQuoteEscape, Comment, CommentEscape };
    St st = St::PreKey;
    std::optional<std::string> result;
    std::string key;
    std::string value;
    std::size_t kept = 0;  // value bytes that trailing-blank stripping may not remove (quoted or escaped)

    auto finish = [&] {
        std::string k = strip_trailing_blanks(key);
        if (k == wanted) {
            while (value.size() > kept && is_blank_char(value.back())) value.pop_back();
            result = value;
        }
        key.clear();
        value.clear();
        kept = 0;
    };

    for (char c : text) {
        switch (st) {
            case St::PreKey:
                if (c == '#' || c == ';') st = St::Comment;
                else if (!is_blank_char(c)) {
                    st = St::Key;
                    key.assign(1, c);
                }
                break;
            case St::Key:
                if (is_newline(c)) {  // a line without '=' assigns nothing
                    st = St::PreKey;
                    key.clear();
                } else if (c == '=') {
                    st = St::PreValue;
                } else {
                    key += c;
                }
                break;
            case St::PreValue:
                if (is_newline(c)) {
                    finish();
                    st = St::PreKey;
                } else if (c == '\'') {
                    st = St::SingleQuote;
                } else if (c == '"') {
                    st = St::DoubleQuote;
                } else if (c == '\\') {
                    st = St::ValueEscape;
                } else if (!is_blank_char(c)) {
                    st = St::Value;
                    value += c;
                }
                break;
            case St::Value:
                if (is_newline(c)) {
                    finish();
                    st = St::PreKey;
                } else if (c == '\\') {
                    st = St::ValueEscape;
                } else {
                    value += c;
                    if (!is_blank_char(c)) kept = value.size();
                }
                break;
            case St::ValueEscape:
                st = St::Value;
                if (c != '\n') {  // backslash-newline continues the value
                    value += c;
                    kept = value.size();
                }
                break;
            case St::SingleQuote:
                if (c == '\'') {
                    st = St::PreValue;
                } else {
                    value += c;
                    kept = value.size();
                }
                break;
            case St::DoubleQuote:
                if (c == '"') st = St::PreValue;
                else if (c == '\\') st = St::DoubleQuoteEscape;
                else {
                    value += c;
                    kept = value.size();
                }
                break;
            case St::DoubleQuoteEscape:
                st = St::DoubleQuote;
                if (c == '"' || c == '\\' || c == '`' || c == '$') {
                    value += c;
                } else if (c != '\n') {
                    value += '\\';
                    value += c;
                }
                kept = value.size();
                break;
            case St::Comment:
                if (c == '\\') st = St::CommentEscape;
                else if (is_newline(c)) st = St::PreKey;
                break;
            case St::CommentEscape:
                st = St::Comment;
                break;
        }
    }
    switch (st) {
        case St::PreValue:
        case St::Value:
        case St::ValueEscape:
        case St::SingleQuote:
        case St::DoubleQuote:
        case St::DoubleQuoteEscape:
            finish();
            break;
        default:
            break;
    }
    return result;
}

std::string computer_name_from(const ComputerNameSources& sources) {
    // Step 1: the pretty host name the desktop shows (in place of macOS's ComputerName).
    if (std::optional<std::string> text = store_io::read_regular_file(sources.machine_info)) {
        if (std::optional<std::string> pretty = env_file_value(*text, "PRETTY_HOSTNAME")) {
            std::string name = trim(utf8_lossy(*pretty));
            if (!name.empty()) return name;
        }
    }
    // Step 2: HOSTNAME unchanged, else the output of `hostname`.
    std::string name;
    if (sources.hostname_env) {
        name = *sources.hostname_env;
    } else {
        std::optional<std::string> out = sources.run_hostname ? sources.run_hostname() : std::nullopt;
        if (!out) return "Computer";
        name = trim(utf8_lossy(*out));
    }
    // Step 3.
    while (ends_with(name, ".local")) name.resize(name.size() - 6);
    return name.empty() ? "Computer" : name;
}

}  // namespace orvel
