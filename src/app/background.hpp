// The background work that setup starts. Each entry point below belongs to a subsystem and
// is defined in that subsystem's own source file (the job worker: app/queue_worker.cpp).
#pragma once

#include <memory>

#include "app/context.hpp"

namespace lumora::db {
class Pool;
}

namespace lumora::app {

// Setup, step 10, in this order, each as a task whose handle is dropped (only after the
// database opened).
void start_background_work(const AppHandle& app, std::shared_ptr<db::Pool> pool);

// 10.1: the AI job worker, then the search-index backfill as a further task.
void start_database_workers(const AppHandle& app, std::shared_ptr<db::Pool> pool);

// --- entry points of other subsystems ----------------------------------------------------
// The AI job queue's worker tasks (starts them and returns).
void start_queue_worker(const AppHandle& app, std::shared_ptr<db::Pool> pool);
// The recording-upload and sign-in HTTP server on 127.0.0.1:1422 (runs until exit).
void run_upload_server(const AppHandle& app);
// The extension's WebSocket server on 127.0.0.1:1421 (runs until exit).
void run_extension_ws_server(const AppHandle& app);
// The native-messaging host on standard input and output, on an operating-system thread of
// its own (started only when the browser launched the program, database or not).
void spawn_native_host_thread(const AppHandle& app);

}  // namespace lumora::app
