#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "driver_fixture.hpp"
#include "common/base64.hpp"
#include "driver/driver_state.hpp"
#include "driver/ops.hpp"
#include "driver/screenshot.hpp"
#include "driver/tools.hpp"

namespace orvel {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_async;



std::string target(const std::string& session) {
    return R"({"display_id":"primary","kind":"desktop","session":")" + session + R"("})";
}

// The application's driver state on the fake driver, whose scenario each test chooses.
class DriverOpsTest : public DriverStateTest {
protected:
    void make_driver(json mcp = json::object(), std::string path = kFakeDriver) {
        write_scenario(std::move(mcp));
        make_state(path);
        driver->child_env = {{"CUA_FAKE_SCENARIO", (dir / "scenario.json").string()}};
    }
    // What driver processes started from now on do.
    void write_scenario(json mcp) {
        mcp["record"] = (dir / "stdin").string();
        json scenario{{"record", (dir / "argv").string()},
                      {"permissions", {{"stdout", "Accessibility: granted\nScreen Recording: granted\n"}}},
                      {"mcp", mcp}};
        std::ofstream(dir / "scenario.json") << scenario.dump();
    }

    OpResult op(json msg) { return block(rt, run_op(driver, rt.blocking(), std::move(msg))); }

    // The "params" of every tools/call line the driver received, byte for byte.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        std::istringstream lines(read_file(dir / "stdin"));
        const std::string marker = R"("method":"tools/call","params":)";
        for (std::string line; std::getline(lines, line);) {
            auto at = line.find(marker);
            if (at != std::string::npos) out.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
        }
        return out;
    }
    std::string last_call() {
        auto all = calls();
        return all.empty() ? "" : all.back();
    }

    // Runs `msg` as the link's operation task does (on a strand, with a cancellation
    // slot) and, once the driver has received `marker` `times` times, ends it as the
    // link does when the connection drops: a terminal cancellation on that strand.
    // "cancelled" when the operation ended by its cancellation, else what it returned.
    std::string op_cancelled_at(json msg, const std::string& marker, std::size_t times) {
        auto strand = asio::make_strand(rt.io());
        auto signal = std::make_shared<asio::cancellation_signal>();
        auto done = asio::co_spawn(strand, wrapped(run_op(driver, rt.blocking(), std::move(msg))),
                                   asio::bind_cancellation_slot(signal->slot(), asio::use_future));
        auto received = [&] {
            std::string record = read_file(dir / "stdin");
            std::size_t n = 0;
            for (auto at = record.find(marker); at != std::string::npos; at = record.find(marker, at + 1)) ++n;
            return n >= times;
        };
        while (!received() && done.wait_for(5ms) != std::future_status::ready) {
        }
        asio::post(strand, [signal] { signal->emit(asio::cancellation_type::terminal); });
        try {
            auto result = *done.get();
            return result ? "succeeded" : "failed: " + result.error();
        } catch (const boost::system::system_error& e) {
            return e.code() == asio::error::operation_aborted ? "cancelled" : e.what();
        }
    }

    // How often the driver program was run with exactly `args`.
    int runs(const json& args) {
        int n = 0;
        std::istringstream lines(read_file(dir / "argv"));
        for (std::string line; std::getline(lines, line);) n += json::parse(line) == args;
        return n;
    }

    void set_scale(const std::string& session, double scale) {
        std::lock_guard lock(driver->inner_mutex);
        driver->inner.screenshot_scales[session] = scale;
    }
    double scale_of(const std::string& session) {
        std::lock_guard lock(driver->inner_mutex);
        auto it = driver->inner.screenshot_scales.find(session);
        return it == driver->inner.screenshot_scales.end() ? 1 : it->second;
    }
};

