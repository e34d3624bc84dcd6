// Files a page saves: a click on a download link to one of the page's own blob: addresses
// (an export) becomes WebKit's download, saved where the user picks in a save dialog that
// proposes the Downloads folder. A failure is told to the page as "download:failed".
#include "shell/gtk/gtk_shell.hpp"

#include <cstdio>
#include <cstring>

#include "common/text.hpp"
#include "shell/save_name.hpp"

namespace orvel {
namespace {

std::string downloads_folder() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return dir ? dir : g_get_home_dir();
}

void set_destination(WebKitDownload* download, const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        webkit_download_cancel(download);
        return;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    char* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (path) {
        // The dialog has asked before replacing a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        set_destination(download, path);
        g_free(path);
    } else {
        webkit_download_cancel(download);
    }
    g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::string name = save_name(suggested ? suggested : "");
    const std::string folder = downloads_folder();
    GtkWindow* parent = nullptr;
    if (WebKitWebView* view = webkit_download_get_web_view(download))
        parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    // WebKit waits for the destination until the dialog is answered.
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download));
    gtk_widget_show(dialog);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    // The user's own cancel is no failure.
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    std::fprintf(stderr, "download failed: %s\n", error ? error->message : "unknown error");
    std::fflush(stderr);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view || page_origin(webkit_web_view_get_uri(view)) != APP_ORIGIN) return;
    const std::string script =
        dispatch_script("download:failed", json{{"error", error ? error->message : "unknown error"}});
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool is_own_blob(const char* uri) {
    return uri && std::strncmp(uri, "blob:", 5) == 0 && page_origin(uri + 5) == APP_ORIGIN;
}

void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace orvel
