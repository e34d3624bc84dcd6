#include "store/strict_json.hpp"

#include <cstdint>

#include "common/text.hpp"

namespace orvel::strict_json {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    Parser(std::string_view text, std::size_t max_depth) : t_(text), max_depth_(max_depth) {}

    Parsed run() {
        Parsed out;
        Node root;
        if (value(root, 0)) {
            skip_ws();
            if (i_ < t_.size()) fail("trailing characters", i_);
        }
        if (err_) out.error = std::move(err_);
        else out.value = std::move(root);
        return out;
    }

private:
    std::string_view t_;
    std::size_t max_depth_;
    std::size_t i_ = 0;
    std::optional<Error> err_;

    bool at_end() const { return i_ >= t_.size(); }
    char cur() const { return t_[i_]; }
    void skip_ws() {
        while (i_ < t_.size() && is_ws(t_[i_])) ++i_;
    }
    bool fail(const char* message, std::size_t offset) {
        if (!err_) err_ = Error{message, offset};
        return false;
    }
    bool fail_eof(const char* message) { return fail(message, t_.size()); }

    bool value(Node& out, std::size_t depth) {
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing a value");
        out.pos = i_;
        switch (cur()) {
            case '{':
                if (depth + 1 > max_depth_) return fail("recursion limit exceeded", i_);
                return object(out, depth + 1);
            case '[':
                if (depth + 1 > max_depth_) return fail("recursion limit exceeded", i_);
                return array(out, depth + 1);
            case '"':
                out.kind = Node::Kind::String;
                return string(out.text);
            case 't':
                out.kind = Node::Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = Node::Kind::Bool;
                out.boolean = false;
                return literal("false");
            case 'n':
                out.kind = Node::Kind::Null;
                return literal("null");
            default:
                if (cur() == '-' || is_digit(cur())) {
                    out.kind = Node::Kind::Number;
                    return number();
                }
                return fail("expected value", i_);
        }
    }

    bool literal(std::string_view word) {
        for (char c : word) {
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (cur() != c) return fail("expected ident", i_);
            ++i_;
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        auto digits_required = [&]() {
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (!is_digit(cur())) return fail("invalid number", i_);
            while (!at_end() && is_digit(cur())) ++i_;
            return true;
        };
        if (cur() == '-') ++i_;
        if (at_end()) return fail_eof("EOF while parsing a value");
        if (cur() == '0') {
            ++i_;
        } else if (!digits_required()) {
            return false;
        }
        if (!at_end() && cur() == '.') {
            ++i_;
            if (!digits_required()) return false;
        }
        if (!at_end() && (cur() == 'e' || cur() == 'E')) {
            ++i_;
            if (!at_end() && (cur() == '+' || cur() == '-')) ++i_;
            if (!digits_required()) return false;
        }
        return true;
    }

    // Four hex digits at i_; leaves i_ after them.
    bool hex4(std::uint32_t& cp) {
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            int h = hex_value(cur());
            if (h < 0) return fail("invalid escape", i_);
            cp = (cp << 4) | static_cast<std::uint32_t>(h);
            ++i_;
        }
        return true;
    }

    // At the opening quote.
    bool string(std::string& out) {
        ++i_;
        for (;;) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            auto c = static_cast<unsigned char>(cur());
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c == '\\') {
                std::size_t escape_at = i_;
                ++i_;
                if (at_end()) return fail_eof("EOF while parsing a string");
                char e = cur();
                ++i_;
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        std::uint32_t cp;
                        if (!hex4(cp)) return false;
                        if (cp >= 0xDC00 && cp <= 0xDFFF)
                            return fail("lone trailing surrogate in hex escape", escape_at);
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (at_end()) return fail_eof("EOF while parsing a string");
                            if (cur() != '\\' || i_ + 1 >= t_.size() || t_[i_ + 1] != 'u')
                                return fail("lone leading surrogate in hex escape", escape_at);
                            std::size_t low_at = i_;
                            i_ += 2;
                            std::uint32_t low;
                            if (!hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF)
                                return fail("lone leading surrogate in hex escape", low_at);
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, cp);
                        break;
                    }
                    default:
                        return fail("invalid escape", i_ - 1);
                }
                continue;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", i_);
            if (c >= 0x80) {
                std::size_t n = utf8_char_len(t_, i_);
                if (n == 0) return fail("invalid unicode code point", i_);
                out.append(t_.substr(i_, n));
                i_ += n;
                continue;
            }
            out += static_cast<char>(c);
            ++i_;
        }
    }

    // At '['.
    bool array(Node& out, std::size_t depth) {
        out.kind = Node::Kind::Array;
        ++i_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing a list");
        if (cur() == ']') {
            out.end = i_++;
            return true;
        }
        for (;;) {
            Node item;
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
            skip_ws();
            if (at_end()) return fail_eof("EOF while parsing a list");
            if (cur() == ']') {
                out.end = i_++;
                return true;
            }
            if (cur() != ',') return fail("expected `,` or `]`", i_);
            ++i_;
            skip_ws();
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (cur() == ']') return fail("trailing comma", i_);
        }
    }

    // At '{'.
    bool object(Node& out, std::size_t depth) {
        out.kind = Node::Kind::Object;
        ++i_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing an object");
        if (cur() == '}') {
            out.end = i_++;
            return true;
        }
        for (;;) {
            if (cur() != '"') return fail("key must be a string", i_);
            std::size_t key_at = i_;
            std::string key;
            if (!string(key)) return false;
            skip_ws();
            if (at_end()) return fail_eof("EOF while parsing an object");
            if (cur() != ':') return fail("expected `:`", i_);
            ++i_;
            Node item;
            if (!value(item, depth)) return false;
            out.keys.push_back(std::move(key));
            out.key_pos.push_back(key_at);
            out.items.push_back(std::move(item));
            skip_ws();
            if (at_end()) return fail_eof("EOF while parsing an object");
            if (cur() == '}') {
                out.end = i_++;
                return true;
            }
            if (cur() != ',') return fail("expected `,` or `}`", i_);
            ++i_;
            skip_ws();
            if (at_end()) return fail_eof("EOF while parsing an object");
            if (cur() == '}') return fail("trailing comma", i_);
        }
    }
};

}  // namespace

Parsed parse(std::string_view text, std::size_t max_depth) { return Parser(text, max_depth).run(); }

std::string position_text(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < offset; ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    std::size_t column = 0;
    for (std::size_t k = line_start; k < offset; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) ++column;
    if (offset < text.size()) ++column;
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace orvel::strict_json
