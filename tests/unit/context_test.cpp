#include <gtest/gtest.h>

#include "app/context.hpp"
#include "common/hotkey_label.hpp"

namespace orvel {
namespace {

TEST(WindowPermissions, OnlyTheAppWindowsOnOurOriginMayUseShellOperations) {
    const AppContext context = build_app_context();
    struct Case {
        const char* op;
        const char* window;
        bool own_origin;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {OP_EVENT_LISTEN, "main", true, true},     {OP_EVENT_LISTEN, "quick", true, true},
        {OP_EVENT_LISTEN, "pill", true, true},     {OP_EVENT_UNLISTEN, "pill", true, true},
        {OP_EVENT_LISTEN, "border", true, false},  {OP_EVENT_UNLISTEN, "border", true, false},
        {OP_EVENT_LISTEN, "main", false, false},   {OP_EVENT_LISTEN, "Main", true, false},
        {"dialog.message", "main", true, false},   {"global_shortcut.register", "main", true, false},
        // Moving a window by its page: the three app windows, never the click-through border.
        {OP_WINDOW_START_DRAGGING, "main", true, true},   {OP_WINDOW_START_DRAGGING, "quick", true, true},
        {OP_WINDOW_START_DRAGGING, "pill", true, true},   {OP_WINDOW_START_DRAGGING, "border", true, false},
        {OP_WINDOW_START_DRAGGING, "other", true, false}, {OP_WINDOW_START_DRAGGING, "quick", false, false},
        // The stopped page's Reload: only the windows that show it; the overlays close instead.
        {OP_WINDOW_RELOAD, "main", true, true},   {OP_WINDOW_RELOAD, "quick", true, true},
        {OP_WINDOW_RELOAD, "pill", true, false},  {OP_WINDOW_RELOAD, "border", true, false},
        {OP_WINDOW_RELOAD, "main", false, false},
        // Only the pill's width follows its page.
        {OP_WINDOW_FIT_WIDTH, "pill", true, true},        {OP_WINDOW_FIT_WIDTH, "pill", false, false},
        {OP_WINDOW_FIT_WIDTH, "main", true, false},       {OP_WINDOW_FIT_WIDTH, "quick", true, false},
        {OP_WINDOW_FIT_WIDTH, "border", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_operation_allowed(context, c.op, c.window, c.own_origin), c.allowed)
            << c.op << " " << c.window << " " << c.own_origin;
}

TEST(WindowPermissions, PageMessagesNameTheirShellOperations) {
    const AppContext context = build_app_context();
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"listen", OP_EVENT_LISTEN},
        {"unlisten", OP_EVENT_UNLISTEN},
        {"start_dragging", OP_WINDOW_START_DRAGGING},
        {"reload", OP_WINDOW_RELOAD},
        {"fit_width", OP_WINDOW_FIT_WIDTH},
        {"invoke", nullptr},  // the application's commands have no table
        {"startDragging", nullptr},
        {"", nullptr},
    };
    for (const auto& [message, op] : cases) {
        EXPECT_STREQ(shell_operation_of(message), op) << message;
        // Every operation a page can ask for has its entry, so that none is refused by omission.
        if (op) {
            EXPECT_TRUE(context.permissions.count(op)) << message;
        }
    }
}

TEST(HotkeyLabel, MacSymbolsAndLinuxNames) {
    struct Case {
        const char* accelerator;
        const char* mac;
        const char* linux_label;
    };
    const std::vector<Case> cases = {
        {"CommandOrControl+Shift+Escape", "\u2318\u21E7\u238B", "Ctrl+Shift+Esc"},
        {"CommandOrControl+Shift+Space", "\u2318\u21E7Space", "Ctrl+Shift+Space"},
        {"Control+Option+K", "\u2303\u2325K", "Ctrl+Alt+K"},
        {"Ctrl+Alt+Delete", "Ctrl\u2325Delete", "Ctrl+Alt+Delete"},
        {"CmdOrCtrl+Super+A", "\u2318SuperA", "Ctrl+Super+A"},
        {"Command+Alt+Escape", "\u2318\u2325\u238B", "Super+Alt+Esc"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotkey_label(c.accelerator, LabelStyle::MacSymbols), c.mac) << c.accelerator;
        EXPECT_EQ(hotkey_label(c.accelerator, LabelStyle::LinuxNames), c.linux_label) << c.accelerator;
    }
    EXPECT_EQ(hotkey_label("CommandOrControl+Shift+Escape"), "Ctrl+Shift+Esc");
}

}  // namespace
}  // namespace orvel
