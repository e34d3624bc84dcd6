// Native message dialogs.
#include "shell/gtk/gtk_shell.hpp"

namespace orvel {

namespace {

// The message scrolls within half the work area's height and wraps anywhere in a long word:
// whatever it holds, the dialog fits the screen with its buttons in view.
void bound_message(GtkMessageDialog* dialog, std::optional<Monitor> work_area) {
    GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    GtkWidget* label = children ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    if (!label || !GTK_IS_LABEL(label)) return;
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    const double height = work_area ? work_area->height / work_area->scale : 600;
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), static_cast<gint>(height / 2));
    g_object_ref(label);
    gtk_container_remove(GTK_CONTAINER(area), label);
    gtk_container_add(GTK_CONTAINER(scroller), label);
    g_object_unref(label);
    gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
    gtk_box_reorder_child(GTK_BOX(area), scroller, 0);
    gtk_widget_show(scroller);
}

}  // namespace

std::uint64_t GtkShell::show_dialog(const DialogOptions& o, std::function<void(DialogAnswer)> on_answer) {
    const std::uint64_t id = next_dialog_.fetch_add(1);
    on_main([this, id, o, on_answer = std::move(on_answer)]() mutable {
        // The message is plain text and never a format: "%s" keeps brain text inert.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_NONE, "%s", o.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
        bound_message(GTK_MESSAGE_DIALOG(dialog), primary_work_area());
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        // Someone typing elsewhere when it appears must not answer it: it takes no focus
        // and has no default response, so a key reaches a button only once the user has
        // moved to the dialog and to that button.
        gtk_window_set_focus_on_map(GTK_WINDOW(dialog), FALSE);
        gtk_dialog_add_button(GTK_DIALOG(dialog), o.cancel.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), o.affirmative.c_str(), GTK_RESPONSE_ACCEPT);
        dialogs_[id] = Dialog{dialog, std::move(on_answer)};
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), new DialogHook{this, id},
                              +[](gpointer data, GClosure*) { delete static_cast<DialogHook*>(data); }, GConnectFlags(0));
        gtk_widget_show(dialog);
    });
    return id;
}

void GtkShell::on_dialog_response(GtkDialog*, gint response, gpointer data) {
    auto* hook = static_cast<DialogHook*>(data);
    // Any other response (Escape, the window closed) counts as "no".
    hook->shell->answer_dialog(hook->id,
                               response == GTK_RESPONSE_ACCEPT ? DialogAnswer::Affirmative : DialogAnswer::Cancel);
}

std::optional<GtkShell::Dialog> GtkShell::take_dialog(std::uint64_t id) {
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return std::nullopt;
    Dialog dialog = std::move(it->second);
    dialogs_.erase(it);
    gtk_widget_destroy(dialog.widget);
    return dialog;
}

void GtkShell::answer_dialog(std::uint64_t id, DialogAnswer answer) {
    if (auto dialog = take_dialog(id); dialog && dialog->on_answer) dialog->on_answer(answer);
}

void GtkShell::close_dialog(std::uint64_t id) {
    on_main([this, id] { (void)take_dialog(id); });
}

}  // namespace orvel
