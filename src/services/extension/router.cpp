/*
 * Carries out what plan_route decided: a visit over the action picks one lambda, which either
 * works on the caller's thread or hands a task to post. Tasks with a session id go through that
 * session's queue and the rest straight to the host's pool. Since tasks run after the call has
 * returned, they own copies of their data and refer only to the host, which must outlive them.
 * Chunk failures and last-heard times live in two maps under one mutex; arriving messages fill
 * them, and heartbeats and the recovery read and clear them.
 */
#include "services/extension/router.hpp"

#include <cstdio>
#include <cstring>

#include "core/time.hpp"
#include "services/extension/captions.hpp"
#include "services/extension/lectures.hpp"
#include "services/extension/live_notes.hpp"
#include "services/extension/session_end.hpp"
#include "services/extension/session_files.hpp"
#include "services/extension/snapshots.hpp"
#include "services/storage/files.hpp"

namespace lumora::extension {
namespace fs = std::filesystem;

// Inherits the call operator of every lambda given to it, so std::visit chooses by the action's
// type. An alternative added to RouteAction without a lambda here does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the lambda types be deduced from the braces, as they have no names to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The queue's poster refers to the host object, not to this Router, so the host has to live as
// long as the queues do.
Router::Router(BridgeHost& host) : host_(host), queues_([&host](UniqueTask t) { host.post(std::move(t)); }) {}

void Router::post(const std::optional<std::string>& session_id, UniqueTask work) {
    if (session_id) {
        queues_.post(*session_id, std::move(work));
    } else {
        host_.post(std::move(work));
    }
}

// A stored chunk returns silently. A late or failed one is logged and then falls through to
// remember_chunk_failure at the end, which is what makes a later heartbeat report it.
void Router::store_chunk(const route::StoreChunk& chunk, const fs::path& log) {
    const fs::path dir = bridge_temp_dir(host_.default_root());
    if (dir.empty()) return;
    (void)storage::make_private_dirs(dir);
    const auto which = chunk.transcript ? RecordingFile::Transcript : RecordingFile::Video;
    const auto written = append_recording_chunk(dir, chunk.sessionId, which, chunk.bytes);
    std::string what;
    if (written.outcome == AppendOutcome::Taken) {
        what = "the recording was already saved, the chunk came too late";
        if (!append_debug_line_checked(log, "Dropped a chunk that arrived after the recording was taken: session=" +
                                                session_for_log(chunk.sessionId) +
                                                " late_chunks=" + std::to_string(written.late_count)))
            std::fprintf(stderr, "Dropped a chunk that arrived after the recording of session %s was taken\n",
                         session_for_log(chunk.sessionId).c_str());
    } else if (written.outcome == AppendOutcome::Failed) {
        // The error number comes back in the result, so calls made since the write cannot have
        // changed it. The text is copied at once because strerror may reuse its buffer.
        what = std::strerror(written.error);
        const std::string line = "Failed to store a recording chunk: session=" + session_for_log(chunk.sessionId) +
                                 " bytes=" + std::to_string(chunk.bytes.size()) + " error=" + what;
        if (!append_debug_line_checked(log, line)) std::fprintf(stderr, "%s\n", line.c_str());
    } else {
        return;
    }
    remember_chunk_failure(chunk.sessionId, what);
}

// Called before the message is routed, so even one that ends as Drop shows that the session is
// alive. The steady clock keeps a change of the system time from making a session look silent or
// active.
void Router::heard_from(const std::string& session_id) {
    std::lock_guard lock(failures_mu_);
    heard_[session_id] = std::chrono::steady_clock::now();
}

std::vector<std::string> Router::recover_interrupted_recordings(std::chrono::seconds silence) {
    auto pool = host_.pool();
    if (!pool) return {};
    RecoveryOptions options;
    options.silence = silence;
    options.timing = pipeline_timing_;
    {
        // Sessions quiet for longer than that need no entry any more.
        std::lock_guard lock(failures_mu_);
        const auto now = std::chrono::steady_clock::now();
        // An entry exactly silence old goes: with 600 seconds, 600 is erased and 599 stays. The
        // callback below tests the exact opposite, so it would have answered false for an erased
        // entry anyway.
        std::erase_if(heard_, [&](const auto& e) { return now - e.second >= silence; });
    }
    // Looks the session up when the recovery asks, so a message that arrived during its scan still
    // counts. It takes the mutex itself, which is not recursive, so it must not be called with
    // failures_mu_ held.
    options.active = [this, silence](const std::string& session_id) {
        std::lock_guard lock(failures_mu_);
        auto it = heard_.find(session_id);
        return it != heard_.end() && std::chrono::steady_clock::now() - it->second < silence;
    };
    return extension::recover_interrupted_recordings(host_, *pool, host_.default_root(), options);
}

void Router::remember_chunk_failure(const std::string& session_id, const std::string& what) {
    std::lock_guard lock(failures_mu_);
    auto& f = failures_[session_id];
    // A count of zero means operator[] has just created the entry, so only the first failure sets
    // the text. A full disk followed by two late chunks gives lost = 3 with the disk error as the
    // text.
    if (f.lost == 0) f.what = what;
    ++f.lost;
}

std::optional<records::NativeMessage> Router::take_chunk_failure(const records::NativeMessage& heartbeat) {
    std::string session;
    ChunkFailure failure;
    {
        std::lock_guard lock(failures_mu_);
        // A heartbeat that names a session finds only that session's failure. One without a
        // session takes the first entry in id order, so with several sessions waiting each such
        // heartbeat reports one of them.
        auto it = heartbeat.sessionId ? failures_.find(*heartbeat.sessionId) : failures_.begin();
        if (it == failures_.end()) return std::nullopt;
        // Key and value are taken out before the erase invalidates the iterator. A chunk lost
        // after this point starts a new entry with its own count.
        session = it->first;
        failure = std::move(it->second);
        failures_.erase(it);
    }
    records::NativeMessage error;
    error.version = heartbeat.version;
    error.type = records::NativeMessageType::Error;
    error.payload = json::Value::object();
    // Two chunks lost to a full disk read "2 chunks of the recording could not be stored: "
    // followed by the system's error text.
    error.payload["message"] = std::to_string(failure.lost) + (failure.lost == 1 ? " chunk" : " chunks") +
                               " of the recording could not be stored: " + failure.what;
    error.payload["status"] = "error";
    error.timestamp = timeutil::now_epoch_ms();
    // Names the session that lost the chunks, even when the heartbeat named none.
    error.sessionId = session;
    return error;
}

// Writes the current time as decimal epoch milliseconds. A failed write is ignored, so the answer
// to the heartbeat does not depend on it.
void Router::heartbeat() {
    const fs::path dir = bridge_temp_dir(host_.default_root());
    if (dir.empty()) return;
    (void)storage::make_private_dirs(dir);
    (void)write_private_file(dir / "extension_heartbeat.txt", std::to_string(timeutil::now_epoch_ms()));
}

// Takes the message by value because plan_route moves the payload out of it; the lambdas below may
// still use its other fields for an ACK.
void Router::handle_native_message(records::NativeMessage message, const ReplyCallback& reply) {
    if (message.sessionId) heard_from(*message.sessionId);
    RoutePlan plan = plan_route(message);
    const fs::path root = host_.default_root();
    const fs::path log = bridge_debug_log(root);
    for (const auto& line : plan.debug_lines) append_debug_line(log, line);

    // Tasks capture their own copy of this handle, since they run after this function has
    // returned.
    auto pool = host_.pool();
    // A local name for the host lets the tasks capture it without capturing this, so a running
    // task does not touch the Router.
    BridgeHost& host = host_;
    std::visit(
        Overloaded{
            [](route::Drop&) {},
            [&](route::Heartbeat&) {
                auto ack = make_ack(message, "ok");
                heartbeat();
                // Has to come before take_chunk_failure, which erases what it returns: with no one
                // to answer, the failure would be lost instead of waiting for the next heartbeat.
                if (!reply) return;
                if (auto failure = take_chunk_failure(message)) {
                    reply(std::move(*failure));
                } else {
                    reply(std::move(ack));
                }
            },
            [&](route::OpenApp& open) {
                // The route is used only when the main window could be revealed. The ACK below
                // goes out in either case.
                if (!host.reveal_main_window()) {
                    host.show_desktop_program();
                } else if (open.route) {
                    host.navigate_route(*open.route);
                }
                if (reply) reply(make_ack(message, "app_opened"));
            },
            [&](route::GetHistory&) {
                if (!pool) return;
                post(std::nullopt, [pool, log, reply] { send_lecture_history(*pool, log, reply); });
            },
            // Inline: a reply sent after it on the same channel (the HEARTBEAT's ACK) proves
            // the bytes were handed to the file.
            [&](route::StoreChunk& chunk) { store_chunk(chunk, log); },
            [&](route::StartSession& start) {
                const fs::path temp = bridge_temp_dir(root);
                if (!temp.empty()) (void)storage::make_private_dirs(temp);
                // Done here and not in the queued task, so it takes effect before the chunks that
                // follow the start on this channel, which are also handled inline. It needs no
                // database, hence its place above the pool check.
                reopen_session_files(temp, start.sessionId);
                if (!pool) return;
                // Copied first because the lambda moves start, and the order in which the
                // arguments of post are evaluated is not fixed. The session cases below do the
                // same.
                const std::string sid = start.sessionId;
                post(sid, [&host, pool, log, start = std::move(start)] {
                    handle_session_start(host, *pool, start.sessionId, start.title, start.courseLabel, log);
                });
            },
            [&](route::StopSession& stop) {
                if (!pool) return;
                const fs::path temp = bridge_temp_dir(root);
                if (temp.empty()) return;  // no Documents folder: no recording files either
                // Decided on arrival: a queued second stop would otherwise run a whole second
                // pipeline once the first has ended.
                if (!begin_pipeline(temp, stop.sessionId)) {
                    append_debug_line(log, "Ignoring SESSION_STOP: the pipeline of session " +
                                               session_for_log(stop.sessionId) + " is still running");
                    return;
                }
                // Behind the session's earlier work (its SESSION_START), then on its own task,
                // so the session's later messages do not wait for the transcription.
                post(stop.sessionId, [&host, pool, temp, stop, timing = pipeline_timing_] {
                    host.post([&host, pool, temp, stop, timing] {
                        // Gives the claim back on every way out of the task, including an early
                        // return of the pipeline or an exception. Its references point at the
                        // task's own captures, which outlive it.
                        struct Release {
                            const fs::path& temp;
                            const std::string& sid;
                            ~Release() { end_pipeline(temp, sid); }
                        } release{temp, stop.sessionId};
                        run_session_end_pipeline(host, *pool, stop.sessionId, temp, stop.durationMs, timing);
                    });
                });
            },
            [&](route::Snapshot& snap) {
                if (!pool) return;
                const std::string sid = snap.sessionId;
                post(sid, [&host, pool, snap = std::move(snap)] {
                    save_extension_snapshot(host, *pool, snap.sessionId, snap.payload);
                });
            },
            [&](route::DeleteLecture& del) {
                if (!pool) return;
                // Delete and rename carry a lecture id but are posted without a session, so they
                // do not wait behind any session's queue.
                post(std::nullopt, [&host, pool, id = std::move(del.lectureId)] {
                    delete_lecture_from_extension(host, *pool, id);
                });
            },
            [&](route::RenameLecture& ren) {
                if (!pool) return;
                post(std::nullopt, [&host, pool, ren = std::move(ren)] {
                    rename_lecture_from_extension(host, *pool, ren.lectureId, ren.newTitle);
                });
            },
            [&](route::LiveCaption& cap) {
                if (!pool) return;
                const auto sid = cap.sessionId;
                post(sid, [&host, pool, cap = std::move(cap)] {
                    handle_live_caption(host, *pool, cap.payload, cap.sessionId);
                });
            },
            [&](route::LiveNote& note) {
                if (!pool) return;
                const auto sid = note.sessionId;
                post(sid, [&host, pool, note = std::move(note)] {
                    // Whole notes and task items share the session's queue, so they are stored in
                    // the order they arrived. Without a session id they go to the pool with no
                    // such order.
                    if (note.append) {
                        append_live_task_item(host, *pool, note.text, note.sessionId);
                    } else {
                        save_live_note(host, *pool, note.text, note.sessionId);
                    }
                });
            },
            [&](route::ConfirmDecision& d) {
                if (!pool) return;
                const std::string sid = d.sessionId;
                post(sid, [&host, pool, d = std::move(d)] {
                    save_live_decision(host, *pool, d.sessionId, d.decisionText);
                });
            },
        },
        plan.action);
}

}  // namespace lumora::extension
