// Brain profiles: normalize_brain_url, save_profile, remove_profile and the readers.
#include <gtest/gtest.h>

#include "settings_test_util.hpp"
#include "store/settings.hpp"

namespace orvel {
namespace {

using settings_test::read_file;
using settings_test::TempDir;

struct UrlCase {
    const char* label;
    std::string input;
    std::optional<std::string> origin;  // nullopt: "That isn't a valid address"
};

class SettingsNormalizeBrainUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(SettingsNormalizeBrainUrl, Table) {
    const UrlCase& c = GetParam();
    Result<std::string> r = normalize_brain_url(c.input);
    if (c.origin) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, *c.origin);
    } else {
        ASSERT_FALSE(r.ok()) << *r;
        EXPECT_EQ(r.error(), "That isn't a valid address");
    }
}

const std::nullopt_t kInvalid = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsNormalizeBrainUrl,
    testing::Values(
        UrlCase{"private_spaces_slashes", "  10.0.0.5///  ", "http://10.0.0.5"},
        UrlCase{"private_port_path_query", "192.168.1.20:8000/some/path?q=1#f", "http://192.168.1.20:8000"},
        UrlCase{"https_443_dropped", "https://brain.example.com:443", "https://brain.example.com"},
        UrlCase{"http_80_dropped", "http://brain.example.com:80/x", "http://brain.example.com"},
        UrlCase{"http_443_kept", "http://brain.example.com:443", "http://brain.example.com:443"},
        UrlCase{"https_80_kept", "https://brain.example.com:80", "https://brain.example.com:80"},
        UrlCase{"bare_host_https", "brain.example.com", "https://brain.example.com"},
        UrlCase{"empty", "", kInvalid},
        UrlCase{"blank", " \t\n ", kInvalid},
        UrlCase{"only_slashes", "///", kInvalid},
        UrlCase{"hundred_is_not_local", "100.64.0.1", "https://100.64.0.1"},
        UrlCase{"localhost", "localhost:3000", "http://localhost:3000"},
        // The local prefixes are matched exactly, before the parser lower-cases the host.
        UrlCase{"capital_localhost", "Localhost:3000", "https://localhost:3000"},
        UrlCase{"loopback", "127.0.0.1:8080/", "http://127.0.0.1:8080"},
        UrlCase{"any_address", "0.0.0.0:5173", "http://0.0.0.0:5173"},
        UrlCase{"ten_dot", "10.1.2.3:80", "http://10.1.2.3"},
        UrlCase{"userinfo_dropped", "https://user:pw@brain.example.com/path#frag", "https://brain.example.com"},
        UrlCase{"explicit_http_kept", "http://brain.example.com", "http://brain.example.com"},
        UrlCase{"no_host_query_only", "https://?x=1", kInvalid},
        // The trailing "/" removal comes first, so "http://" becomes "http:" and takes the https
        // prefix, whose URL has the host "http" and an empty port.
        UrlCase{"scheme_only_follows_the_steps", "http://", "https://http"},
        UrlCase{"no_host_port_only", "https://:8000", kInvalid},
        UrlCase{"port_too_large", "https://brain.example.com:99999", kInvalid},
        UrlCase{"port_not_digits", "https://brain.example.com:8a", kInvalid},
        UrlCase{"port_leading_zero", "https://brain.example.com:0443", "https://brain.example.com"},
        UrlCase{"empty_port", "https://brain.example.com:", "https://brain.example.com"},
        UrlCase{"ipv6_brackets_kept", "https://[::1]:8443/x", "https://[::1]:8443"},
        UrlCase{"ipv6_bare", "[::1]", "https://[::1]"},
        UrlCase{"space_in_host", "https://bad host.example", kInvalid},
        UrlCase{"space_in_path_is_dropped", "https://brain.example.com/a path", "https://brain.example.com"},
        UrlCase{"query_without_path", "brain.example.com?x=1", "https://brain.example.com"},
        UrlCase{"white_space_kinds", "\t10.0.0.5\r\n", "http://10.0.0.5"},
        // Host names in the parser's normal form: one brain, one origin, however it was typed.
        UrlCase{"mixed_case", "https://Brain.Example.COM/Path?Q=1", "https://brain.example.com"},
        UrlCase{"mixed_case_bare", "Brain.Example.com", "https://brain.example.com"},
        UrlCase{"mixed_case_default_port", "http://BRAIN.example.com:80", "http://brain.example.com"},
        UrlCase{"mixed_case_port_kept", "https://Brain.Example.com:8443/", "https://brain.example.com:8443"},
        UrlCase{"userinfo_case_dropped", "https://Ada:PW@Brain.Example.com", "https://brain.example.com"},
        UrlCase{"escaped_unreserved_decoded", "https://br%41in.example.com", "https://brain.example.com"},
        UrlCase{"escaped_other_upper_case", "https://CAF%c3%a9.example", "https://caf%C3%A9.example"},
        UrlCase{"punycode_lower_cased", "https://XN--Bcher-KVA.example", "https://xn--bcher-kva.example"},
        UrlCase{"raw_non_ascii_refused", "https://b\xc3\xbc" "cher.example", kInvalid},
        UrlCase{"ipv6_hex_lower_cased", "https://[::FFFF:7F00:1]:8443", "https://[::ffff:7f00:1]:8443"},
        UrlCase{"ipv6_not_compressed", "https://[0:0:0:0:0:0:0:1]", "https://[0:0:0:0:0:0:0:1]"},
        UrlCase{"trailing_dot_kept", "https://Brain.Example.com.", "https://brain.example.com."}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.label); });

