// Native dialogs: the page's message, confirm, open and save dialogs, and its alert() and
// confirm(). None of them runs a loop of its own: each answers from its "response" signal.
#include <sys/stat.h>

#include "shell/gtk/gtk_shell.hpp"

namespace lumora::gtk {
namespace {

// Carries the caller's callback through the signal's untyped data pointer. show_message_dialog
// allocates it, and the response handler takes it over and frees it.
struct MessageJob {
    platform::MessageDialogDone done;
};

// The dialog is destroyed before the callback runs, so whatever the callback opens does not find
// it still on screen. OK and Yes answer true; Cancel, No and closing the dialog without a button
// answer false, even when OK was its one button.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageJob> job(static_cast<MessageJob*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    job->done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

struct FileJob {
    platform::FileDialogDone done;
};

// Answers with the chosen paths, or with an empty optional when the user cancelled or no path came
// back. A caller therefore never receives a list that is present but empty.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<FileJob> job(static_cast<FileJob*>(data));
    std::optional<std::vector<std::string>> picked;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> paths;
        // The list and its strings belong to this function. Each string is copied and freed in the
        // loop, which leaves the node and its next pointer intact; g_slist_free then frees the
        // nodes alone.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        if (!paths.empty()) picked = std::move(paths);
    }
    // A native dialog is no widget, so no parent container owns it. This drops the reference that
    // gtk_file_chooser_native_new returned, and the paths must have been read before it.
    g_object_unref(dialog);
    job->done(std::move(picked));  // cancelled: nothing
}

// stat follows symbolic links, so a link to a directory counts as one. A path that is missing or
// cannot be reached gives false.
bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Changes ASCII letters alone, whatever the locale: "jpg" becomes "JPG", while digits and the
// bytes of UTF-8 sequences pass through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct ScriptDialogJob {
    WebKitScriptDialog* dialog;
};

// The order matters: the answer is set before the close, because closing the script dialog is what
// lets the waiting page script go on with that answer. The unref then gives back the reference
// that show_script_dialog took.
void on_script_dialog_response(GtkDialog* widget, gint response, gpointer data) {
    std::unique_ptr<ScriptDialogJob> job(static_cast<ScriptDialogJob*>(data));
    // WebKit accepts a confirmed state for a confirm() dialog but not for an alert(), which has no
    // result.
    if (webkit_script_dialog_get_dialog_type(job->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(job->dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(job->dialog);
    webkit_script_dialog_unref(job->dialog);
    gtk_widget_destroy(GTK_WIDGET(widget));
}

}  // namespace

// An unknown or hidden window gives null, and the dialog then opens without a parent. Runs on the
// GTK thread, since find reads the window map without a lock.
GtkWindow* GtkShell::parent_for(std::string_view label) {
    Window* w = find(label);
    if (!w || !gtk_widget_get_visible(w->window)) return nullptr;
    return GTK_WINDOW(w->window);
}

// Returns before the dialog exists. The task owns copies of the label and the specification,
// because the caller's string view may be gone by the time it runs.
void GtkShell::show_message_dialog(std::string_view label, platform::MessageDialogSpec spec,
                                   platform::MessageDialogDone done) {
    post([this, label = std::string(label), spec = std::move(spec), done = std::move(done)]() mutable {
        using K = platform::MessageDialogSpec::Kind;
        using B = platform::MessageDialogSpec::Buttons;
        // Error and Warning decide the icon whatever the buttons are. For other kinds the buttons
        // choose: a lone OK is information, a choice is a question.
        const GtkMessageType type = spec.kind == K::Error     ? GTK_MESSAGE_ERROR
                                    : spec.kind == K::Warning ? GTK_MESSAGE_WARNING
                                    : spec.buttons == B::Ok   ? GTK_MESSAGE_INFO
                                                              : GTK_MESSAGE_QUESTION;
        const GtkButtonsType buttons = spec.buttons == B::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                       : spec.buttons == B::YesNo  ? GTK_BUTTONS_YES_NO
                                                                   : GTK_BUTTONS_OK;
        // The message goes in as an argument of "%s", so a percent sign in it is shown as text and
        // not read as a format directive.
        GtkWidget* dialog = gtk_message_dialog_new(parent_for(label), GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons,
                                                   "%s", spec.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.empty() ? "LUMORA" : spec.title.c_str());
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new MessageJob{std::move(done)});
        gtk_widget_show(dialog);
    });
}

void GtkShell::show_file_dialog(std::string_view label, platform::FileDialogSpec spec, platform::FileDialogDone done) {
    post([this, label = std::string(label), spec = std::move(spec), done = std::move(done)]() mutable {
        using M = platform::FileDialogSpec::Mode;
        // Save mode comes first, so the directory flag has an effect when opening but none when
        // saving.
        const GtkFileChooserAction action = spec.mode == M::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                            : spec.directory     ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* native = gtk_file_chooser_native_new(spec.title.empty() ? nullptr : spec.title.c_str(),
                                                                   parent_for(label), action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
        if (spec.mode == M::Open) gtk_file_chooser_set_select_multiple(chooser, spec.multiple);
        if (spec.mode == M::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // A directory becomes the starting folder in both modes. For any other path, Save splits
        // it: "/tmp/out/a.txt" starts in /tmp/out, if that folder exists, with "a.txt" as the
        // suggested name. Open selects the file itself.
        if (!spec.default_path.empty()) {
            if (is_dir(spec.default_path)) {
                gtk_file_chooser_set_current_folder(chooser, spec.default_path.c_str());
            } else if (spec.mode == M::Save) {
                const std::filesystem::path p(spec.default_path);
                // A bare name such as "a.txt" has no parent path, so the chooser keeps its own
                // folder and takes just the name.
                if (p.has_parent_path() && is_dir(p.parent_path().string()))
                    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            } else {
                gtk_file_chooser_set_filename(chooser, spec.default_path.c_str());
            }
        }
        for (const auto& f : spec.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                // Patterns are matched with regard to case, so "png" is added as both "*.png" and
                // "*.PNG".
                gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
                gtk_file_filter_add_pattern(filter, ("*." + upper(ext)).c_str());
            }
            gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
        }
        g_signal_connect(native, "response", G_CALLBACK(on_file_response), new FileJob{std::move(done)});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
}

// False leaves the dialog to WebKit. True may be returned before the user has answered, because
// the job's reference keeps the script dialog open until the response handler closes it.
bool GtkShell::show_script_dialog(Window& w, WebKitScriptDialog* dialog) {
    // alert() and confirm() become the native message and confirmation dialogs; prompt()
    // and the before-unload question keep WebKit's own.
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
    const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* widget = gtk_message_dialog_new(
        gtk_widget_get_visible(w.window) ? GTK_WINDOW(w.window) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(widget), "LUMORA");
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    g_signal_connect(widget, "response", G_CALLBACK(on_script_dialog_response),
                     new ScriptDialogJob{webkit_script_dialog_ref(dialog)});
    gtk_widget_show(widget);
    return true;
}

}  // namespace lumora::gtk
