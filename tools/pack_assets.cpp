// pack-assets DIST_DIR ICON_32_PNG OUT_CPP
//
// Compresses every regular file under DIST_DIR (symlinks are not followed) as one
// Brotli stream and writes a C++ source that defines the sorted asset table and the
// decoded 32x32 window icon. The output is byte-for-byte reproducible.
#include <brotli/encode.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The run-time side refuses to decode anything larger (kMaxDecodedAssetSize).
constexpr std::uintmax_t kMaxAssetSize = 64u << 20;
constexpr int kIconSide = 32;
constexpr std::size_t kIconBytes = kIconSide * kIconSide * 4;

struct SourceFile {
    std::string key;  // "/" + path relative to DIST_DIR, "/"-separated
    fs::path path;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path.string());
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad()) fail("cannot read " + path.string());
    return std::move(data).str();
}

void walk(const fs::path& dir, const std::string& prefix, std::vector<SourceFile>& out) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        // symlink_status: a link is neither a directory nor a regular file here.
        fs::file_status status = entry.symlink_status();
        std::string key = prefix + "/" + entry.path().filename().string();
        if (fs::is_directory(status))
            walk(entry.path(), key, out);
        else if (fs::is_regular_file(status))
            out.push_back({key, entry.path()});
    }
}

std::vector<SourceFile> collect(const fs::path& dist) {
    if (!fs::is_directory(dist)) fail(dist.string() + " is not a folder");
    std::vector<SourceFile> files;
    walk(dist, "", files);
    if (files.empty()) fail(dist.string() + " holds no files");
    // Byte order, the same order the run-time lookup searches in.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    bool has_index = std::any_of(files.begin(), files.end(), [](const SourceFile& f) { return f.key == "/index.html"; });
    if (!has_index) fail(dist.string() + " has no index.html");
    return files;
}

std::vector<std::uint8_t> compress(const std::string& data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) fail("input too large to compress");
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()))
        fail("compression failed");
    out.resize(size);
    return out;
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::vector<std::uint8_t> decode_icon(const fs::path& path) {
    std::string png = read_file(path);
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
    if (!ctx) fail("out of memory");
    auto check = [&](int rc) {
        if (rc != 0) fail(path.string() + ": " + spng_strerror(rc));
    };
    check(spng_set_png_buffer(ctx.get(), png.data(), png.size()));
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr));
    if (ihdr.width != kIconSide || ihdr.height != kIconSide)
        fail(path.string() + " is " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
             ", not 32x32");
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));
    if (size != kIconBytes) fail(path.string() + ": unexpected decoded size");
    std::vector<std::uint8_t> rgba(size);
    // SPNG_DECODE_TRNS: a palette or RGB icon keeps its transparent colour.
    check(spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    return rgba;
}

// Anything but plain printable ASCII becomes an octal escape ("?" too, against trigraphs).
std::string c_string_literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

void append_bytes(std::string& out, const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size; ++i) {
        out += (i % 20 == 0) ? "\n    " : " ";
        out += "0x";
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
        out += ',';
    }
    out += '\n';
}

std::string emit(const std::vector<SourceFile>& files, const std::vector<std::vector<std::uint8_t>>& streams,
                 std::uintmax_t decoded_total, const std::vector<std::uint8_t>& icon) {
    std::size_t stored_total = 0;
    for (const auto& s : streams) stored_total += s.size();

    std::string out;
    out += "// Generated by pack-assets. Do not edit.\n";
    out += "// " + std::to_string(files.size()) + " files: " + std::to_string(stored_total) + " bytes stored for " +
           std::to_string(decoded_total) + " decoded.\n";
    out += "#include \"assets/assets.hpp\"\n\nnamespace orvel {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out += "\n// " + c_string_literal(files[i].key) + "\n";
        out += "static const unsigned char asset_" + std::to_string(i) + "[] = {";
        append_bytes(out, streams[i].data(), streams[i].size());
        out += "};\n";
    }
    out += "\nstatic const AssetEntry asset_entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name = "asset_" + std::to_string(i);
        out += "    {" + c_string_literal(files[i].key) + ", " + name + ", sizeof " + name + "},\n";
    }
    out += "};\n\n";
    out += "static const unsigned char window_icon_rgba[" + std::to_string(icon.size()) + "] = {";
    append_bytes(out, icon.data(), icon.size());
    out += "};\n\n";
    out += "std::span<const AssetEntry> embedded_asset_entries() { return asset_entries; }\n\n";
    out += "WindowIcon default_window_icon() { return {" + std::to_string(kIconSide) + ", " +
           std::to_string(kIconSide) + ", window_icon_rgba}; }\n\n";
    out += "}  // namespace orvel\n";
    return out;
}

// Through a temporary file, so that an interrupted build leaves no half-written source.
void write_atomically(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail("cannot create " + tmp.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            fail("cannot write " + tmp.string());
        }
    }
    fs::rename(tmp, path);
}

int run(const fs::path& dist, const fs::path& icon_path, const fs::path& out_path) {
    std::vector<SourceFile> files = collect(dist);
    std::vector<std::uint8_t> icon = decode_icon(icon_path);
    std::vector<std::vector<std::uint8_t>> streams;
    std::uintmax_t decoded_total = 0;
    for (const SourceFile& f : files) {
        if (fs::file_size(f.path) > kMaxAssetSize) fail(f.path.string() + " is larger than 64 MiB");
        std::string data = read_file(f.path);
        if (data.size() > kMaxAssetSize) fail(f.path.string() + " is larger than 64 MiB");
        decoded_total += data.size();
        streams.push_back(compress(data));
    }
    write_atomically(out_path, emit(files, streams, decoded_total, icon));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: pack-assets DIST_DIR ICON_32_PNG OUT_CPP\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "pack-assets: " << e.what() << '\n';
        return 1;
    }
}
