// The strict reader of settings.json (parse_settings) and setup's loader (load_settings).
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>

#include "settings_test_util.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using settings_test::is_hex32;
using settings_test::mode_of;
using settings_test::read_file;
using settings_test::TempDir;
using settings_test::write_file;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// A Settings equal to the defaults except the two computed keys, copied from `from`.
Settings defaults_like(const Settings& from) {
    Settings s;
    s.computerId = from.computerId;
    s.computerName = from.computerName;
    return s;
}

struct BadCase {
    const char* label;
    std::string text;
    std::string error;
};

// Test names carry the label; the parameter itself is printed by it too.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class SettingsReaderErrors : public testing::TestWithParam<BadCase> {};

TEST_P(SettingsReaderErrors, GivesTheNamedErrorAndPosition) {
    const BadCase& c = GetParam();
    SettingsParse r = parse_settings(c.text);
    EXPECT_FALSE(r.settings.has_value());
    EXPECT_EQ(r.error, c.error);
}

std::string seventeen_elements() {
    return R"([[],null,"i","n",false,true,true,false,false,"q","s",true,null,false,true,null,1])";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReaderErrors,
    testing::Values(
        // syntax
        BadCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        BadCase{"blank", "   ", "EOF while parsing a value at line 1 column 3"},
        BadCase{"only_newline", "\n", "EOF while parsing a value at line 2 column 0"},
        BadCase{"open_brace", "{", "EOF while parsing an object at line 1 column 1"},
        BadCase{"open_bracket", "[", "EOF while parsing a list at line 1 column 1"},
        BadCase{"unterminated_object", R"({"a": 1)", "EOF while parsing an object at line 1 column 7"},
        BadCase{"unterminated_string", R"({"a": "abc)", "EOF while parsing a string at line 1 column 10"},
        BadCase{"trailing_text", "{}x", "trailing characters at line 1 column 3"},
        BadCase{"trailing_on_later_line", "{\n}\n\n x", "trailing characters at line 4 column 2"},
        BadCase{"second_value", R"({"x":1} {})", "trailing characters at line 1 column 9"},
        BadCase{"form_feed_is_not_white_space", "{}\f", "trailing characters at line 1 column 3"},
        BadCase{"nbsp_is_not_white_space", "{}\u00a0", "trailing characters at line 1 column 3"},
        BadCase{"bad_literal", R"({"sharing": tru})", "expected ident at line 1 column 16"},
        BadCase{"capital_true", R"({"sharing": True})", "expected value at line 1 column 13"},
        BadCase{"trailing_comma_object", R"({"sharing": true,})", "trailing comma at line 1 column 18"},
        BadCase{"trailing_comma_array", R"({"a": [1, ]})", "trailing comma at line 1 column 11"},
        BadCase{"missing_colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
        BadCase{"key_not_string", R"({1:2})", "key must be a string at line 1 column 2"},
        BadCase{"single_quotes", R"({'a':2})", "key must be a string at line 1 column 2"},
        BadCase{"missing_comma", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        BadCase{"missing_comma_array", R"({"a":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        BadCase{"leading_zero", R"({"a":01})", "expected `,` or `}` at line 1 column 7"},
        BadCase{"lone_minus", R"({"a":-})", "invalid number at line 1 column 7"},
        BadCase{"no_fraction_digits", R"({"a":1.})", "invalid number at line 1 column 8"},
        BadCase{"no_exponent_digits", R"({"a":1e})", "invalid number at line 1 column 8"},
        BadCase{"plus_sign", R"({"a":+1})", "expected value at line 1 column 6"},
        BadCase{"nan", R"({"a":NaN})", "expected value at line 1 column 6"},
        BadCase{"invalid_escape", R"({"a":"\x"})", "invalid escape at line 1 column 8"},
        BadCase{"bad_hex_escape", R"({"a":"\u12g4"})", "invalid escape at line 1 column 11"},
        BadCase{"lone_leading_surrogate", R"({"a":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 7"},
        BadCase{"leading_surrogate_then_other", R"({"a":"\ud800\u0041"})",
                "lone leading surrogate in hex escape at line 1 column 13"},
        BadCase{"lone_trailing_surrogate", R"({"a":"\udc00"})",
                "lone trailing surrogate in hex escape at line 1 column 7"},
        BadCase{"control_character", "{\"a\":\"x\ty\"}",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        BadCase{"newline_in_string", "{\"a\":\"x\ny\"}",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
        BadCase{"invalid_utf8_in_string", "{\"a\":\"\xff\"}", "invalid UTF-8 at byte offset 6"},
        BadCase{"comment", "{} // no", "trailing characters at line 1 column 4"},
        // depth (128 nested containers are fine, 129 are not)
        BadCase{"depth_129_arrays", repeat("[", 129) + repeat("]", 129), "recursion limit exceeded at line 1 column 129"},
        BadCase{"depth_129_in_skipped_value", R"({"x": )" + repeat("[", 128) + repeat("]", 128) + "}",
                "recursion limit exceeded at line 1 column 134"},
        BadCase{"depth_129_objects", repeat(R"({"x":)", 129) + "1" + repeat("}", 129),
                "recursion limit exceeded at line 1 column 641"},
        BadCase{"depth_129_in_skipped_profile_key",
                R"({"profiles":[{"id":"a","name":"b","url":"c","extra":)" + repeat("[", 126) + repeat("]", 126) + "}]}",
                "recursion limit exceeded at line 1 column 178"},
        // types
        BadCase{"top_level_true", "true", "invalid type: expected a settings object or array at line 1 column 1"},
        BadCase{"top_level_null", " null", "invalid type: expected a settings object or array at line 1 column 2"},
        BadCase{"bool_as_string", R"({"sharing": "yes"})", "invalid type: expected a boolean for `sharing` at line 1 column 13"},
        BadCase{"bool_as_number", R"({"voice": 1})", "invalid type: expected a boolean for `voice` at line 1 column 11"},
        BadCase{"bool_as_null", R"({"notifications": null})",
                "invalid type: expected a boolean for `notifications` at line 1 column 19"},
        BadCase{"string_as_null", R"({"computerId": null})",
                "invalid type: expected a string for `computerId` at line 1 column 16"},
        BadCase{"hotkey_as_array", R"({"stopHotkey": []})",
                "invalid type: expected a string for `stopHotkey` at line 1 column 16"},
        BadCase{"optional_as_number", R"({"activeProfile": 5})",
                "invalid type: expected a string or null for `activeProfile` at line 1 column 19"},
        BadCase{"optional_as_bool", R"({"voiceRepo": false})",
                "invalid type: expected a string or null for `voiceRepo` at line 1 column 15"},
        BadCase{"profiles_as_object", R"({"profiles": {}})",
                "invalid type: expected an array for `profiles` at line 1 column 14"},
        BadCase{"profiles_as_null", R"({"profiles": null})",
                "invalid type: expected an array for `profiles` at line 1 column 14"},
        BadCase{"profile_as_number", R"({"profiles": [1]})",
                "invalid type: expected a profile object or array in `profiles` at line 1 column 15"},
        BadCase{"profile_id_as_number", R"({"profiles": [{"id":1,"name":"n","url":"u"}]})",
                "invalid type: expected a string for `id` at line 1 column 21"},
        BadCase{"profile_token_as_null", R"({"profiles": [{"id":"a","name":"n","url":"u","token":null}]})",
                "invalid type: expected a string for `token` at line 1 column 54"},
        BadCase{"column_counts_characters", R"({"computerName": "héllo", "sharing": 0})",
                "invalid type: expected a boolean for `sharing` at line 1 column 38"},
        BadCase{"escaped_key_is_matched", R"({"\u0073haring": "x"})",
                "invalid type: expected a boolean for `sharing` at line 1 column 18"},
        BadCase{"multi_line_type", "{\n  \"profiles\": [],\n  \"sharing\": \"on\"\n}",
                "invalid type: expected a boolean for `sharing` at line 3 column 14"},
        // duplicates
        BadCase{"duplicate_key", "{\n  \"profiles\": [],\n  \"sharing\": true,\n  \"sharing\": false\n}",
                "duplicate field `sharing` at line 4 column 3"},
        BadCase{"duplicate_key_escaped", R"({"sharing": true, "shar\u0069ng": true})",
                "duplicate field `sharing` at line 1 column 19"},
        BadCase{"duplicate_null_optional", R"({"driverPath": null, "driverPath": null})",
                "duplicate field `driverPath` at line 1 column 22"},
        BadCase{"duplicate_profile_key", R"({"profiles": [{"id":"a","id":"b","name":"n","url":"u"}]})",
                "duplicate field `id` at line 1 column 25"},
        // missing profile fields
        BadCase{"missing_url", "{\n  \"profiles\": [\n    {\"id\": \"a\", \"name\": \"b\"}\n  ]\n}",
                "missing field `url` at line 3 column 28"},
        BadCase{"missing_id_first", R"({"profiles":[{"url":"x"}]})", "missing field `id` at line 1 column 24"},
        BadCase{"missing_name", R"({"profiles":[{"id":"a","url":"x","token":"t"}]})",
                "missing field `name` at line 1 column 45"},
        BadCase{"profile_array_too_short", R"({"profiles": [["a","b"]]})", "missing field `url` at line 1 column 23"},
        BadCase{"profile_array_empty", R"({"profiles": [[]]})", "missing field `id` at line 1 column 16"},
        // lengths
        BadCase{"profile_array_five", R"({"profiles": [["a","b","c","d","e"]]})",
                "invalid length, expected at most 4 elements for a profile at line 1 column 32"},
        BadCase{"settings_array_seventeen", seventeen_elements(),
                "invalid length, expected at most 16 elements for settings at line 1 column " +
                    std::to_string(seventeen_elements().rfind(",1]") + 2)},
        BadCase{"settings_array_wrong_type", R"([[], null, "id", "name", "yes"])",
                "invalid type: expected a boolean for `sharing` at line 1 column 26"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

TEST(SettingsReader, DepthOf128IsAccepted) {
    // In a skipped value under the settings object: 1 + 127 containers.
    SettingsParse r = parse_settings(R"({"x": )" + repeat("[", 127) + repeat("]", 127) + R"(, "computerName": "n"})");
    ASSERT_TRUE(r.settings) << r.error;
    // 128 nested objects.
    r = parse_settings(repeat(R"({"x":)", 127) + "{}" + repeat("}", 127));
    ASSERT_TRUE(r.settings) << r.error;
    // Inside a profile: settings, profiles, profile, then 125 more.
    r = parse_settings(R"({"profiles":[{"id":"a","name":"b","url":"c","extra":)" + repeat("[", 125) +
                       repeat("]", 125) + "}]}");
    ASSERT_TRUE(r.settings) << r.error;
    // 128 nested arrays as a whole are syntactically fine; they fail only as settings.
    r = parse_settings(repeat("[", 128) + repeat("]", 128));
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(r.error.find("recursion"), std::string::npos) << r.error;
}

TEST(SettingsReader, EmptyObjectGivesDefaults) {
    SettingsParse r = parse_settings("{}");
    ASSERT_TRUE(r.settings) << r.error;
    const Settings& s = *r.settings;
    EXPECT_TRUE(is_hex32(s.computerId)) << s.computerId;
    EXPECT_FALSE(s.computerName.empty());
    EXPECT_EQ(s, defaults_like(s));
    EXPECT_TRUE(s.profiles.empty());
    EXPECT_FALSE(s.activeProfile);
    EXPECT_FALSE(s.sharing);
    EXPECT_TRUE(s.shareOnLaunch);
    EXPECT_TRUE(s.askFirst);
    EXPECT_FALSE(s.launchAtLogin);
    EXPECT_FALSE(s.startHidden);
    EXPECT_EQ(s.quickAskHotkey, "CommandOrControl+Shift+Space");
    EXPECT_EQ(s.stopHotkey, "CommandOrControl+Shift+Escape");
    EXPECT_TRUE(s.notifications);
    EXPECT_FALSE(s.driverPath);
    EXPECT_FALSE(s.voice);
    EXPECT_TRUE(s.voiceOnLaunch);
    EXPECT_FALSE(s.voiceRepo);
    EXPECT_EQ(s.computerName, default_computer_name());
}

TEST(SettingsReader, OnlySharingGetsEveryOtherDefaultAndAFreshId) {
    SettingsParse a = parse_settings(R"({"sharing":true})");
    SettingsParse b = parse_settings(R"({"sharing":true})");
    ASSERT_TRUE(a.settings && b.settings);
    EXPECT_TRUE(a.settings->sharing);
    Settings expected = defaults_like(*a.settings);
    expected.sharing = true;
    EXPECT_EQ(*a.settings, expected);
    EXPECT_TRUE(is_hex32(a.settings->computerId));
    EXPECT_NE(a.settings->computerId, b.settings->computerId);
}

TEST(SettingsReader, GivenComputerIdAndNameAreKept) {
    SettingsParse r = parse_settings(R"({"computerId": "not-hex", "computerName": ""})");
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->computerId, "not-hex");
    EXPECT_EQ(r.settings->computerName, "");
}

TEST(SettingsReader, FullObjectForm) {
    const std::string text = R"({
  "profiles": [
    {"id": "p1", "name": "Home", "url": "http://10.0.0.5", "token": "secret"},
    {"name": "Work", "id": "p2", "url": "https://brain.example.com", "extra": {"a": [1, -2.5e3, null]}},
    ["p3", "Arr", "https://a.example"],
    ["p4", "Arr4", "https://b.example", "tok4"]
  ],
  "activeProfile": "p2",
  "computerId": "0123456789abcdef0123456789abcdef",
  "computerName": "Ana's laptop",
  "sharing": true,
  "shareOnLaunch": false,
  "askFirst": false,
  "launchAtLogin": true,
  "startHidden": true,
  "quickAskHotkey": "Alt+Space",
  "stopHotkey": "Alt+Escape",
  "notifications": false,
  "driverPath": "/opt/cua/driver",
  "voice": true,
  "voiceOnLaunch": false,
  "voiceRepo": "/home/ana/voice",
  "unknown": {"nested": [true, false, "x"]},
  "unknown": 5
})";
    SettingsParse r = parse_settings(text);
    ASSERT_TRUE(r.settings) << r.error;
    Settings e;
    e.profiles = {{"p1", "Home", "http://10.0.0.5", "secret"},
                  {"p2", "Work", "https://brain.example.com", ""},
                  {"p3", "Arr", "https://a.example", ""},
                  {"p4", "Arr4", "https://b.example", "tok4"}};
    e.activeProfile = "p2";
    e.computerId = "0123456789abcdef0123456789abcdef";
    e.computerName = "Ana's laptop";
    e.sharing = true;
    e.shareOnLaunch = false;
    e.askFirst = false;
    e.launchAtLogin = true;
    e.startHidden = true;
    e.quickAskHotkey = "Alt+Space";
    e.stopHotkey = "Alt+Escape";
    e.notifications = false;
    e.driverPath = "/opt/cua/driver";
    e.voice = true;
    e.voiceOnLaunch = false;
    e.voiceRepo = "/home/ana/voice";
    EXPECT_EQ(*r.settings, e);
}

TEST(SettingsReader, ArrayForms) {
    SettingsParse r = parse_settings(
        R"([[["p1","One","http://10.0.0.5","t"]],"p1","id","name",true,false,false,true,true,"Q","S",false,"/d",true,false,"/v"])");
    ASSERT_TRUE(r.settings) << r.error;
    Settings e;
    e.profiles = {{"p1", "One", "http://10.0.0.5", "t"}};
    e.activeProfile = "p1";
    e.computerId = "id";
    e.computerName = "name";
    e.sharing = true;
    e.shareOnLaunch = false;
    e.askFirst = false;
    e.launchAtLogin = true;
    e.startHidden = true;
    e.quickAskHotkey = "Q";
    e.stopHotkey = "S";
    e.notifications = false;
    e.driverPath = "/d";
    e.voice = true;
    e.voiceOnLaunch = false;
    e.voiceRepo = "/v";
    EXPECT_EQ(*r.settings, e);

    // Missing trailing elements take their defaults (including a new computerId).
    r = parse_settings(R"([[{"id":"a","name":"b","url":"c"}], "a"])");
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->profiles, (std::vector<Profile>{{"a", "b", "c", ""}}));
    EXPECT_EQ(r.settings->activeProfile, "a");
    EXPECT_TRUE(is_hex32(r.settings->computerId));
    Settings d = defaults_like(*r.settings);
    d.profiles = r.settings->profiles;
    d.activeProfile = "a";
    EXPECT_EQ(*r.settings, d);

    r = parse_settings("[]");
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(*r.settings, defaults_like(*r.settings));
}

TEST(SettingsReader, NullsAndStringsForOptionalKeys) {
    SettingsParse r = parse_settings(R"({"activeProfile": null, "driverPath": "", "voiceRepo": null, "computerName": "n"})");
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_FALSE(r.settings->activeProfile);
    EXPECT_EQ(r.settings->driverPath, std::optional<std::string>(""));
    EXPECT_FALSE(r.settings->voiceRepo);
}

TEST(SettingsReader, StringEscapesAndWhiteSpace) {
    SettingsParse r = parse_settings(
        "\r\n\t {\"computerName\" :\t\"a\\\"b\\\\c\\/d\\u00e9\\ud83d\\ude00\\n\\t\\u0000\" ,\r\n"
        " \"n\": [-0, 1.5e+10, 2E-3, 0.0, 123, -7] } \n\t\r ");
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->computerName, std::string("a\"b\\c/d\xc3\xa9\xf0\x9f\x98\x80\n\t\0", 16));
}

TEST(SettingsReader, UnknownKeysAreSkippedWhateverTheirValue) {
    SettingsParse r = parse_settings(
        R"({"zzz": {"deep": [1, 2, {"a": null}]}, "zzz": "dup is fine", "Sharing": "x", "profiles ": 3, "sharing": true,
            "profiles": [{"id": "a", "name": "b", "url": "c", "tokens": 1, "token": "t", "ID": 2}]})");
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_TRUE(r.settings->sharing);
    EXPECT_EQ(r.settings->profiles, (std::vector<Profile>{{"a", "b", "c", "t"}}));
}

// Error texts name the problem, the known field names and a position only: never a value or a
// key taken from the file (an access code may be in it).
TEST(SettingsReader, ErrorsNeverCarryFileText) {
    const std::string secret = "tok-SECRET-42";
    const std::vector<std::string> files = {
        R"({"profiles":[{"id":"a","name":"b","url":"c","token":"tok-SECRET-42"}], "UNKNOWNKEY": 1, "sharing":"tok-SECRET-42"})",
        R"({"profiles":[{"id":"a","name":"b","token":"tok-SECRET-42"}]})",
        R"({"tok-SECRET-42": 1}x)",
        R"({"tok-SECRET-42" 1})",
        R"({"sharing": tok-SECRET-42})",
        R"({"token": "tok-SECRET-42\q"})",
        R"({"computerName": "tok-SECRET-42)",
        R"("tok-SECRET-42")",
        R"({"UNKNOWNKEY": "tok-SECRET-42", "UNKNOWNKEY": [1,]})",
        R"({"profiles":[["a","b","c","tok-SECRET-42","tok-SECRET-42"]]})",
        R"({"profiles":[{"id":"a","name":"b","url":"c","token":"tok-SECRET-42","token":"tok-SECRET-42"}]})",
        R"({"activeProfile": ["tok-SECRET-42"]})",
        "{\"computerName\": \"tok-SECRET-42\x01\"}",
        R"({"UNKNOWNKEY": tok-SECRET-42})",
        R"({"profiles": "tok-SECRET-42"})",
    };
    const std::set<std::string> allowed = {
        "profiles", "activeProfile", "computerId", "computerName", "sharing",  "shareOnLaunch", "askFirst",
        "launchAtLogin", "startHidden", "quickAskHotkey", "stopHotkey", "notifications", "driverPath", "voice",
        "voiceOnLaunch", "voiceRepo", "id", "name", "url", "token", ",", ":", "]", "}"};
    const std::regex shape(R"(^[A-Za-z0-9 ,`:(){}\[\]\\\-]+ at line [0-9]+ column [0-9]+$)");
    const std::regex quoted("`([^`]*)`");
    for (const std::string& text : files) {
        SettingsParse r = parse_settings(text);
        ASSERT_FALSE(r.settings) << text;
        EXPECT_EQ(r.error.find("SECRET"), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find("UNKNOWNKEY"), std::string::npos) << r.error;
        EXPECT_TRUE(std::regex_match(r.error, shape)) << r.error;
        for (std::sregex_iterator it(r.error.begin(), r.error.end(), quoted), end; it != end; ++it)
            EXPECT_TRUE(allowed.count((*it)[1].str())) << r.error;
    }
}

// ---- load_settings -------------------------------------------------------------------------

TEST(SettingsLoad, MissingFileGivesDefaultsSilently) {
    TempDir dir;
    testing::internal::CaptureStderr();
    Settings s = load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s, defaults_like(s));
    EXPECT_TRUE(is_hex32(s.computerId));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json.bad"));
}

// A file that is not UTF-8 is kept as .bad like one that does not parse, and the line names the
// offset of the first bad byte, never the file's text.
class SettingsLoadInvalidUtf8 : public testing::TestWithParam<BadCase> {};

TEST_P(SettingsLoadInvalidUtf8, KeepsABadCopyAndNamesTheOffset) {
    const BadCase& c = GetParam();
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    testing::internal::CaptureStderr();
    Settings s = load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "settings unreadable (" + c.error + "); starting fresh\n");
    EXPECT_EQ(s, defaults_like(s));
    EXPECT_TRUE(is_hex32(s.computerId));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), c.text);
    EXPECT_EQ(mode_of(dir / "settings.json.bad"), 0600);
}

