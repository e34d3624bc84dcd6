#pragma once
// Reading page-command arguments by one rule: exact keys, exact types, and records
// given as an object (unknown keys ignored) or as an array in field order.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace orvel {

enum class ArgType { String, Bool, Number, U16, Record };

struct FieldSpec {
    std::string name;
    ArgType type;  // String or Bool
    bool required = false;
};

struct RecordSpec {
    std::string name;
    std::vector<FieldSpec> fields;
};

struct ArgSpec {
    std::string key;
    ArgType type;
    const RecordSpec* record = nullptr;
};

// The value as the body reads it: a record becomes an object holding only the fields given.
Result<json> read_arg(const json& args, const ArgSpec& spec);
Result<json> read_record(const json& value, const RecordSpec& spec);
// A command's arguments read in order into an object by key; the first that fails rejects
// the call with a message naming the key and the command.
Result<json> read_command_args(const std::string& command, const std::vector<ArgSpec>& specs, const json& given);

extern const RecordSpec PROFILE_INPUT;
extern const RecordSpec APP_SETTINGS_INPUT;
extern const RecordSpec COMPUTER_OPTIONS;
extern const RecordSpec VOICE_OPTIONS;

}  // namespace orvel
