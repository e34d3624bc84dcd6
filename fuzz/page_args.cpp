// A page command's argument object, as the page bridge parses it, through the dispatcher's
// argument rules: every key it holds read as every argument type and every record the
// commands take. What a rule accepts has exactly the declared type.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lib/command_args.hpp"

using namespace orvel;

namespace {

constexpr std::size_t kKeysTried = 8;

bool has_type(const json& value, ArgType type) {
    switch (type) {
        case ArgType::String: return value.is_string();
        case ArgType::Bool: return value.is_boolean();
        case ArgType::Number: return value.is_number_float();
        case ArgType::U16: return value.is_number_integer() && value >= 0 && value <= 65535;
        case ArgType::Record: return value.is_object();
    }
    return false;
}

void check_record(const json& read, const RecordSpec& record) {
    for (const auto& [key, value] : read.items()) {
        bool declared = false;
        for (const FieldSpec& field : record.fields)
            if (field.name == key) declared = has_type(value, field.type);
        if (!declared) std::abort();
    }
    for (const FieldSpec& field : record.fields)
        if (field.required && !read.contains(field.name)) std::abort();
}

void read_as_every_type(const json& args, const std::string& key) {
    static const std::array<const RecordSpec*, 4> kRecords = {&PROFILE_INPUT, &APP_SETTINGS_INPUT, &COMPUTER_OPTIONS,
                                                              &VOICE_OPTIONS};
    std::vector<ArgSpec> specs = {{key, ArgType::String}, {key, ArgType::Bool}, {key, ArgType::Number},
                                  {key, ArgType::U16}};
    for (const RecordSpec* record : kRecords) specs.push_back({key, ArgType::Record, record});
    for (const ArgSpec& spec : specs) {
        Result<json> read = read_command_args("fuzz_command", {spec}, args);
        if (!read) {
            if (read.error().empty()) std::abort();
            continue;
        }
        const json& value = (*read)[key];
        if (!has_type(value, spec.type)) std::abort();
        if (spec.record) check_record(value, *spec.record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json args = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (args.is_discarded()) return 0;
    read_as_every_type(args, "missing");
    if (!args.is_object()) return 0;
    std::size_t tried = 0;
    for (const auto& item : args.items()) {
        if (tried++ == kKeysTried) break;
        read_as_every_type(args, item.key());
    }
    // Several at once stop at the first that fails.
    std::vector<ArgSpec> all;
    for (const auto& item : args.items()) all.push_back({item.key(), ArgType::String});
    (void)read_command_args("fuzz_command", all, args);
    return 0;
}
