/*
 * Runs one outside program to its end and sorts the result into failed to start, failed to wait,
 * or ended. The child's descriptors and signal state are prepared first, then it is spawned and
 * waited for, which blocks the calling thread.
 */
#include "services/lecture_content/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace lumora::lecture_content {

ProgramOutcome run_quiet(const std::vector<std::string>& argv) {
    ProgramOutcome out;
    if (argv.empty()) {
        out.start_error = EINVAL;
        return out;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of argv, which outlive the spawn call; the const_cast only
    // satisfies the C signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Our own standard streams may be the browser's native-messaging pipe: the child must
    // neither read nor write them. Its log goes nowhere, so it can never stall on a full pipe.
    int rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The first failing step skips all later ones, including the spawn, and its code ends up in
    // start_error.
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default signals set above would be ignored.
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (rc == 0) rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        out.start_error = rc;
        return out;
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        out.wait_error = errno;
        return out;
    }
    // A child killed by a signal keeps exited false and exit_code -1, so success() is false.
    if (WIFEXITED(status)) {
        out.exited = true;
        out.exit_code = WEXITSTATUS(status);
    }
    return out;
}

}  // namespace lumora::lecture_content