TEST_F(DriverOpsTest, ArgumentsFollowTheFieldRules) {
    make_driver();
    set_scale("s2", 2);
    const std::string D = target("default");
    struct Case {
        const char* msg;
        std::string sent;
    } cases[] = {
        {R"({"op":"click","x":100.5,"y":20,"session":"s2"})",
         R"({"arguments":{"button":"left","count":1,"target":)" + target("s2") + R"(,"x":201.0,"y":40.0},"name":"click"})"},
        {R"({"op":"click","count":0,"x":1,"y":2})",
         R"({"arguments":{"button":"left","count":1,"target":)" + D + R"(,"x":1.0,"y":2.0},"name":"click"})"},
        {R"({"op":"click","count":7,"button":"right","modifiers":["ctrl",5]})",
         R"({"arguments":{"button":"right","count":3,"modifier":["ctrl",5],"target":)" + D + R"(,"x":0.0,"y":0.0},"name":"click"})"},
        {R"({"op":"click","count":2.0,"button":3})",
         R"({"arguments":{"button":"left","count":1,"target":)" + D + R"(,"x":0.0,"y":0.0},"name":"click"})"},
        {R"({"op":"click","count":-1,"x":"7","y":null})",
         R"({"arguments":{"button":"left","count":1,"target":)" + D + R"(,"x":0.0,"y":0.0},"name":"click"})"},
        {R"({"op":"move","x":2.5,"y":-2.5})",
         R"({"arguments":{"target":)" + D + R"(,"x":3.0,"y":-3.0},"name":"move_cursor"})"},
        {R"({"op":"move","x":0.5,"y":-0.4})",
         R"({"arguments":{"target":)" + D + R"(,"x":1.0,"y":-0.0},"name":"move_cursor"})"},
        {R"({"op":"scroll"})",
         R"({"arguments":{"amount":3,"direction":"down","target":)" + D + R"(},"name":"scroll"})"},
        {R"({"op":"scroll","amount":0,"direction":"up","x":4})",
         R"({"arguments":{"amount":1,"direction":"up","target":)" + D + R"(},"name":"scroll"})"},
        {R"({"op":"scroll","amount":80,"x":"a","y":5})",
         R"({"arguments":{"amount":50,"direction":"down","target":)" + D + R"(,"x":0.0,"y":5.0},"name":"scroll"})"},
        {R"({"op":"drag","from":[10],"modifiers":["shift"]})",
         R"({"arguments":{"from_x":10.0,"from_y":0.0,"modifier":["shift"],"target":)" + D +
             R"(,"to_x":0.0,"to_y":0.0},"name":"drag"})"},
        {R"({"op":"drag","from":[1,"2"],"to":[3.5,4],"session":"s2"})",
         R"({"arguments":{"from_x":2.0,"from_y":0.0,"target":)" + target("s2") +
             R"(,"to_x":7.0,"to_y":8.0},"name":"drag"})"},
        {R"({"op":"key","key":"t","modifiers":["cmd","shift"]})",
         R"({"arguments":{"keys":["cmd","shift","t"],"target":)" + D + R"(},"name":"hotkey"})"},
        {R"({"op":"key","key":"Return","modifiers":"cmd"})",
         R"({"arguments":{"key":"Return","target":)" + D + R"(},"name":"press_key"})"},
        {R"({"op":"key"})", R"({"arguments":{"key":"","target":)" + D + R"(},"name":"press_key"})"},
        {R"({"op":"type","text":"héllo \"you\"","session":""})",
         R"({"arguments":{"target":)" + target("") + R"(,"text":"héllo \"you\""},"name":"type_text"})"},
        {R"({"op":"clipboard_write","text":"x"})", R"({"arguments":{"text":"x"},"name":"clipboard_write"})"},
        {R"({"op":"clipboard_read"})", R"({"arguments":{"include_text":true},"name":"clipboard_read"})"},
        {R"({"op":"screenshot","max":-5})", R"({"arguments":{"max_image_dimension":0},"name":"get_desktop_state"})"},
        {R"({"op":"screenshot","max":1099511627776})",
         R"({"arguments":{"max_image_dimension":4294967295},"name":"get_desktop_state"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        auto result = op(json::parse(c.msg));
        EXPECT_TRUE(result.ok()) << result.error();
        const std::string name = json::parse(c.msg)["op"];
        if (result.ok() && name != "screenshot" && name != "clipboard_read") {
            EXPECT_EQ(to_text(*result), "{}");
        }
        EXPECT_EQ(last_call(), c.sent);
    }
}

TEST_F(DriverOpsTest, NonFiniteCoordinatesAreSentAsNull) {
    make_driver();
    set_scale("default", 10);
    auto result = op(json::parse(R"({"op":"move","x":1e308,"y":1})"));
    EXPECT_EQ(last_call(), R"({"arguments":{"target":)" + target("default") + R"(,"x":null,"y":10.0},"name":"move_cursor"})");
    // The driver refuses the null; its text is the operation's error.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "move_cursor: argument x must be number");
}

TEST_F(DriverOpsTest, UnknownOperationsNeverReachTheDriver) {
    make_driver();
    struct Case {
        json msg;
        std::string error;
    } cases[] = {
        {json::parse(R"({"op":"Click"})"), "Unknown op Click"},
        {json::parse(R"({"op":""})"), "Unknown op "},
        {json::parse(R"({"op":7})"), "Unknown op "},
        {json::object(), "Unknown op "},
        {json(5), "Unknown op "},
        {json::parse(R"(["screenshot"])"), "Unknown op "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg.dump());
        auto result = op(c.msg);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(dir / "argv"));
}

