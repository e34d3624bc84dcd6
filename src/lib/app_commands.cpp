#include <algorithm>
#include <cctype>

#include "app/app.hpp"
#include "lib/command_bodies.hpp"
#include "lib/connection_ops.hpp"
#include "lib/windows.hpp"
#include "store/settings.hpp"

namespace orvel {

Result<ordered_json> app_settings(App& app, const json&) {
    Settings s = settings_snapshot(*app.state().store);
    return ordered_json(json{{"launchAtLogin", s.launchAtLogin},
                {"notifications", s.notifications},
                {"quickAskHotkey", s.quickAskHotkey},
                {"startHidden", s.startHidden},
                {"stopHotkey", s.stopHotkey}});
}

Result<ordered_json> app_set_settings(App& app, const json& args) {
    const json& given = args["settings"];
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (auto it = given.find(key); it != given.end()) return it->get<bool>();
        return std::nullopt;
    };
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (auto it = given.find(key); it != given.end()) return it->get<std::string>();
        return std::nullopt;
    };
    apply_app_settings(app, AppSettingsInput{flag("launchAtLogin"), flag("startHidden"), text("quickAskHotkey"),
                                             text("stopHotkey"), flag("notifications")});
    return ordered_json(nullptr);
}

Result<ordered_json> app_open_external(App& app, const json& args) {
    const std::string url = args["url"];
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return Err{"Only web links can be opened"};
    if (Status opened = app.shell().open_url(url); !opened) return Err{opened.error()};
    return ordered_json(nullptr);
}

Result<ordered_json> app_open_chat(App& app, const json& args) {
    Shell& shell = app.shell();
    if (shell.has_window(QUICK_WINDOW)) shell.hide(QUICK_WINDOW);
    std::string id = args["chatId"];
    std::erase_if(id, [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 0x80 || !std::isalnum(u);
    });
    show_main_window(app, "#/chat/" + id);
    return ordered_json(nullptr);
}

Result<ordered_json> app_hide_quick(App& app, const json&) {
    if (app.shell().has_window(QUICK_WINDOW)) app.shell().hide(QUICK_WINDOW);
    return ordered_json(nullptr);
}

Result<ordered_json> app_resize_quick(App& app, const json& args) {
    double height = args["height"];
    if (app.shell().has_window(QUICK_WINDOW))
        app.shell().set_size(QUICK_WINDOW, 640, std::clamp(height, 80.0, 640.0));
    return ordered_json(nullptr);
}

}  // namespace orvel