// The brain and its access code come first, so every case shows what a bad byte would cost.
const std::string kBrain = R"({"profiles": [{"id": "a", "name": "Home", "url": "http://10.0.0.5", "token": "tok-SECRET"}], )";

std::string bad_byte_at(std::size_t offset) { return "invalid UTF-8 at byte offset " + std::to_string(offset); }

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLoadInvalidUtf8,
    testing::Values(
        BadCase{"latin1_in_a_value", kBrain + "\"computerName\": \"caf\xe9\"}", bad_byte_at(kBrain.size() + 20)},
        BadCase{"latin1_in_a_key", kBrain + "\"sh\xe4ring\": true}", bad_byte_at(kBrain.size() + 3)},
        BadCase{"outside_strings", kBrain + "\"sharing\": true}\xff", bad_byte_at(kBrain.size() + 16)},
        BadCase{"first_byte", "\x80{}", bad_byte_at(0)},
        BadCase{"cut_at_the_end", kBrain + "\"computerName\": \"\xe2\x82", bad_byte_at(kBrain.size() + 17)},
        BadCase{"overlong_slash", kBrain + "\"computerName\": \"\xc0\xaf\"}", bad_byte_at(kBrain.size() + 17)},
        BadCase{"surrogate", kBrain + "\"computerName\": \"\xed\xa0\x80\"}", bad_byte_at(kBrain.size() + 17)},
        BadCase{"after_valid_multibyte", "{\"computerName\": \"\xc3\xa9\xe9\"}", bad_byte_at(20)}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

// A settings file that is there but can't be read is moved aside, so that the next save never
// writes over it; an older aside copy gives way. A folder fails to read for root too.
TEST(SettingsLoad, UnreadableFileIsMovedAsideNeverWrittenOver) {
    const std::string kept = kBrain + "\"sharing\": true}";
    for (bool older_copy : {false, true}) {
        SCOPED_TRACE(older_copy ? "an older copy aside" : "none aside");
        TempDir dir;
        std::filesystem::create_directory(dir / "settings.json");
        write_file(dir / "settings.json" / "inside", kept);
        if (older_copy) write_file(dir / "settings.json.bad", "older");
        testing::internal::CaptureStderr();
        Settings s = load_settings(dir / "settings.json");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "settings unreadable (not a regular file; moved aside to settings.json.bad); starting fresh\n");
        EXPECT_EQ(s, defaults_like(s));
        EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
        EXPECT_EQ(read_file(dir / "settings.json.bad" / "inside"), kept);

        // The next save writes a fresh file and leaves the moved copy alone.
        SettingsStore store(dir / "settings.json", s);
        save_settings(store);
        EXPECT_TRUE(parse_settings(read_file(dir / "settings.json").value_or("")).settings);
        EXPECT_EQ(read_file(dir / "settings.json.bad" / "inside"), kept);
    }
}

