// The native-messaging host: when the browser starts the program for its extension (an
// argument begins with "chrome-extension://"), one thread reads framed messages from standard
// input and hands each to the extension router, with a reply path that writes frames to
// standard output. The thread ends at the end of input, on a read error or on a frame above
// the limit ("Message too large, exiting."), then writes "[NativeHost] Listener thread ended."
// to standard error. At the end of input (the browser closed the pipe) a process without a
// window "main" exits; otherwise the rest of the program goes on.
//
// Such a process serves beside the desktop program: it takes no part in the single instance
// (never hands over to a running program, never keeps the role from a later desktop start) and
// writes no bridge token file. OPEN_APP there starts the desktop program, which shows its
// window (or hands over to the running one, which shows its own).
//
// Standard output carries frames only: take_standard_output() (called first thing in such a
// start) keeps the browser's pipe on a private descriptor and points descriptor 1 at standard
// error, so that no stray print can corrupt a frame. Replies from any thread are written whole
// under one mutex; a write error (the browser went away) is ignored.
#pragma once

namespace lumora::native_host {

// Moves the browser's pipe off descriptor 1 (once; later calls do nothing).
void take_standard_output();

}  // namespace lumora::native_host
