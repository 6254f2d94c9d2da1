// A GTK module for the desktop smoke test, loaded into the program through GTK_MODULES. The
// program builds window "copilot" hidden and nothing in it ever shows that window, so the test
// asks this module to: once the file named by LUMORA_TEST_SHOW_WINDOW_FILE exists, the
// toplevel titled LUMORA_TEST_SHOW_WINDOW is shown, once. Without both variables it does nothing.
#include <gtk/gtk.h>

#include <string>

namespace {

struct Request {
    std::string title;
    std::string trigger;
};

gboolean show_when_asked(gpointer data) {
    auto* request = static_cast<Request*>(data);
    if (!g_file_test(request->trigger.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* w = windows; w; w = w->next) {
        const gchar* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (title && request->title == title) {
            gtk_widget_show(GTK_WIDGET(w->data));
            shown = true;
        }
    }
    g_list_free(windows);
    if (!shown) return G_SOURCE_CONTINUE;
    delete request;
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    const gchar* title = g_getenv("LUMORA_TEST_SHOW_WINDOW");
    const gchar* trigger = g_getenv("LUMORA_TEST_SHOW_WINDOW_FILE");
    if (!title || !*title || !trigger || !*trigger) return;
    g_timeout_add(50, show_when_asked, new Request{title, trigger});
}