TEST(SettingsLoad, FileWithoutReadPermissionIsMovedAside) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
    TempDir dir;
    write_file(dir / "settings.json", kBrain + "\"sharing\": true}");
    std::filesystem::permissions(dir / "settings.json", std::filesystem::perms::none);
    testing::internal::CaptureStderr();
    Settings s = load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings unreadable (Permission denied; moved aside to settings.json.bad); starting fresh\n");
    EXPECT_EQ(s, defaults_like(s));
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json.bad"));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST(SettingsLoad, ValidFileIsRead) {
    TempDir dir;
    write_file(dir / "settings.json", R"({"sharing": true, "computerId": "abc", "computerName": "box"})");
    testing::internal::CaptureStderr();
    Settings s = load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Settings e;
    e.sharing = true;
    e.computerId = "abc";
    e.computerName = "box";
    EXPECT_EQ(s, e);
}

TEST(SettingsLoad, DamagedFileIsKeptAsBadAndOneLineIsPrinted) {
    TempDir dir;
    const std::string original =
        "{\"profiles\": [{\"id\": \"a\", \"name\": \"b\", \"url\": \"c\", \"token\": \"tok-SECRET\"}],\n"
        "\"sharing\": \"yes\"}\n";
    write_file(dir / "settings.json", original);
    // An older .bad, readable by others and longer, is replaced.
    write_file(dir / "settings.json.bad", std::string(500, 'x'));
    std::filesystem::permissions(dir / "settings.json.bad", std::filesystem::perms(0644));

    testing::internal::CaptureStderr();
    Settings s = load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings unreadable (invalid type: expected a boolean for `sharing` at line 2 column 12); "
              "starting fresh\n");
    EXPECT_EQ(s, defaults_like(s));
    EXPECT_TRUE(is_hex32(s.computerId));
    EXPECT_EQ(read_file(dir / "settings.json.bad"), original);
    EXPECT_EQ(mode_of(dir / "settings.json.bad"), 0600);
    // The damaged file itself is left for the caller's save_settings.
    EXPECT_EQ(read_file(dir / "settings.json"), original);
}

