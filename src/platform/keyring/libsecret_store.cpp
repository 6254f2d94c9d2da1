/*
 * Keeps each secret as a Secret Service entry found by two attributes, service and account. Every
 * store method follows the same path: copy the account into a terminated string, make one blocking
 * libsecret call under a process-wide mutex, then turn the outcome into a result. A reported
 * GError is examined first and goes through keyring_error_from, which sorts it into an access
 * problem or a store failure. Only when there is no GError does an empty or false outcome get its
 * own meaning, such as a missing entry.
 */
#include "platform/keyring/libsecret_store.hpp"

#include <mutex>

#include "platform/keyring/credential_store.hpp"

namespace lumora::keyring {

const SecretSchema* libsecret_schema() {
    // Static, so the returned pointer stays valid for every later call. The entry with a null name
    // ends the attribute list.
    static const SecretSchema schema = {"com.lumora.assistant.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

namespace {

// Errors that mean "the store could not be reached or used right now", as opposed to a
// failure of the store itself.
bool is_access_error(const GError* e) {
    if (e->domain == G_IO_ERROR) return true;  // no bus address, socket refused, cancelled prompt
    // Of libsecret's own errors only a locked collection counts as an access problem;
    // SECRET_ERROR_PROTOCOL, for one, is reported as a failure.
    if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
            case G_DBUS_ERROR_NO_NETWORK:
            case G_DBUS_ERROR_BAD_ADDRESS:
            case G_DBUS_ERROR_FILE_NOT_FOUND:
            case G_DBUS_ERROR_LIMITS_EXCEEDED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
            default: return false;
        }
    }
    return false;
}

// Owns the GError a libsecret call may hand back and frees it on every return path. It has to
// start as null, because GLib expects an empty error slot.
struct ErrorBox {
    GError* e = nullptr;
    ~ErrorBox() {
        if (e) g_error_free(e);
    }
};

// libsecret blocks and is not meant to be entered from several threads at once.
std::mutex& call_mutex() {
    // One mutex for the whole process, so stores made for different services also wait for each
    // other.
    static std::mutex mu;
    return mu;
}

class LibsecretStore final : public CredentialStore {
public:
    explicit LibsecretStore(std::string service) : service_(std::move(service)) {}

    AppResult<void> set(std::string_view account, std::string_view secret) override {
        const std::string acc(account);
        // The label is shown by keyring managers; it names the account, never the secret.
        const std::string label = "Lumora: " + acc;
        // The explicit length keeps NUL bytes: the three bytes a, NUL, b are stored as three,
        // where a length of -1 would stop after the first.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        ErrorBox err;
        gboolean ok;
        {
            // Held for the libsecret call alone; if that call waits on an unlock prompt, other
            // threads' calls wait here too.
            std::lock_guard lk(call_mutex());
            // The attributes are name and value pairs closed by a null pointer; without it the
            // call would read past its arguments.
            ok = secret_password_store_binary_sync(libsecret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                   nullptr, &err.e, "service", service_.c_str(), "account", acc.c_str(),
                                                   nullptr);
        }
        secret_value_unref(value);  // wipes the copy
        if (err.e) return Err{keyring_error_from(err.e)};
        if (!ok) return Err{AppError::keyring_failure("the secret service did not store the entry")};
        return {};
    }

    AppResult<std::string> get(std::string_view account) override {
        const std::string acc(account);
        ErrorBox err;
        SecretValue* value;
        {
            std::lock_guard lk(call_mutex());
            value = secret_password_lookup_binary_sync(libsecret_schema(), nullptr, &err.e, "service", service_.c_str(),
                                                       "account", acc.c_str(), nullptr);
        }
        if (err.e) {
            if (value) secret_value_unref(value);
            return Err{keyring_error_from(err.e)};
        }
        // Null without an error means that the search worked but nothing matched.
        if (!value) return Err{AppError::keyring_no_entry()};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copies by length, so embedded NULs survive. It must happen before the unref, since the
        // bytes belong to the value.
        std::string out(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
        return out;
    }

    AppResult<void> remove(std::string_view account) override {
        const std::string acc(account);
        ErrorBox err;
        gboolean removed;
        {
            std::lock_guard lk(call_mutex());
            removed = secret_password_clear_sync(libsecret_schema(), nullptr, &err.e, "service", service_.c_str(),
                                                 "account", acc.c_str(), nullptr);
        }
        if (err.e) return Err{keyring_error_from(err.e)};
        // False without an error means that no entry matched, so removing the same account twice
        // gives the missing-entry error the second time.
        if (!removed) return Err{AppError::keyring_no_entry()};
        return {};
    }

private:
    std::string service_;
};

}  // namespace

// Copies the message, so the result doesn't depend on the GError that ErrorBox frees afterwards. A
// null error becomes a failure reading "unknown error"; a G_DBUS_ERROR_TIMEOUT becomes an access
// error.
AppError keyring_error_from(const GError* error) {
    const std::string detail = error && error->message ? error->message : "unknown error";
    if (error && is_access_error(error)) return AppError::keyring_access(detail);
    return AppError::keyring_failure(detail);
}

std::shared_ptr<CredentialStore> make_libsecret_store(std::string service) {
    return std::make_shared<LibsecretStore>(std::move(service));
}

}  // namespace lumora::keyring
