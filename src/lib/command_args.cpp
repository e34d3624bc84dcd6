#include "lib/command_args.hpp"

namespace orvel {

const RecordSpec PROFILE_INPUT{"ProfileInput",
                               {{"id", ArgType::String}, {"name", ArgType::String},
                                {"url", ArgType::String, true}, {"token", ArgType::String}}};
const RecordSpec APP_SETTINGS_INPUT{"AppSettingsInput",
                                    {{"launchAtLogin", ArgType::Bool}, {"startHidden", ArgType::Bool},
                                     {"quickAskHotkey", ArgType::String}, {"stopHotkey", ArgType::String},
                                     {"notifications", ArgType::Bool}}};
const RecordSpec COMPUTER_OPTIONS{"ComputerOptions",
                                  {{"name", ArgType::String}, {"askFirst", ArgType::Bool},
                                   {"shareOnLaunch", ArgType::Bool}}};
const RecordSpec VOICE_OPTIONS{"VoiceOptions", {{"onLaunch", ArgType::Bool}, {"repo", ArgType::String}}};

namespace {

std::string kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::string: return "string";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string expected_of(ArgType type) {
    switch (type) {
        case ArgType::String: return "a string";
        case ArgType::Bool: return "a boolean";
        case ArgType::Number: return "a number";
        case ArgType::U16: return "an integer from 0 to 65535";
        case ArgType::Record: return "a record";
    }
    return "a value";
}

Err invalid_type(const json& v, ArgType type) {
    return Err{"invalid type: " + kind_of(v) + ", expected " + expected_of(type)};
}

Result<json> read_scalar(const json& v, ArgType type) {
    switch (type) {
        case ArgType::String:
            if (v.is_string()) return v;
            break;
        case ArgType::Bool:
            if (v.is_boolean()) return v;
            break;
        case ArgType::Number:
            if (v.is_number()) return json(v.get<double>());
            break;
        case ArgType::U16:
            if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 65535) return v;
            if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 65535)
                return json(v.get<std::int64_t>());
            if (v.is_number_integer()) return Err{"invalid value: integer out of range, expected " + expected_of(type)};
            break;
        case ArgType::Record: break;
    }
    return invalid_type(v, type);
}

}  // namespace

Result<json> read_record(const json& value, const RecordSpec& spec) {
    json out = json::object();
    auto take = [&](const FieldSpec& field, const json* given) -> Status {
        if (!given || given->is_null()) {
            if (field.required) return Err{"missing field `" + field.name + "`"};
            return ok_status();
        }
        Result<json> read = read_scalar(*given, field.type);
        if (!read) return Err{read.error() + " in field `" + field.name + "`"};
        out[field.name] = *read;
        return ok_status();
    };
    if (value.is_object()) {
        for (const auto& field : spec.fields) {
            auto it = value.find(field.name);
            if (Status s = take(field, it == value.end() ? nullptr : &*it); !s) return Err{s.error()};
        }
        return out;
    }
    if (value.is_array()) {
        if (value.size() != spec.fields.size())
            return Err{"invalid length " + std::to_string(value.size()) + ", expected struct " + spec.name + " with " +
                       std::to_string(spec.fields.size()) + " elements"};
        for (std::size_t i = 0; i < spec.fields.size(); ++i)
            if (Status s = take(spec.fields[i], &value[i]); !s) return Err{s.error()};
        return out;
    }
    return Err{"invalid type: " + kind_of(value) + ", expected struct " + spec.name};
}

Result<json> read_arg(const json& args, const ArgSpec& spec) {
    const json* given = nullptr;
    if (args.is_object()) {
        auto it = args.find(spec.key);
        if (it != args.end()) given = &*it;
    }
    if (!given) return Err{"missing required key " + spec.key};
    if (spec.type == ArgType::Record) return read_record(*given, *spec.record);
    return read_scalar(*given, spec.type);
}

Result<json> read_command_args(const std::string& command, const std::vector<ArgSpec>& specs, const json& given) {
    json values = json::object();
    for (const auto& spec : specs) {
        Result<json> value = read_arg(given, spec);
        if (!value) return Err{"invalid args `" + spec.key + "` for command `" + command + "`: " + value.error()};
        values[spec.key] = std::move(*value);
    }
    return values;
}

}  // namespace orvel
