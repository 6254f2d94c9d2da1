// Temporary files and folders the program makes beside a user's files (a backup written next
// to its destination, a trim's partial output), recorded before they are made so that what a
// killed run leaves behind is removed at the next start or the next call, and nothing that
// the program did not make ever is.
//
//   ScratchFile tmp(config_dir, dest_tmp);  // recorded (synced), then created empty (O_EXCL, 0600)
//   if (!tmp.made()) ...                    // something was there: it is left alone
//   ... fill it, rename it into place ...
//   tmp.keep();                             // it is no scratch any more: the record goes
//   // otherwise the destructor removes the file (and its "-journal") and the record
//
// One record per item: a small file in <config_dir>/scratch/ holding the owner (see
// platform::ProcessStamp) and the path. sweep_scratch removes the items of owners that are
// no longer running; the records of a running process (the browser starts a second
// `lumora`) are left alone. Without a configuration folder nothing is recorded.
#pragma once

#include <filesystem>

namespace lumora::storage {

class ScratchFile {
public:
    ScratchFile(const std::filesystem::path& config_dir, std::filesystem::path path);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether the file was created here; errno tells why not.
    bool made() const { return made_; }
    // The file was renamed into place (or removed): forget it.
    void keep();

private:
    std::filesystem::path path_;
    std::filesystem::path record_;  // empty: not recorded
    bool made_ = false;
    bool kept_ = false;
};

// Removes every recorded file whose owner is gone, with its "-journal", and the records.
void sweep_scratch(const std::filesystem::path& config_dir);

}  // namespace lumora::storage
