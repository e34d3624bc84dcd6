// Runs the built pack-assets (next to this test program) and reads back what it wrote.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.hpp"

extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;

// --- a minimal PNG writer (8-bit RGBA, stored deflate blocks), so the icon's pixels are known ---

std::uint32_t crc32(std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_chunk(std::string& out, std::string_view type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    put_be32(out, crc32(body));
}

std::string png_rgba(std::uint32_t width, std::uint32_t height, const std::string& rgba) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) raw += '\0' + rgba.substr(y * width * 4, width * 4);
    std::string zlib = "\x78\x01";
    for (std::size_t pos = 0;;) {
        std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        bool last = pos + n == raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
                 static_cast<char>((~n >> 8) & 0xFF)};
        zlib += raw.substr(pos, n);
        pos += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(zlib, (b << 16) | a);

    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr += {8, 6, 0, 0, 0};  // 8-bit RGBA, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", "");
    return png;
}

// Every pixel different, alpha included, so a swapped channel or row shows.
std::string icon_pixels(std::uint32_t width, std::uint32_t height) {
    std::string rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            rgba += {static_cast<char>(x * 8), static_cast<char>(y * 8), static_cast<char>(x + y), static_cast<char>(255 - x)};
    return rgba;
}

// --- reading the generated source back ---

struct Generated {
    std::vector<std::string> keys;
    std::vector<std::string> streams;  // in the order of keys
    std::string icon;
    std::string text;
};