TEST_F(DriverOpsTest, RepliesOfTheQueries) {
    make_driver({{"cursor", {{"x", 10.5}, {"y", 20.4}}},
                 {"screen", {{"width", 1440}, {"height", 900}, {"scale", 2}}},
                 {"clipboard", "from the clipboard"}});
    struct Case {
        const char* msg;
        const char* reply;
    } cases[] = {
        {R"({"op":"cursor"})", R"({"x":11.0,"y":20.0})"},
        {R"({"op":"screen"})", R"({"height":900.0,"scale":2.0,"width":1440.0})"},
        {R"({"op":"clipboard_read"})", R"({"text":"from the clipboard"})"},
        {R"({"op":"clipboard_write","text":"new text"})", "{}"},
        {R"({"op":"clipboard_read"})", R"({"text":"new text"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        auto result = op(json::parse(c.msg));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(to_text(*result), c.reply);
    }
    // The screen is asked once, then served from the cache.
    ASSERT_TRUE(op(json::parse(R"({"op":"screen"})")).ok());
    int asked = 0;
    for (const auto& call : calls()) asked += call.find("get_screen_size") != std::string::npos;
    EXPECT_EQ(asked, 1);
}

TEST_F(DriverOpsTest, NestedAndTextOnlyPayloadsAreRead) {
    make_driver({{"nested", true},
                 {"textOnly", true},
                 {"cursor", {{"x", 3}, {"y", 4}}},
                 {"screen", {{"width", 800}, {"height", 600}, {"scale", 1.5}}}});
    auto cursor = op(json::parse(R"({"op":"cursor"})"));
    ASSERT_TRUE(cursor.ok()) << cursor.error();
    EXPECT_EQ(to_text(*cursor), R"({"x":3.0,"y":4.0})");
    auto screen = op(json::parse(R"({"op":"screen"})"));
    ASSERT_TRUE(screen.ok()) << screen.error();
    EXPECT_EQ(to_text(*screen), R"({"height":600.0,"scale":1.5,"width":800.0})");
}

// The Linux driver's answers when it has nothing to give: an empty or non-text clipboard
// and, on native Wayland before any move, a pointer it cannot place.
TEST_F(DriverOpsTest, LinuxDriverWithoutClipboardTextOrPointer) {
    make_driver({{"strict", true}, {"clipboard", nullptr}, {"cursor", nullptr}});
    struct Case {
        const char* msg;
        std::string reply;  // empty: fails with `error`
        std::string error;
    } cases[] = {
        {R"({"op":"clipboard_read"})", R"({"text":""})", ""},
        {R"({"op":"cursor"})", "", POINTER_UNKNOWN_TEXT},
        // The strict driver wants a place for a scroll: the pointer's is unknown too.
        {R"({"op":"scroll"})", "", POINTER_UNKNOWN_TEXT},
        {R"({"op":"scroll","x":5,"y":6})", "{}", ""},
        {R"({"op":"clipboard_write","text":"now text"})", "{}", ""},
        {R"({"op":"clipboard_read"})", R"({"text":"now text"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        auto result = op(json::parse(c.msg));
        if (c.reply.empty()) {
            ASSERT_FALSE(result.ok()) << to_text(*result);
            EXPECT_EQ(result.error(), c.error);
        } else {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(to_text(*result), c.reply);
        }
    }
}

TEST_F(DriverOpsTest, PointerPayloadsWithoutAPlaceAreErrors) {
    // Each answer given for get_cursor_position in place of the driver's own.
    const json answers[] = {
        {{"available", false}, {"x", 10}, {"y", 20}},
        {{"x", 10}},
        {{"position", {{"y", 20}}}},
        {{"x", "10"}, {"y", 20}},
        {{"source", "synthetic"}},
    };
    for (const json& payload : answers) {
        SCOPED_TRACE(payload.dump());
        json result{{"content", json::array({{{"type", "text"}, {"text", payload.dump()}}})}, {"structuredContent", payload}};
        json reply{{"jsonrpc", "2.0"}, {"id", "{{id}}"}, {"result", std::move(result)}};
        make_driver({{"raw", json::array({{{"lines", json::array({reply})},
                                           {"after", {{"tool", "get_cursor_position"}}},
                                           {"mode", "instead"}}})}});
        auto cursor = op(json::parse(R"({"op":"cursor"})"));
        ASSERT_FALSE(cursor.ok()) << to_text(*cursor);
        EXPECT_EQ(cursor.error(), POINTER_UNKNOWN_TEXT);
    }
}

// A display that changes size under a running driver (a laptop docked): the cursor is scaled
// with the new screen size, read again after the first picture of the new size.
TEST_F(DriverOpsTest, ResolutionChangeRereadsTheScreenSize) {
    make_driver({{"screens", json::array({{{"width", 1280}, {"height", 800}, {"scale", 1}},
                                          {{"width", 1920}, {"height", 1080}, {"scale", 1}}})},
                 {"screenshot", {{"channels", 3}}},
                 {"cursor", {{"x", 960}, {"y", 540}}}});
    auto cursor_after_shot = [&] {
        auto shot = op(json::parse(R"({"op":"screenshot","max":640})"));
        EXPECT_TRUE(shot.ok()) << shot.error();
        auto cursor = op(json::parse(R"({"op":"cursor"})"));
        EXPECT_TRUE(cursor.ok()) << cursor.error();
        return cursor.ok() ? to_text(*cursor) : cursor.error();
    };
    auto screen_reads = [&] {
        int n = 0;
        for (const auto& call : calls()) n += call.find("get_screen_size") != std::string::npos;
        return n;
    };
    EXPECT_EQ(cursor_after_shot(), R"({"x":480.0,"y":270.0})");  // 1280x800 sent at 640x400
    EXPECT_EQ(cursor_after_shot(), R"({"x":320.0,"y":180.0})");  // 1920x1080 sent at 640x360
    EXPECT_EQ(screen_reads(), 2);
    // The same size again keeps the size held.
    EXPECT_EQ(cursor_after_shot(), R"({"x":320.0,"y":180.0})");
    EXPECT_EQ(screen_reads(), 2);
}

// A Retina-sized screen: 1512x982 points at scale 2, pictures of 3024x1964 pixels.
TEST_F(DriverOpsTest, ScreenshotRoadScalesCoordinatesPerSession) {
    make_driver({{"screen", {{"width", 1512}, {"height", 982}, {"scale", 2}}},
                 {"screenshot", {{"channels", 3}}},
                 {"cursor", {{"x", 756}, {"y", 491}}}});
    auto shot = op(json::parse(R"({"op":"screenshot","max":1280})"));
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(last_call(), R"({"arguments":{"max_image_dimension":1280},"name":"get_desktop_state"})");
    EXPECT_EQ((*shot)["mime"], "image/jpeg");
    ASSERT_TRUE((*shot)["width"].is_number_integer());
    ASSERT_TRUE((*shot)["height"].is_number_integer());
    EXPECT_EQ((*shot)["width"], 1280);
    EXPECT_EQ((*shot)["height"], 831);
    ASSERT_TRUE((*shot)["full_width"].is_number_float());
    EXPECT_EQ(to_text((*shot)["full_width"]), "3024.0");
    EXPECT_EQ(to_text((*shot)["full_height"]), "1964.0");
    auto bytes = base64_decode((*shot)["image"].get<std::string>());
    ASSERT_TRUE(bytes.ok());
    ASSERT_GE(bytes->size(), 3u);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    auto picture = screenshot::decode(*bytes);
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->width, 1280u);
    EXPECT_EQ(picture->height, 831u);

    ASSERT_TRUE(op(json::parse(R"({"op":"click","x":100,"y":800})")).ok());
    EXPECT_EQ(last_call(), R"({"arguments":{"button":"left","count":1,"target":)" + target("default") +
                               R"(,"x":236.0,"y":1890.0},"name":"click"})");
    // Another session took no screenshot: its coordinates are the driver's own.
    ASSERT_TRUE(op(json::parse(R"({"op":"click","x":100,"y":800,"session":"other"})")).ok());
    EXPECT_EQ(last_call(), R"({"arguments":{"button":"left","count":1,"target":)" + target("other") +
                               R"(,"x":100.0,"y":800.0},"name":"click"})");

    // The cursor comes back in the pixels of the picture the session was shown.
    auto cursor = op(json::parse(R"({"op":"cursor"})"));
    ASSERT_TRUE(cursor.ok()) << cursor.error();
    EXPECT_EQ(to_text(*cursor), R"({"x":640.0,"y":416.0})");
    auto other = op(json::parse(R"({"op":"cursor","session":"other"})"));
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(to_text(*other), R"({"x":756.0,"y":491.0})");

    // A picture that already fits leaves the scale at 1.
    ASSERT_TRUE(op(json::parse(R"({"op":"screenshot"})")).ok());
    EXPECT_EQ(scale_of("default"), 1.0);
}

TEST_F(DriverOpsTest, CursorOnAPictureOfAnotherResolution) {
    // 2560-pixel pictures of a 1440-point screen, sent at 1280.
    make_driver({{"screen", {{"width", 1440}, {"height", 900}, {"scale", 1}}},
                 {"screenshot", {{"width", 2560}, {"height", 1600}, {"channels", 3}}},
                 {"cursor", {{"x", 720}, {"y", 450}}}});
    ASSERT_TRUE(op(json::parse(R"({"op":"screenshot","max":1280})")).ok());
    auto cursor = op(json::parse(R"({"op":"cursor"})"));
    ASSERT_TRUE(cursor.ok()) << cursor.error();
    EXPECT_EQ(to_text(*cursor), R"({"x":640.0,"y":400.0})");
}

TEST_F(DriverOpsTest, ScreenshotFullSizeComesFromThePayloadWhenGiven) {
    make_driver({{"screenshot", {{"width", 64}, {"height", 40}, {"originalWidth", 5000}, {"originalHeight", 2.5}}}});
    auto shot = op(json::parse(R"({"op":"screenshot"})"));
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(to_text((*shot)["full_width"]), "5000.0");
    EXPECT_EQ(to_text((*shot)["full_height"]), "2.5");
    EXPECT_EQ((*shot)["width"], 64);
}

TEST_F(DriverOpsTest, ScreenshotFormatAndQuality) {
    make_driver({{"screenshot", {{"width", 96}, {"height", 60}, {"channels", 4}}}});
    // The driver's own picture, to encode the same job directly.
    auto raw = block(rt, call_tool(driver, "get_desktop_state", json{{"max_image_dimension", 0}}, 15));
    ASSERT_TRUE(raw.ok()) << raw.error();
    auto png = base64_decode((*raw)["content"][1]["data"].get<std::string>());
    ASSERT_TRUE(png.ok());
    struct Case {
        const char* msg;
        bool jpeg;
        int quality;
    } cases[] = {
        {R"({"op":"screenshot"})", true, 70},
        {R"({"op":"screenshot","quality":5})", true, 20},
        {R"({"op":"screenshot","quality":100})", true, 95},
        {R"({"op":"screenshot","quality":50.5})", true, 70},
        {R"({"op":"screenshot","quality":-3})", true, 70},
        {R"({"op":"screenshot","format":"PNG","quality":40})", true, 40},
        {R"({"op":"screenshot","format":"png"})", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        auto shot = op(json::parse(c.msg));
        ASSERT_TRUE(shot.ok()) << shot.error();
        EXPECT_EQ((*shot)["mime"], c.jpeg ? "image/jpeg" : "image/png");
        auto expected = encode_screenshot(*png, 0, c.jpeg, c.quality);
        ASSERT_TRUE(expected.ok());
        EXPECT_EQ((*shot)["image"], base64_encode(expected->bytes));
    }
}

TEST_F(DriverOpsTest, FailedScreenshotsKeepTheSessionsScale) {
    // The driver's reply replaced by one with this content (the SDK would refuse to send bad base64).
    auto answer = [](json content) {
        json reply{{"jsonrpc", "2.0"}, {"id", "{{id}}"}, {"result", {{"content", std::move(content)}}}};
        json rule{{"lines", json::array({reply})}, {"after", {{"tool", "get_desktop_state"}}}, {"mode", "instead"}};
        return json{{"raw", json::array({rule})}};
    };
    auto image = [](json data) { return json{{"type", "image"}, {"data", std::move(data)}}; };
    struct Case {
        json mcp;
        std::string error;
    } cases[] = {
        {answer(json::array({image("!!!!")})), "invalid base64: byte 33 at offset 0"},
        {answer(json::array({{{"type", "text"}, {"text", "{}"}}, image(5), image("abc")})), "invalid base64: length 3"},
        {{{"screenshot", {{"base64", "R0lGODlhAQABAAAAACw="}}}}, "unreadable screenshot: "},
        {{{"screenshot", {{"base64", base64_encode(std::vector<std::uint8_t>{'h', 'i'})}}}}, "unreadable screenshot: "},
        {answer(json::array({image(5), {{"type", "Image"}, {"data", "AAAA"}}, "image"})),
         "Cua Driver returned no screenshot (Screen Recording permission?)"},
        {answer("not a list"), "Cua Driver returned no screenshot (Screen Recording permission?)"},
        {{{"refuse", {{"get_desktop_state", {{"text", "  Screen Recording is off \n"}}}}}}, "Screen Recording is off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        make_driver(c.mcp);
        set_scale("default", 3);
        auto shot = op(json::parse(R"({"op":"screenshot","max":10})"));
        ASSERT_FALSE(shot.ok());
        EXPECT_EQ(shot.error().substr(0, c.error.size()), c.error);
        EXPECT_EQ(scale_of("default"), 3.0);
        std::lock_guard lock(driver->inner_mutex);
        EXPECT_TRUE(driver->inner.screenshot_sizes.empty());
    }
}

TEST_F(DriverOpsTest, RejectedTargetSwitchesToScopeOnce) {
    make_driver({{"legacy", "Invalid arguments: UNKNOWN field \"Target\""}});
    ASSERT_TRUE(op(json::parse(R"({"op":"click","x":1,"y":2})")).ok());
    ASSERT_TRUE(op(json::parse(R"({"op":"key","key":"a"})")).ok());
    const std::vector<std::string> expected{
        R"({"arguments":{"button":"left","count":1,"target":)" + target("default") + R"(,"x":1.0,"y":2.0},"name":"click"})",
        R"({"arguments":{"button":"left","count":1,"scope":"desktop","x":1.0,"y":2.0},"name":"click"})",
        R"({"arguments":{"key":"a","scope":"desktop"},"name":"press_key"})",
    };
    EXPECT_EQ(calls(), expected);
    std::lock_guard lock(driver->inner_mutex);
    EXPECT_TRUE(driver->inner.legacy_scope);
}

// What the driver learnt from its refusals, as one word per flag.
std::string learnt(DriverState& driver) {
    std::lock_guard lock(driver.inner_mutex);
    std::string words;
    if (driver.inner.legacy_scope) words += "scope ";
    if (driver.inner.no_image_limit) words += "image ";
    if (driver.inner.scroll_needs_point) words += "point ";
    return words;
}

// A driver that reads arguments strictly (as the Linux driver does), on a Retina-sized screen.
TEST_F(DriverOpsTest, StrictDriverIsFollowedAfterOneRefusalOfEachKind) {
    make_driver({{"strict", true},
                 {"screen", {{"width", 1512}, {"height", 982}, {"scale", 2}}},
                 {"screenshot", {{"channels", 3}}},
                 {"cursor", {{"x", 756}, {"y", 491}}}});
    auto shot = op(json::parse(R"({"op":"screenshot","max":1280})"));
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ((*shot)["mime"], "image/jpeg");
    EXPECT_EQ((*shot)["width"], 1280);
    EXPECT_EQ((*shot)["height"], 831);
    EXPECT_EQ(to_text((*shot)["full_width"]), "3024.0");
    auto bytes = base64_decode((*shot)["image"].get<std::string>());
    ASSERT_TRUE(bytes.ok());
    auto picture = screenshot::decode(*bytes);
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->width, 1280u);
    EXPECT_EQ(picture->height, 831u);

    for (const char* msg : {R"({"op":"click","x":100,"y":800})", R"({"op":"scroll"})", R"({"op":"key","key":"a"})",
                            R"({"op":"scroll","direction":"up","amount":5})", R"({"op":"scroll","x":10,"y":20})",
                            R"({"op":"screenshot","max":1280})"}) {
        auto result = op(json::parse(msg));
        EXPECT_TRUE(result.ok()) << msg << ": " << result.error();
    }
    auto cursor = op(json::parse(R"({"op":"cursor"})"));
    ASSERT_TRUE(cursor.ok()) << cursor.error();
    EXPECT_EQ(to_text(*cursor), R"({"x":640.0,"y":416.0})");

    const std::string scope = R"("scope":"desktop")";
    const std::vector<std::string> expected{
        R"({"arguments":{"max_image_dimension":1280},"name":"get_desktop_state"})",
        R"({"arguments":{},"name":"get_desktop_state"})",
        R"({"arguments":{"button":"left","count":1,"target":)" + target("default") +
            R"(,"x":236.0,"y":1890.0},"name":"click"})",
        R"({"arguments":{"button":"left","count":1,)" + scope + R"(,"x":236.0,"y":1890.0},"name":"click"})",
        R"({"arguments":{"amount":3,"direction":"down",)" + scope + R"(},"name":"scroll"})",
        R"({"arguments":{},"name":"get_cursor_position"})",
        // The pointer's place as the driver reports it, not scaled like the brain's coordinates.
        R"({"arguments":{"amount":3,"direction":"down",)" + scope + R"(,"x":756.0,"y":491.0},"name":"scroll"})",
        R"({"arguments":{"key":"a",)" + scope + R"(},"name":"press_key"})",
        R"({"arguments":{},"name":"get_cursor_position"})",
        R"({"arguments":{"amount":5,"direction":"up",)" + scope + R"(,"x":756.0,"y":491.0},"name":"scroll"})",
        R"({"arguments":{"amount":3,"direction":"down",)" + scope + R"(,"x":24.0,"y":47.0},"name":"scroll"})",
        R"({"arguments":{},"name":"get_desktop_state"})",
        R"({"arguments":{},"name":"get_cursor_position"})",
        R"({"arguments":{},"name":"get_screen_size"})",
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(learnt(*driver), "scope image point ");
}

// Which refusals teach which fallback: the first call of a tool is answered with a refusal.
class DriverFallbackTest : public DriverOpsTest {
protected:
    // An "isError" answer to the first call of `tool`, with this text and, when given, "structuredContent"."code".
    static json refused_once(const char* tool, const char* text, const char* code = nullptr) {
        json result{{"isError", true}, {"content", json::array({{{"type", "text"}, {"text", text}}})}};
        if (code) result["structuredContent"] = {{"code", code}};
        json reply{{"jsonrpc", "2.0"}, {"id", "{{id}}"}, {"result", std::move(result)}};
        return json{{"lines", json::array({reply})}, {"after", {{"tool", tool}}}, {"mode", "instead"}};
    }

    struct Case {
        const char* msg;
        json refusal;
        std::vector<std::string> sent;  // every tool call, in order
        std::string error;              // empty: the operation succeeds
        std::string learnt;
        json mcp = json::object();
    };

    void check(std::vector<Case> cases) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(c.msg) + " refused with " + c.refusal.dump());
            c.mcp["raw"] = json::array({c.refusal});
            c.mcp["cursor"] = {{"x", 7}, {"y", 9.5}};
            c.mcp["screenshot"] = {{"width", 32}, {"height", 20}};
            make_driver(c.mcp);
            auto result = op(json::parse(c.msg));
            if (c.error.empty()) {
                EXPECT_TRUE(result.ok()) << result.error();
            } else {
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(result.error(), c.error);
            }
            EXPECT_EQ(calls(), c.sent);
            EXPECT_EQ(learnt(*driver), c.learnt);
            fs::remove(dir / "stdin");
        }
    }

    const std::string D = target("default");
};

