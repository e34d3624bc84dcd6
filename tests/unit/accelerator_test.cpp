#include <gtest/gtest.h>

#include "shell/accelerator.hpp"

namespace orvel {
namespace {

TEST(GtkAccelerator, TranslatesModifiersAndKeys) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // The two defaults.
        {"CommandOrControl+Shift+Space", "<Control><Shift>space"},
        {"CommandOrControl+Shift+Escape", "<Control><Shift>Escape"},
        {"CmdOrCtrl+K", "<Control>k"},
        {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
        {"Control+Option+K", "<Control><Alt>k"},
        // Command is the Super key on Linux, not Control.
        {"Command+Space", "<Super>space"},
        {"Cmd+1", "<Super>1"},
        {"Super+L", "<Super>l"},
        {"F1", "F1"},
        {"Shift+F12", "<Shift>F12"},
        {"Alt+F24", "<Alt>F24"},
        {"Esc", "Escape"},
        {"Ctrl+Escape", "<Control>Escape"},
        {"Ctrl+Enter", "<Control>Return"},
        {"Ctrl+Plus", "<Control>plus"},
        {"Ctrl+7", "<Control>7"},
        {"F", "f"},  // a letter, not a function key
        // Names are read without regard to case; letters come out lowercased.
        {"ctrl+shift+a", "<Control><Shift>a"},
        {"CONTROL+SHIFT+A", "<Control><Shift>a"},
        {"commandorcontrol+SPACE", "<Control>space"},
        {"shift+f5", "<Shift>F5"},
    };
    for (const auto& [text, gtk] : cases) {
        Result<std::string> got = to_gtk_accelerator(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, gtk) << text;
    }
}

TEST(GtkAccelerator, RejectsTextThatIsNotOneKeyWithModifiers) {
    for (const std::string text : {"", "Shift", "Ctrl+Shift", "Ctrl+A+B", "Ctrl++", "CommandOrControl+", "+K",
                                   "Ctrl+Nope+K", "F25", "F0", "Ctrl+F100", "Ctrl+\u00e9", "Ctrl+ A"}) {
        Result<std::string> got = to_gtk_accelerator(text);
        ASSERT_FALSE(got) << '"' << text << "\" gave " << *got;
        // The error reaches the user inside "… hotkey unavailable: …".
        EXPECT_FALSE(got.error().empty()) << text;
    }
}

TEST(PortalTrigger, NamesModifiersAsTheShortcutsFormatDoes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"CommandOrControl+Shift+Space", "CTRL+SHIFT+space"},
        {"CommandOrControl+Shift+Escape", "CTRL+SHIFT+Escape"},
        {"Option+Command+K", "ALT+LOGO+k"},
        {"F5", "F5"},
        {"Ctrl+Plus", "CTRL+plus"},
        // AltGr has no name there: the desktop lets the user pick the keys.
        {"AltGr+E", std::nullopt},
    };
    for (const auto& [text, trigger] : cases) {
        auto got = to_portal_trigger(text);
        ASSERT_TRUE(got) << text << ": " << got.error();
        EXPECT_EQ(*got, trigger) << text;
    }
    EXPECT_FALSE(to_portal_trigger("Ctrl+Nope+K"));
}

}  // namespace
}  // namespace orvel
