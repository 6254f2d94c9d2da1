/*
 * Turns the command line into start flags and the flags into the ordered list of shell services,
 * and holds the fatal exit and a thread with a fixed stack size. run_on_context_thread blocks its
 * caller until the job ends. Every failure on that path, from thread attributes to an exception
 * out of the job, ends in panic, which never returns.
 */
#include "app/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace lumora::app {

namespace {
constexpr std::string_view kBrowserOrigin = "chrome-extension://";
}

// Each flag has its own pass that stops at its first match, so flags combine in any order: {"app",
// "--headless", "--minimized"} sets both headless and start_minimized.
StartFlags scan_flags(std::span<const std::string_view> args) {
    StartFlags f;
    for (std::string_view a : args) {
        if (a.size() >= kBrowserOrigin.size() && a.substr(0, kBrowserOrigin.size()) == kBrowserOrigin) {
            f.launched_by_browser = true;
            break;
        }
    }
    for (std::string_view a : args) {
        if (a == "--minimized" || a == "--autostart") {
            f.start_minimized = true;
            break;
        }
    }
    for (std::string_view a : args) {
        if (a == "--headless") {
            f.headless = true;
            break;
        }
    }
    return f;
}

StartFlags scan_flags(int argc, char** argv) {
    // The views point into argv and last only for the scan; the result holds nothing but bools.
    std::vector<std::string_view> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return scan_flags(args);
}

std::vector<ShellService> shell_services(const StartFlags& flags) {
    // The browser's host serves its channel beside the desktop program: it neither hands over
    // to it nor keeps the single-instance role from it.
    std::vector<ShellService> s;
    if (!flags.launched_by_browser) s.push_back(ShellService::SingleInstance);
    for (auto service : {ShellService::Autostart, ShellService::FileSystem, ShellService::Dialog, ShellService::Opener,
                         ShellService::ShellOpen})
        s.push_back(service);
    // Goes last. A normal start yields seven services, a start by the browser the five in between.
    if (!flags.launched_by_browser) s.push_back(ShellService::GlobalShortcut);
    return s;
}

void panic(std::string_view text) {
    std::string line(text);
    line += '\n';
    // _exit does not flush stdio, so output still buffered for stdout would be lost without this.
    std::fflush(stdout);
    std::size_t done = 0;
    while (done < line.size()) {
        // write may take only part of the line, so the loop goes on from `done`. A failed write
        // gives up the rest of the text, and the process still ends.
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::_exit(101);
}

namespace {

// Lives on the caller's stack. The new thread writes it and the caller reads it only after the
// join, so it needs no lock.
struct ThreadJob {
    const std::function<void()>* fn;
    std::string failure;
    bool failed = false;
};

void* context_thread_main(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    try {
        (*job->fn)();
    } catch (const std::exception& e) {
        // Kept apart from the text, because an exception may have an empty text or not be a
        // std::exception at all.
        job->failed = true;
        job->failure = e.what();
    } catch (...) { job->failed = true; }
    return nullptr;
}

}  // namespace

void run_on_context_thread(const std::function<void()>& fn) {
    ThreadJob job{&fn, {}, false};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) panic("unable to create thread with 8MiB stack");
    // The && keeps the thread from starting with a default stack when the size is refused.
    const bool created = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                         pthread_create(&thread, &attr, &context_thread_main, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!created) panic("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.failed) {
        panic(job.failure.empty() ? "the generated application context panicked during creation"
                                  : "the generated application context panicked during creation: " + job.failure);
    }
}

}  // namespace lumora::app