TEST_F(DriverFallbackTest, TargetRefusals) {
    const char* CLICK = R"({"op":"click","x":1,"y":2})";
    const std::string click = R"({"arguments":{"button":"left","count":1,"target":)" + D + R"(,"x":1.0,"y":2.0},"name":"click"})";
    const std::string click_scope = R"({"arguments":{"button":"left","count":1,"scope":"desktop","x":1.0,"y":2.0},"name":"click"})";
    check({
        {CLICK, refused_once("click", "desktop target accepts only kind and display_id"), {click, click_scope}, "", "scope "},
        {CLICK, refused_once("click", "no", "invalid_action_target"), {click, click_scope}, "", "scope "},
        {CLICK, refused_once("click", "refused", "invalid_arguments"), {click}, "refused", ""},
        {CLICK, refused_once("click", "missing field `x`"), {click}, "missing field `x`", ""},
    });
}

TEST_F(DriverFallbackTest, ImageLimitRefusals) {
    const char* SHOT = R"({"op":"screenshot","max":64})";
    const std::string shot = R"({"arguments":{"max_image_dimension":64},"name":"get_desktop_state"})";
    const std::string shot_bare = R"({"arguments":{},"name":"get_desktop_state"})";
    check({
        {SHOT, refused_once("get_desktop_state",
                            "get_desktop_state: invalid arguments: unknown field `max_image_dimension`, expected `session`",
                            "invalid_arguments"),
         {shot, shot_bare}, "", "image "},
        {SHOT, refused_once("get_desktop_state", "MAX_IMAGE_DIMENSION: Additional properties are not allowed"),
         {shot, shot_bare}, "", "image "},
        {SHOT, refused_once("get_desktop_state", "max_image_dimension is too large"), {shot},
         "max_image_dimension is too large", ""},
        {SHOT, refused_once("get_desktop_state", "unknown field `session`"), {shot}, "unknown field `session`", ""},
        {SHOT, refused_once("get_desktop_state", "busy", "invalid_action_target"), {shot}, "busy", ""},
    });
}

