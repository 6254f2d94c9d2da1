// The storage paths of the running program, and what the storage services need of it: the
// paths, the root's change after a move, and whether native capture is recording. The
// application context implements StorageHost; the services never see the application.
#pragma once

#include <filesystem>
#include <memory>

namespace lumora {
struct CaptureState;
}

namespace lumora::storage {

struct StoragePaths {
    std::filesystem::path default_root;  // <Documents>/LUMORA
    std::filesystem::path root;          // the storage root in use
    std::filesystem::path config_dir;    // per-user configuration folder of com.lumora.assistant
};

class StorageHost {
public:
    virtual StoragePaths paths() const = 0;
    // After a move: the root in use from now on.
    virtual void set_storage_root(std::filesystem::path root) = 0;
    // Native capture's managed state; null until registered.
    virtual std::shared_ptr<CaptureState> capture() const = 0;

protected:
    ~StorageHost() = default;
};

}  // namespace lumora::storage