std::string parse_bytes(const std::string& text, std::size_t open, std::size_t close) {
    std::string bytes;
    std::istringstream in(text.substr(open + 1, close - open - 1));
    std::string token;
    while (std::getline(in, token, ',')) {
        if (token.find_first_not_of(" \n") == std::string::npos) continue;
        bytes.push_back(static_cast<char>(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

std::string parse_c_string(const std::string& text, std::size_t& pos) {
    std::string out;
    ++pos;  // opening quote
    while (text[pos] != '"') {
        if (text[pos] == '\\') {
            out.push_back(static_cast<char>(std::stoul(text.substr(pos + 1, 3), nullptr, 8)));
            pos += 4;
        } else {
            out.push_back(text[pos++]);
        }
    }
    ++pos;
    return out;
}

Generated parse_generated(const std::string& text) {
    Generated g;
    g.text = text;
    std::map<std::string, std::string> arrays;
    const std::string array_intro = "static const unsigned char ";
    for (std::size_t pos = 0; (pos = text.find(array_intro, pos)) != std::string::npos;) {
        std::size_t name_begin = pos + array_intro.size();
        std::string name = text.substr(name_begin, text.find('[', name_begin) - name_begin);
        std::size_t open = text.find('{', name_begin);
        std::size_t close = text.find("};", open);
        arrays[name] = parse_bytes(text, open, close);
        pos = close;
    }
    std::size_t table = text.find("static const AssetEntry asset_entries[] = {");
    std::size_t table_end = text.find("};", table);
    for (std::size_t pos = text.find("{\"", table); pos < table_end; pos = text.find("{\"", pos)) {
        ++pos;
        g.keys.push_back(parse_c_string(text, pos));
        std::size_t name_begin = text.find_first_not_of(", ", pos);
        std::string name = text.substr(name_begin, text.find(',', name_begin) - name_begin);
        g.streams.push_back(arrays.at(name));
    }
    g.icon = arrays.at("window_icon_rgba");
    return g;
}

// --- running the tool ---

struct RunResult {
    int exit_code;
    std::string err;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class PackAssets : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = fs::read_symlink("/proc/self/exe").parent_path() / "pack-assets";
        if (!fs::exists(tool_)) GTEST_SKIP() << "pack-assets is not built next to the tests";
        std::string pattern = (fs::temp_directory_path() / "pack-assets-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        dist_ = dir_ / "dist";
        icon_ = dir_ / "icon.png";
        out_ = dir_ / "out" / "table.cpp";
        fs::create_directories(dist_);
        fs::create_directories(out_.parent_path());
        write_text(icon_, png_rgba(32, 32, icon_pixels(32, 32)));
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    RunResult run(const std::vector<std::string>& args) {
        fs::path err_file = dir_ / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv_text = {tool_.string()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return {-1, "spawn failed"};
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(err_file)};
    }
    RunResult pack() { return run({dist_.string(), icon_.string(), out_.string()}); }

    fs::path tool_, dir_, dist_, icon_, out_;
};

TEST_F(PackAssets, PacksEveryRegularFileSortedAndRoundTrips) {
    std::string binary;
    for (int i = 0; i < 512; ++i) binary.push_back(static_cast<char>(i * 37));
    std::string script;
    for (int i = 0; script.size() < 200000; ++i) script += "const v" + std::to_string(i) + " = " + std::to_string(i * 31 % 977) + ";\n";
    const std::map<std::string, std::string> files = {
        {"/index.html", "<!doctype html><script type=module src=./assets/index-Ab_3-x9Z.js></script>"},
        {"/assets/index-Ab_3-x9Z.js", script},
        {"/__desktop/quick.html", "quick"},
        {"/a/b/c/deep.txt", "deep"},
        {"/bytes.bin", binary},
        {"/empty.txt", ""},
        {"/Upper.txt", "sorted before lower case"},
        {"/odd \"name\" \\ ?\?= caf\xC3\xA9.txt", "odd"},
    };
    for (const auto& [key, bytes] : files) write_text(dist_.string() + key, bytes);
    // Links are not followed: neither the file nor the folder behind them is packed twice.
    fs::create_symlink("index.html", dist_ / "link.html");
    fs::create_directory_symlink("a", dist_ / "linked-folder");
    fs::create_directory_symlink("..", dist_ / "a" / "loop");

    RunResult r = pack();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(out_.string() + ".tmp"));
    const std::string text = read_text(out_);
    Generated g = parse_generated(text);

    std::vector<std::string> expected_keys;
    for (const auto& [key, bytes] : files) expected_keys.push_back(key);  // std::map: byte order
    ASSERT_EQ(g.keys, expected_keys);

    std::vector<AssetEntry> entries;
    for (std::size_t i = 0; i < g.keys.size(); ++i)
        entries.push_back({g.keys[i].c_str(), reinterpret_cast<const unsigned char*>(g.streams[i].data()),
                           g.streams[i].size()});
    AssetSet assets(entries);
    for (const auto& [key, bytes] : files) EXPECT_EQ(assets.get(key), bytes) << key;
    auto script_at = std::find(g.keys.begin(), g.keys.end(), "/assets/index-Ab_3-x9Z.js") - g.keys.begin();
    EXPECT_LT(g.streams.at(script_at).size(), script.size() / 4) << "not compressed";

    EXPECT_EQ(g.icon, icon_pixels(32, 32));
    EXPECT_NE(text.find("WindowIcon default_window_icon() { return {32, 32, window_icon_rgba}; }"), std::string::npos);
    EXPECT_NE(text.find("std::span<const AssetEntry> embedded_asset_entries() { return asset_entries; }"),
              std::string::npos);

    // Reproducible: the same input gives the same bytes.
    ASSERT_EQ(pack().exit_code, 0);
    EXPECT_EQ(read_text(out_), text);
}

TEST_F(PackAssets, RefusesBadInputAndLeavesTheOldOutput) {
    write_text(out_, "previous output");
    write_text(dist_ / "index.html", "entry");
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    const fs::path empty_dir = dir_ / "empty";
    const fs::path nested_only = dir_ / "nested-only";
    const fs::path link_only = dir_ / "link-only";
    fs::create_directories(empty_dir / "sub");
    write_text(nested_only / "sub" / "index.html", "not at the top");
    fs::create_directories(link_only);
    fs::create_symlink(dist_ / "index.html", link_only / "index.html");
    auto icon_file = [&](const std::string& name, const std::string& bytes) {
        write_text(dir_ / name, bytes);
        return (dir_ / name).string();
    };
    const Case cases[] = {
        {"empty folder", {empty_dir.string(), icon_.string(), out_.string()}},
        {"index.html only below the top", {nested_only.string(), icon_.string(), out_.string()}},
        {"index.html only as a link", {link_only.string(), icon_.string(), out_.string()}},
        {"no such folder", {(dir_ / "missing").string(), icon_.string(), out_.string()}},
        {"icon 16x16", {dist_.string(), icon_file("16.png", png_rgba(16, 16, icon_pixels(16, 16))), out_.string()}},
        {"icon 32x33", {dist_.string(), icon_file("33.png", png_rgba(32, 33, icon_pixels(32, 33))), out_.string()}},
        {"icon not a PNG", {dist_.string(), icon_file("text.png", "not a png"), out_.string()}},
        {"no icon", {dist_.string(), (dir_ / "none.png").string(), out_.string()}},
        {"missing argument", {dist_.string(), icon_.string()}},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_NE(r.exit_code, 0) << c.name;
        EXPECT_FALSE(r.err.empty()) << c.name;
        EXPECT_EQ(read_text(out_), "previous output") << c.name;
    }
    RunResult r = run({dist_.string(), icon_.string(), (dir_ / "no-such-dir" / "t.cpp").string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace orvel
