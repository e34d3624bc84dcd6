#pragma once
// A small strict JSON reader (RFC 8259) that keeps the byte offset of every value and object key,
// keeps duplicate keys, limits nesting, and reports errors by name and offset only, so that an
// error text never carries text from the input. Used by the settings reader.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::strict_json {

struct Node {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::size_t pos = 0;  // offset of the value's first byte
    std::size_t end = 0;  // offset of the closing bracket or brace (containers only)
    bool boolean = false;
    std::string text;                  // String: the decoded value
    std::vector<Node> items;           // Array: elements; Object: member values
    std::vector<std::string> keys;     // Object: member keys (decoded), parallel to items
    std::vector<std::size_t> key_pos;  // Object: offset of each key's opening quote
};

struct Error {
    std::string message;  // fixed text, e.g. "trailing comma"
    std::size_t offset;   // offset of the offending byte; input size for an unexpected end
};

struct Parsed {
    std::optional<Node> value;
    std::optional<Error> error;
};

// Containers may nest max_depth deep (the outermost counts as 1); one more is an error.
Parsed parse(std::string_view text, std::size_t max_depth = 128);

// "line L column C" for an offset: lines count line feeds from 1, columns count characters
// (UTF-8 lead bytes) from 1 up to and including the byte at offset; at the end of the input the
// column is the number of characters on the last line.
std::string position_text(std::string_view text, std::size_t offset);

}  // namespace orvel::strict_json
