// The tray: a StatusNotifier item (libayatana-appindicator3) with the menu setup gives it.
//
// An indicator reports no clicks on its icon (the host opens the menu), so the icon handler
// is never called here: the menu's "open" is the way back to the window. There is no tooltip
// call either; the title is the nearest, and some hosts show it as the tooltip. Without a
// StatusNotifier host the indicator is simply not shown and the program runs on.
#include <libayatana-appindicator/app-indicator.h>

#include "platform/known_folders.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace lumora::gtk {
namespace {

constexpr const char* kIconName = "lumora-tray";
// A themed icon for when the program's own cannot be written.
constexpr const char* kFallbackIcon = "audio-input-microphone";

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<TrayItem*>(data);
    item->shell->tray_item_activated(item->id);
}

// Writes the window icon as <dir>/lumora-tray.png for the indicator's host to read.
bool write_icon(const std::filesystem::path& dir, const app::BuiltInContext& context) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(context.icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, app::kIconSide,
                                                 app::kIconSide, app::kIconSide * 4, nullptr, nullptr);
    if (!pixbuf) return false;
    const auto file = dir / (std::string(kIconName) + ".png");
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) == TRUE;
    g_object_unref(pixbuf);
    return saved;
}

}  // namespace

Result<void, std::string> GtkShell::create_tray(platform::TraySpec spec) {
    auto r = on_gtk([&]() -> Result<void, std::string> {
        if (tray_) return Err{std::string("the tray icon exists already")};
        const auto dir = platform::app_runtime_dir(options_.env);
        const bool own_icon = write_icon(dir, *context_);
        AppIndicator* indicator =
            own_icon ? app_indicator_new_with_path(std::string(platform::kAppIdentifier).c_str(), kIconName,
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str())
                     : app_indicator_new(std::string(platform::kAppIdentifier).c_str(), kFallbackIcon,
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator) return Err{std::string("cannot create the tray icon")};
        app_indicator_set_title(indicator, spec.tooltip.c_str());

        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : spec.items) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
            tray_items_.push_back(std::make_unique<TrayItem>(TrayItem{this, item.id}));
            g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), tray_items_.back().get());
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        tray_ = G_OBJECT(indicator);
        tray_spec_ = std::move(spec);
        return {};
    });
    if (!r) return Err{std::string("the event loop has ended")};
    return *r;
}

void GtkShell::tray_item_activated(const std::string& id) {
    if (tray_spec_.on_menu) tray_spec_.on_menu(id);
}

}  // namespace lumora::gtk