TEST_F(DriverFallbackTest, ScrollPlaceRefusals) {
    const char* SCROLL = R"({"op":"scroll"})";
    const std::string scroll = R"({"arguments":{"amount":3,"direction":"down","target":)" + D + R"(},"name":"scroll"})";
    const std::string pointer = R"({"arguments":{},"name":"get_cursor_position"})";
    const std::string scroll_at =
        R"({"arguments":{"amount":3,"direction":"down","target":)" + D + R"(,"x":7.0,"y":9.5},"name":"scroll"})";
    check({
        {SCROLL, refused_once("scroll", "scroll: invalid arguments: missing field `y`"), {scroll, pointer, scroll_at}, "",
         "point "},
        {SCROLL, refused_once("scroll", "Missing field \"X\" at line 1"), {scroll, pointer, scroll_at}, "", "point "},
        {SCROLL, refused_once("scroll", "missing field `amount`"), {scroll}, "missing field `amount`", ""},
        {SCROLL, refused_once("scroll", "missing field `xy`"), {scroll}, "missing field `xy`", ""},
        {R"({"op":"scroll","x":7,"y":9})", refused_once("scroll", "missing field `x`"),
         {R"({"arguments":{"amount":3,"direction":"down","target":)" + D + R"(,"x":7.0,"y":9.0},"name":"scroll"})"},
         "missing field `x`", ""},
        // A pointer that cannot be read fails the scroll with its text; what was learnt stays.
        {SCROLL, refused_once("scroll", "missing field `x`"), {scroll, pointer}, "no pointer here", "point ",
         {{"refuse", {{"get_cursor_position", {{"text", "no pointer here"}}}}}}},
    });
}