TEST(SettingsLoad, NewBadFileIsCreated0600) {
    TempDir dir;
    write_file(dir / "settings.json", "{}x");
    testing::internal::CaptureStderr();
    (void)load_settings(dir / "settings.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings unreadable (trailing characters at line 1 column 3); starting fresh\n");
    EXPECT_EQ(read_file(dir / "settings.json.bad"), "{}x");
    EXPECT_EQ(mode_of(dir / "settings.json.bad"), 0600);
}

TEST(SettingsLoad, BadFileNeverFollowsASymbolicLink) {
    TempDir dir;
    write_file(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "settings.json.bad");
    write_file(dir / "settings.json", "[1]");
    testing::internal::CaptureStderr();
    (void)load_settings(dir / "settings.json");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_file(dir / "target"), "keep");
}

TEST(SettingsLoad, OnlySharingThenSaveWritesTheCompleteFile) {
    TempDir dir;
    write_file(dir / "settings.json", R"({"sharing": true, "extra": 1})");
    Settings s = load_settings(dir / "settings.json");
    SettingsStore store(dir / "settings.json", s);
    save_settings(store);
    std::optional<std::string> text = read_file(dir / "settings.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("extra"), std::string::npos);
    SettingsParse again = parse_settings(*text);
    ASSERT_TRUE(again.settings) << again.error;
    EXPECT_EQ(*again.settings, s);
    EXPECT_TRUE(again.settings->sharing);
    EXPECT_TRUE(is_hex32(again.settings->computerId));
}

}  // namespace
}  // namespace orvel