class SettingsProfiles : public testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "settings.json";
    Settings base() {
        Settings s;
        s.computerId = "0123456789abcdef0123456789abcdef";
        s.computerName = "box";
        return s;
    }
    // The file on disk as the reader sees it.
    Settings on_disk() {
        SettingsParse r = parse_settings(read_file(file).value_or(""));
        EXPECT_TRUE(r.settings) << r.error;
        return r.settings.value_or(Settings{});
    }
};

bool is_hex8(const std::string& s) {
    return s.size() == 8 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(SettingsProfiles, FirstProfileBecomesActiveLaterOnesDoNot) {
    SettingsStore store(file, base());
    Result<std::string> a = save_profile(store, std::nullopt, "", " 10.0.0.5/ ", std::nullopt);
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(is_hex8(*a)) << *a;
    Result<std::string> b = save_profile(store, std::nullopt, "  Work  ", "https://brain.example.com", "tok");
    ASSERT_TRUE(b.ok());
    EXPECT_NE(*a, *b);

    Settings s = store.snapshot();
    ASSERT_EQ(s.profiles.size(), 2u);
    EXPECT_EQ(s.profiles[0], (Profile{*a, "10.0.0.5", "http://10.0.0.5", ""}));  // name defaults to the host
    EXPECT_EQ(s.profiles[1], (Profile{*b, "Work", "https://brain.example.com", "tok"}));
    EXPECT_EQ(s.activeProfile, *a);
    EXPECT_EQ(on_disk(), s);  // saved
    EXPECT_EQ(active_profile(store), s.profiles[0]);
}

TEST_F(SettingsProfiles, InvalidAddressChangesNothing) {
    SettingsStore store(file, base());
    Result<std::string> r = save_profile(store, std::nullopt, "x", "   ", "tok");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "That isn't a valid address");
    EXPECT_EQ(store.snapshot(), base());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsProfiles, SaveByAddressUpdatesNameAndTokenOnlyWhenGiven) {
    Settings s = base();
    s.profiles = {{"p1", "Home", "http://10.0.0.5", "old"}, {"p2", "Other", "https://o.example", ""}};
    s.activeProfile = "p2";
    SettingsStore store(file, s);

    Result<std::string> r = save_profile(store, std::nullopt, "   ", "10.0.0.5:80/", std::optional<std::string>(""));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "p1");
    EXPECT_EQ(store.snapshot().profiles[0], (Profile{"p1", "Home", "http://10.0.0.5", "old"}));

    r = save_profile(store, std::nullopt, "", "http://10.0.0.5", std::nullopt);
    EXPECT_EQ(*r, "p1");
    EXPECT_EQ(store.snapshot().profiles[0], (Profile{"p1", "Home", "http://10.0.0.5", "old"}));

    r = save_profile(store, std::nullopt, " New name ", "http://10.0.0.5/x", "new token ");
    EXPECT_EQ(*r, "p1");
    EXPECT_EQ(store.snapshot().profiles[0], (Profile{"p1", "New name", "http://10.0.0.5", "new token "}));
    EXPECT_EQ(store.snapshot().profiles.size(), 2u);
    EXPECT_EQ(store.snapshot().activeProfile, "p2");  // left alone
    EXPECT_EQ(on_disk(), store.snapshot());
}