TEST_F(DriverOpsTest, ToolFailureTexts) {
    struct Case {
        json refusal;
        std::string error;
        bool probed;
    } cases[] = {
        {"target rejected", "target rejected", false},  // names target, but none of the three words
        {json::object(), "click failed", false},
        {{{"text", " \n\t"}}, "click failed", false},
        {{{"text", "waiting"}, {"code", "permissions_pending"}}, "Cua Driver needs permission to see and control this computer", true},
        {{{"text", "waiting"}, {"code", "Permissions_Pending"}}, "waiting", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        make_driver({{"refuse", {{"click", c.refusal}}}});
        auto result = op(json::parse(R"({"op":"click"})"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(calls().size(), 1u);  // never retried
        // Once after the start, and once more for a permissions refusal.
        EXPECT_EQ(runs(json::array({"permissions", "status"})), c.probed ? 2 : 1);
        std::lock_guard lock(driver->inner_mutex);
        EXPECT_FALSE(driver->inner.legacy_scope);
        fs::remove(dir / "stdin");
        fs::remove(dir / "argv");
    }
}

TEST_F(DriverOpsTest, StoppedDriverIsRestartedByTheNextCall) {
    make_driver({{"crashOn", "click"}});
    ASSERT_TRUE(op(json::parse(R"({"op":"key","key":"a"})")).ok());
    auto crashed = op(json::parse(R"({"op":"click"})"));
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error(), "Cua Driver stopped");
    ASSERT_TRUE(op(json::parse(R"({"op":"key","key":"b"})")).ok());
    EXPECT_EQ(runs(json::array({"mcp"})), 2);
    EXPECT_TRUE(driver_status(*driver).running);
}

// A link that drops mid-operation cancels it; the driver's status, log and process stay its own.
TEST_F(DriverOpsTest, OperationCancelledByTheLinkIsNoDriverFailure) {
    struct Case {
        const char* what;
        json first;                      // scenario of the first driver process
        std::vector<const char*> before;  // operations run first
        json later;                      // scenario of processes started after them; null keeps the first
        const char* marker;              // the cancellation lands once the driver received this...
        std::size_t times;               // ...this many times
        int processes;                   // driver processes started in all
    } cases[] = {
        {"during the restart after a crash", {{"crashOn", "click"}}, {R"({"op":"key","key":"a"})", R"({"op":"click"})"},
         {{"delays", {{"initialize", 1500}}}}, R"("method":"initialize")", 2, 2},
        {"during a tool call", {{"delays", {{"press_key", 1500}}}}, {R"({"op":"move"})"}, nullptr,
         R"("name":"press_key")", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_driver(c.first);
        for (const char* msg : c.before) (void)op(json::parse(msg));
        if (!c.later.is_null()) write_scenario(c.later);

        EXPECT_EQ(op_cancelled_at(json::parse(R"({"op":"key","key":"b"})"), c.marker, c.times), "cancelled");
        EXPECT_FALSE(driver_status(*driver).error);
        // The abandoned start goes on and serves the next operation.
        auto next = op(json::parse(R"({"op":"move","x":1,"y":2})"));
        ASSERT_TRUE(next.ok()) << next.error();
        EXPECT_EQ(runs(json::array({"mcp"})), c.processes);
        auto status = driver_status(*driver);
        EXPECT_TRUE(status.running);
        EXPECT_FALSE(status.error) << *status.error;
        for (const auto& line : driver_log_tail(*driver))
            EXPECT_EQ(line.find("Couldn't start"), std::string::npos) << line;
        fs::remove(dir / "stdin");
        fs::remove(dir / "argv");
    }
}

TEST_F(DriverOpsTest, DriverThatCannotStartFailsTheOperation) {
    make_driver(json::object(), (dir / "absent").string());
    auto result = op(json::parse(R"({"op":"screen"})"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Cua Driver isn't installed");
    EXPECT_FALSE(driver_status(*driver).running);

    make_driver();
    driver->exiting = true;
    result = op(json::parse(R"({"op":"key"})"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the application is quitting");
    EXPECT_FALSE(fs::exists(dir / "argv"));
}

TEST(DriverToolResults, PayloadAndText) {
    struct Case {
        const char* result;
        const char* payload;
        const char* text;
    } cases[] = {
        {R"({"structuredContent":{"a":1},"content":[{"type":"text","text":"{\"b\":2}"}]})", R"({"a":1})", R"({"b":2})"},
        {R"({"structuredContent":[1],"content":[{"type":"text","text":"  {\"b\":2}"}]})", R"({"b":2})", R"({"b":2})"},
        {R"({"content":[{"type":"text","text":"{bad"},{"text":"\n{\"c\":3}"}]})", R"({"c":3})", "{bad"},
        {R"({"content":[{"type":"text","text":" one "},{"type":"image","text":"no"},{"type":"text","text":"two\n"}]})", "{}",
         "one \ntwo"},
        {R"({"content":[{"type":"text","text":5},"text",{"type":"TEXT","text":"x"}]})", "{}", ""},
        {R"({"content":{"type":"text","text":"x"}})", "{}", ""},
        {R"("just text")", "{}", ""},
        {"null", "{}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        json result = json::parse(c.result);
        EXPECT_EQ(to_text(tool_result_payload(result)), c.payload);
        EXPECT_EQ(tool_result_text(result), c.text);
    }
}

TEST(DriverToolResults, NumberArgReadsOnlyNumbers) {
    json o = json::parse(R"({"u":7,"i":-3,"f":2.25,"s":"4","n":null,"b":true})");
    EXPECT_EQ(number_arg(o, "u"), 7.0);
    EXPECT_EQ(number_arg(o, "i"), -3.0);
    EXPECT_EQ(number_arg(o, "f"), 2.25);
    for (const char* key : {"s", "n", "b", "missing"}) EXPECT_EQ(number_arg(o, key), 0.0) << key;
    EXPECT_EQ(number_arg(json::array({1}), "0"), 0.0);
}

TEST(DriverOps, RoundingIsHalfAwayFromZero) {
    const std::pair<double, double> cases[] = {{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.4999, 1}, {236.25, 236}};
    for (auto [in, out] : cases) EXPECT_EQ(round_coordinate(in), out) << in;
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
    const std::string inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)};
    for (const auto& s : inputs) {
        std::vector<std::uint8_t> bytes(s.begin(), s.end());
        auto decoded = base64_decode(base64_encode(bytes));
        ASSERT_TRUE(decoded.ok()) << s;
        EXPECT_EQ(*decoded, bytes);
    }
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    const std::pair<const char*, const char*> bad[] = {
        {"Zm9vYg=", "invalid base64: length 7"},
        {"Zm9v\nYg==", "invalid base64: length 9"},
        {"Zm=vYg==", "invalid base64: byte 61 at offset 2"},
        {"Zg===", "invalid base64: length 5"},
        {"Z===", "invalid base64: byte 61 at offset 1"},
        {"Zm9-", "invalid base64: byte 45 at offset 3"},
    };
    for (auto [text, error] : bad) {
        auto r = base64_decode(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), error);
    }
}

}  // namespace
}  // namespace orvel
