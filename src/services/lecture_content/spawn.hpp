// Running an outside program quietly and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace lumora::lecture_content {

struct ProgramOutcome {
    int start_error = 0;  // errno of a start that failed (ENOENT: no such program); 0 when it started
    int wait_error = 0;   // errno of a failed wait (ECHILD when SIGCHLD is ignored process-wide)
    bool exited = false;  // ended by exit (not by a signal)
    int exit_code = -1;

    bool success() const { return start_error == 0 && wait_error == 0 && exited && exit_code == 0; }
};

// Starts argv[0], found through the PATH of this process, with `argv` as its arguments (no
// shell), standard input, output and error on /dev/null, no other inherited descriptors,
// an empty signal mask and default signal dispositions; waits for it to end.
ProgramOutcome run_quiet(const std::vector<std::string>& argv);

}  // namespace lumora::lecture_content
