#include "events/notifications.hpp"

#include "common/text.hpp"
#include "app/app.hpp"
#include "store/settings.hpp"

namespace orvel {

namespace {

// A value that should be text but is not counts as empty text.
std::string text_at(const json& event, const json::json_pointer& pointer) {
    if (!event.contains(pointer)) return "";
    const json& value = event.at(pointer);
    return value.is_string() ? value.get<std::string>() : "";
}

std::string text_at(const json& event, const char* key) {
    const std::string* text = text_member(event, key);
    return text ? *text : "";
}

}  // namespace

std::optional<DesktopNotification> notification_for(const json& event) {
    if (!event.is_object()) return std::nullopt;
    const std::string* type_text = text_member(event, "type");
    if (!type_text) return std::nullopt;
    const std::string& type = *type_text;
    const std::string status = text_at(event, "status");
    if (type == "notification") return DesktopNotification{"Qev", text_at(event, "text")};
    if (type == "computer_run") {
        const std::string step = text_at(event, json::json_pointer("/step/text"));
        if (status == "done") return DesktopNotification{"Computer task done", step};
        if (status == "failed") return DesktopNotification{"Computer task failed", step};
        if (status == "needs_input") return DesktopNotification{"Qev has a question", text_at(event, "question")};
        return std::nullopt;
    }
    if (type == "task") {
        if (status == "done") {
            std::string summary = text_at(event, "summary");
            return DesktopNotification{"Task done", summary.empty() ? text_at(event, "instruction") : summary};
        }
        if (status == "failed") return DesktopNotification{"Task failed", text_at(event, "instruction")};
    }
    return std::nullopt;
}

std::optional<DesktopNotification> event_notification(std::string_view frame) {
    auto shown = notification_for(parse_json(frame));
    if (!shown || is_blank(shown->body)) return std::nullopt;
    return DesktopNotification{shown->title, cut_chars(shown->body, NOTIFICATION_BODY_CHARS)};
}

void show_event_notification(App& app, std::string_view frame) {
    if (!settings_snapshot(*app.state().store).notifications) return;
    if (app.main_window_in_front()) return;
    if (auto shown = event_notification(frame)) (void)app.shell().notify(shown->title, shown->body);
}

}  // namespace orvel
