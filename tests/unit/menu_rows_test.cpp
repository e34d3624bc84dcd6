#include <gtest/gtest.h>

#include "lib/tray.hpp"
#include "shell/menu_rows.hpp"

namespace orvel {
namespace {

using Kind = MenuItem::Kind;
using Kept = std::vector<std::optional<std::size_t>>;

MenuItem row(Kind kind, std::string id, std::string text = "") {
    MenuItem m;
    m.kind = kind;
    m.id = std::move(id);
    m.text = std::move(text);
    return m;
}

TEST(MenuRows, RowsKeepTheirPlaceWhileTheirKindAndIdStay) {
    const MenuItem a = row(Kind::Check, "brain:a", "A (a.example)");
    const MenuItem b = row(Kind::Check, "brain:b", "B (b.example)");
    const MenuItem sep = row(Kind::Separator, "");
    const MenuItem manage = row(Kind::Item, "manage", "Add or manage\u2026");
    MenuItem renamed = a;
    renamed.text = "A2 (a.example)";
    renamed.checked = true;
    renamed.enabled = false;
    struct Case {
        std::string name;
        Menu shown, wanted;
        Kept kept;
    };
    const std::vector<Case> cases = {
        {"unchanged", {a, sep, manage}, {a, sep, manage}, {0, 1, 2}},
        {"a brain added", {a, sep, manage}, {a, b, sep, manage}, {0, std::nullopt, 1, 2}},
        {"a brain added first", {b, sep, manage}, {a, b, sep, manage}, {std::nullopt, 0, 1, 2}},
        {"a brain removed", {a, b, sep, manage}, {b, sep, manage}, {1, 2, 3}},
        {"the last brain removed", {a, sep, manage}, {sep, manage}, {1, 2}},
        {"texts and states change in place", {a, sep, manage}, {renamed, sep, manage}, {0, 1, 2}},
        {"another kind is another row", {a}, {row(Kind::Item, "brain:a", "A")}, {std::nullopt}},
        {"submenus by title", {row(Kind::Submenu, "", "Brains")},
         {row(Kind::Submenu, "", "Other"), row(Kind::Submenu, "", "Brains")}, {std::nullopt, 0}},
        {"from nothing", {}, {a, sep}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept_rows(c.shown, c.wanted), c.kept);
    }
}

// A status refresh or a change of brains keeps every row of the tray's top level; only the
// Brains submenu's own rows come and go.
TEST(MenuRows, TheTrayMenuKeepsItsRowsAcrossChanges) {
    TrayInputs before;
    before.brains = {{"a", "Home", "https://home.example", false}};
    TrayInputs after = before;
    after.brains.push_back({"b", "Work", "https://work.example", true});
    after.activity = Activity{"agent", "Tidying the desktop", 1};
    after.settings.sharing = true;
    after.linked = true;
    after.hotkeys = {"CommandOrControl+Shift+Space", "CommandOrControl+Shift+Escape"};

    Menu shown = tray_menu_model(before), wanted = tray_menu_model(after);
    Kept top = kept_rows(shown, wanted);
    ASSERT_EQ(top.size(), wanted.size());
    for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i], i) << "row " << i;

    const Menu& brains_shown = shown.at(12).children;
    const Menu& brains_wanted = wanted.at(12).children;
    EXPECT_EQ(kept_rows(brains_shown, brains_wanted), (Kept{0, std::nullopt, 1, 2}));
}

}  // namespace
}  // namespace orvel
