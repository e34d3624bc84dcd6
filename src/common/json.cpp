#include "common/json.hpp"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvel {

bool json_depth_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

namespace {

// Strings shorter than this go through the parser as they are.
constexpr std::size_t kLiftMin = 1024;

// A byte a JSON string holds as it stands and that needs no UTF-8 check: printable
// ASCII but the quote and the backslash.
bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte at or after `i` that is not plain.
std::size_t plain_run_end(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed: bytes from 0x80 up are negative, so one compare catches them and the controls.
        __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (int mask = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && plain_byte(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

// A string token whose content [begin, end) is all plain bytes, and its place among
// the text's string tokens (keys included).
struct Lifted {
    std::size_t ordinal, begin, end;
};

// Long plain strings of `text`, found by the JSON lexer's own string rule: outside a
// string every quote opens one; inside, a backslash escapes the next byte. On text that
// is not JSON the list may be wrong past the first fault, but the parser fails there too.
std::vector<Lifted> long_plain_strings(std::string_view text) {
    std::vector<Lifted> found;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t ordinal = 0;
    for (std::size_t i = 0;;) {
        const void* q = std::memchr(p + i, '"', n - i);
        if (!q) break;
        const std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(q) - p) + 1;
        std::size_t end = plain_run_end(p, begin, n);
        if (end < n && p[end] == '"') {
            if (end - begin >= kLiftMin) found.push_back({ordinal, begin, end});
        } else {
            while (end < n && p[end] != '"') end += p[end] == '\\' ? 2 : 1;
            if (end >= n) break;
        }
        ++ordinal;
        i = end + 1;
    }
    return found;
}

// The parser's own tree builder, with the lifted strings put back as their tokens come.
class LiftingBuilder {
public:
    using builder = nlohmann::detail::json_sax_dom_parser<json>;

    LiftingBuilder(json& root, std::string_view text, const std::vector<Lifted>& lifted)
        : inner_(root, false), text_(text), lifted_(lifted) {}

    bool errored() const { return errored_; }

    bool null() { return inner_.null(); }
    bool boolean(bool v) { return inner_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return inner_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return inner_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return inner_.number_float(v, s); }
    bool string(json::string_t& v) { return inner_.string(restore(v)); }
    bool binary(json::binary_t& v) { return inner_.binary(v); }
    bool start_object(std::size_t n) { return inner_.start_object(n); }
    bool key(json::string_t& v) { return inner_.key(restore(v)); }
    bool end_object() { return inner_.end_object(); }
    bool start_array(std::size_t n) { return inner_.start_array(n); }
    bool end_array() { return inner_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
        errored_ = true;
        return inner_.parse_error(position, token, e);
    }

private:
    json::string_t& restore(json::string_t& value) {
        if (next_ < lifted_.size() && lifted_[next_].ordinal == ordinal_) {
            const Lifted& l = lifted_[next_++];
            value.assign(text_.data() + l.begin, l.end - l.begin);
        }
        ++ordinal_;
        return value;
    }

    builder inner_;
    std::string_view text_;
    const std::vector<Lifted>& lifted_;
    std::size_t next_ = 0, ordinal_ = 0;
    bool errored_ = false;
};

bool long_plain(const std::string& s) { return s.size() >= kLiftMin && plain_run_end(s.data(), 0, s.size()) == s.size(); }

template <class J>
bool holds_long_plain(const J& value) {
    if (value.is_string()) return long_plain(value.template get_ref<const std::string&>());
    if (value.is_structured())
        for (const auto& item : value)
            if (holds_long_plain(item)) return true;
    return false;
}

struct Taken {
    std::size_t ordinal;
    const std::string* text;
};

// A copy of `value` with its long plain strings left empty and noted with their place
// among the string tokens the serializer writes (keys included, in its order).
template <class J>
J without_long_strings(const J& value, std::size_t& ordinal, std::vector<Taken>& taken) {
    if (value.is_object()) {
        J copy = J::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            ++ordinal;  // the key
            J item = without_long_strings(it.value(), ordinal, taken);
            copy[it.key()] = std::move(item);
        }
        return copy;
    }
    if (value.is_array()) {
        J copy = J::array();
        for (const auto& item : value) copy.push_back(without_long_strings(item, ordinal, taken));
        return copy;
    }
    if (value.is_string()) {
        const std::string& text = value.template get_ref<const std::string&>();
        if (long_plain(text)) {
            taken.push_back({ordinal++, &text});
            return J("");
        }
        ++ordinal;
    }
    return value;
}

template <class J>
std::string dump(const J& value) {
    if (!holds_long_plain(value)) return value.dump(-1, ' ', false, J::error_handler_t::replace);
    std::size_t ordinal = 0;
    std::vector<Taken> taken;
    const std::string frame = without_long_strings(value, ordinal, taken).dump(-1, ' ', false, J::error_handler_t::replace);
    // Put each string back between the quotes of its empty token.
    std::size_t size = frame.size();
    for (const Taken& t : taken) size += t.text->size();
    std::string out;
    out.reserve(size);
    std::size_t from = 0, next = 0;
    ordinal = 0;
    for (std::size_t i = 0; i < frame.size() && next < taken.size(); ++i) {
        if (frame[i] != '"') continue;
        if (ordinal++ == taken[next].ordinal) {
            out.append(frame, from, i + 1 - from);
            out.append(*taken[next++].text);
            from = i + 1;
            ++i;  // the closing quote of the empty token
            continue;
        }
        for (++i; frame[i] != '"'; ++i)
            if (frame[i] == '\\') ++i;
    }
    out.append(frame, from, std::string::npos);
    return out;
}

}  // namespace

std::string to_text(const json& value) { return dump(value); }
std::string to_text(const ordered_json& value) { return dump(value); }

json parse_json(std::string_view text) {
    const std::vector<Lifted> lifted = long_plain_strings(text);
    if (lifted.empty()) {
        if (!json_depth_within(text)) return json(json::value_t::discarded);
        return json::parse(text.begin(), text.end(), nullptr, false);
    }
    // The text with the lifted strings emptied: the same tokens, so the same verdict.
    std::size_t lifted_bytes = 0;
    for (const Lifted& l : lifted) lifted_bytes += l.end - l.begin;
    std::string reduced;
    reduced.reserve(text.size() - lifted_bytes);
    std::size_t from = 0;
    for (const Lifted& l : lifted) {
        reduced.append(text.substr(from, l.begin - from));
        from = l.end;
    }
    reduced.append(text.substr(from));
    if (!json_depth_within(reduced)) return json(json::value_t::discarded);

    json result;
    LiftingBuilder builder(result, text, lifted);
    const bool ok = json::sax_parse(reduced.begin(), reduced.end(), &builder);
    if (!ok || builder.errored()) return json(json::value_t::discarded);
    return result;
}

}  // namespace orvel
