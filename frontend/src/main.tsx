// The entry module, kept small: it takes the bridge token out of the address, opens the road
// to the program and asks what the first screen shows, then loads the page (./start.tsx),
// which takes those answers when it gets there.
import { takeTokenFromAddress } from "./lib/bridge/token";
import { onConnectionState } from "./lib/bridge/client";
import { cn } from "./lib/cn";
import { askEarly } from "./lib/bridge/early";
import { loadPageEarly } from "./lib/earlyPages";
import { libraryFirstList } from "./pages/library/firstList";
import { notesFirstQuestions } from "./pages/notes/firstQuestions";

import "@fontsource-variable/inter";
import "@fontsource-variable/plus-jakarta-sans";
import "@fontsource-variable/fraunces";
import "@fontsource-variable/fraunces/wght-italic.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/600.css";
import "katex/dist/katex.min.css";
import "./styles/index.css";

// The longest the page's main module waits for the road to open.
const kOpenWaitMs = 250;

// Calls `then` once the road to the program is open (not at all when it never opens).
function whenRoadOpen(then: () => void) {
  let stop: (() => void) | null = null;
  let done = false;
  stop = onConnectionState((state) => {
    if (state !== "open" || done) return;
    done = true;
    stop?.();
    then();
  });
  if (done) stop();
}

// The first drawing lays out text in the page's font. Asked for now, the font is fetched and
// unpacked while the program answers rather than inside that first layout.
function warmFirstFont() {
  void document.fonts?.load('1em "Inter Variable"').catch(() => {});
}

takeTokenFromAddress();
const firstList = libraryFirstList(window.location.pathname, window.location.search);
const notesQuestions = notesFirstQuestions(window.location.pathname, window.location.search);
let started = false;
function start() {
  if (started) return;
  started = true;
  void import("./start");
}

if (firstList) {
  askEarly("lectures_list", firstList);
  loadPageEarly("LibraryPage", () => import("./pages/library/LibraryPage"));
  // The road's socket is made once this module has run. In the next task, while it opens (the
  // page waits for that anyway), the font is asked for and class merging builds its tables
  // (on first use), rather than later on the way to the first drawing.
  setTimeout(() => {
    warmFirstFont();
    cn("p-1", "p-2");
  }, 0);
  // Once the question is out, the page's main module is made ready while the program
  // answers; the page draws once the answer is there (./start.tsx).
  whenRoadOpen(() => setTimeout(start, 0));
  setTimeout(start, kOpenWaitMs);
} else if (notesQuestions.length > 0) {
  for (const [cmd, args] of notesQuestions) askEarly(cmd, args);
  loadPageEarly("NotesWorkspacePage", () => import("./pages/NotesWorkspacePage"));
  setTimeout(warmFirstFont, 0);
  whenRoadOpen(() => setTimeout(start, 0));
  setTimeout(start, kOpenWaitMs);
} else {
  start();
}