// A profile written before host names were lower-cased is the same brain as its lower-case
// address: saving that address updates it (and its address) rather than adding a second one.
TEST_F(SettingsProfiles, SaveByAddressMatchesAMixedCaseStoredAddress) {
    Settings s = base();
    s.profiles = {{"p1", "Work", "https://Brain.Example.com:8443", "old"}};
    s.activeProfile = "p1";
    SettingsStore store(file, s);

    Result<std::string> r = save_profile(store, std::nullopt, "", "brain.example.COM:8443/app", "new");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "p1");
    EXPECT_EQ(store.snapshot().profiles,
              (std::vector<Profile>{{"p1", "Work", "https://brain.example.com:8443", "new"}}));

    // A new brain typed in capitals is stored, and named, in lower case.
    r = save_profile(store, std::nullopt, "", "https://Other.Example", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    r = save_profile(store, std::nullopt, "", "Other.EXAMPLE", std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    Settings after = store.snapshot();
    ASSERT_EQ(after.profiles.size(), 2u);
    EXPECT_EQ(after.profiles[1], (Profile{*r, "other.example", "https://other.example", ""}));
    EXPECT_EQ(on_disk(), after);
}

TEST_F(SettingsProfiles, SaveByIdUpdatesTheAddress) {
    Settings s = base();
    s.profiles = {{"p1", "Home", "http://10.0.0.5", "old"}};
    s.activeProfile = "p1";
    SettingsStore store(file, s);
    Result<std::string> r = save_profile(store, std::string("p1"), "", "brain.example.com", std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "p1");
    EXPECT_EQ(store.snapshot().profiles, (std::vector<Profile>{{"p1", "Home", "https://brain.example.com", "old"}}));
}

TEST_F(SettingsProfiles, UnknownIdAddsANewProfileWithANewId) {
    Settings s = base();
    s.profiles = {{"p1", "Home", "http://10.0.0.5", "old"}};
    s.activeProfile = "p1";
    SettingsStore store(file, s);
    // An id that matches nothing adds a profile, even when the address is stored already.
    Result<std::string> r = save_profile(store, std::string("P1"), "", "http://10.0.0.5", "t");
    ASSERT_TRUE(r.ok());
    EXPECT_NE(*r, "P1");
    EXPECT_TRUE(is_hex8(*r));
    Settings after = store.snapshot();
    ASSERT_EQ(after.profiles.size(), 2u);
    EXPECT_EQ(after.profiles[1], (Profile{*r, "10.0.0.5", "http://10.0.0.5", "t"}));
    EXPECT_EQ(after.activeProfile, "p1");
}

TEST_F(SettingsProfiles, DanglingActiveIsNotReplacedBySave) {
    Settings s = base();
    s.activeProfile = "gone";
    SettingsStore store(file, s);
    Result<std::string> r = save_profile(store, std::nullopt, "", "[::1]:9000", std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(store.snapshot().activeProfile, "gone");
    EXPECT_EQ(store.snapshot().profiles[0].name, "[::1]");
    EXPECT_FALSE(active_profile(store));
}

TEST_F(SettingsProfiles, RemoveMovesActive) {
    Settings s = base();
    s.profiles = {{"p1", "A", "https://a.example", ""}, {"p2", "B", "https://b.example", ""},
                  {"p3", "C", "https://c.example", ""}};
    s.activeProfile = "p2";
    SettingsStore store(file, s);

    remove_profile(store, "p1");  // not the active one
    EXPECT_EQ(store.snapshot().activeProfile, "p2");
    EXPECT_EQ(store.snapshot().profiles.size(), 2u);

    remove_profile(store, "p2");  // the active one: the first remaining takes over
    EXPECT_EQ(store.snapshot().activeProfile, "p3");
    EXPECT_EQ(on_disk(), store.snapshot());

    remove_profile(store, "p3");  // the last one
    EXPECT_FALSE(store.snapshot().activeProfile);
    EXPECT_TRUE(store.snapshot().profiles.empty());
    EXPECT_EQ(on_disk(), store.snapshot());

    remove_profile(store, "nothing");
    EXPECT_FALSE(store.snapshot().activeProfile);
}

TEST_F(SettingsProfiles, RemoveOfADanglingActiveIdMovesItToTheFirst) {
    Settings s = base();
    s.profiles = {{"p1", "A", "https://a.example", ""}, {"p2", "B", "https://b.example", ""}};
    s.activeProfile = "gone";
    SettingsStore store(file, s);
    remove_profile(store, "gone");
    EXPECT_EQ(store.snapshot().activeProfile, "p1");
    EXPECT_EQ(store.snapshot().profiles.size(), 2u);

    Settings e = base();
    e.activeProfile = "gone";
    SettingsStore empty(file, e);
    remove_profile(empty, "gone");
    EXPECT_FALSE(empty.snapshot().activeProfile);
}

TEST_F(SettingsProfiles, DuplicateIds) {
    Settings s = base();
    s.profiles = {{"dup", "First", "https://a.example", "t1"}, {"x", "X", "https://x.example", ""},
                  {"dup", "Second", "https://b.example", "t2"}};
    s.activeProfile = "dup";
    SettingsStore store(file, s);

    EXPECT_EQ(active_profile(store), s.profiles[0]);
    std::vector<ConnectionSummary> rows = connection_summaries(store);
    EXPECT_EQ(rows, (std::vector<ConnectionSummary>{{"dup", "First", "https://a.example", true},
                                                    {"x", "X", "https://x.example", false},
                                                    {"dup", "Second", "https://b.example", true}}));

    // Saving by id updates the first match only.
    Result<std::string> r = save_profile(store, std::string("dup"), "Renamed", "https://c.example", std::nullopt);
    EXPECT_EQ(*r, "dup");
    EXPECT_EQ(store.snapshot().profiles[0].name, "Renamed");
    EXPECT_EQ(store.snapshot().profiles[2].name, "Second");

    remove_profile(store, "dup");
    EXPECT_EQ(store.snapshot().profiles, (std::vector<Profile>{{"x", "X", "https://x.example", ""}}));
    EXPECT_EQ(store.snapshot().activeProfile, "x");
}

TEST_F(SettingsProfiles, IdsAreComparedExactly) {
    Settings s = base();
    s.profiles = {{"abc", "A", "https://a.example", ""}};
    s.activeProfile = "ABC";
    SettingsStore store(file, s);
    EXPECT_FALSE(active_profile(store));
    EXPECT_FALSE(connection_summaries(store)[0].active);
}

TEST_F(SettingsProfiles, NoActiveProfile) {
    Settings s = base();
    s.profiles = {{"abc", "A", "https://a.example", ""}};
    SettingsStore store(file, s);
    EXPECT_FALSE(active_profile(store));
    EXPECT_EQ(connection_summaries(store), (std::vector<ConnectionSummary>{{"abc", "A", "https://a.example", false}}));
}

}  // namespace
}  // namespace orvel
