// The entry module, kept small: it takes the bridge token out of the address, opens the road
// to the program and asks what the first screen shows, then loads the page (./start.tsx),
// which takes those answers when it gets there.
import { takeTokenFromAddress } from "./lib/bridge/token";
import { onConnectionState } from "./lib/bridge/client";
import { askEarly, earlyAnswersSettled } from "./lib/bridge/early";
import { prepareShortDate } from "./lib/dates";
import { loadPageEarly } from "./lib/earlyPages";
import { libraryFirstList } from "./pages/library/firstList";

import "@fontsource-variable/inter";
import "@fontsource-variable/plus-jakarta-sans";
import "@fontsource-variable/fraunces";
import "@fontsource-variable/fraunces/wght-italic.css";
import "@fontsource/ibm-plex-mono/400.css";
import "@fontsource/ibm-plex-mono/600.css";
import "katex/dist/katex.min.css";
import "./styles/index.css";

// The page's main module (./start.tsx) takes the thread for a while once it runs, and a large
// answer reaches the page only as the thread reads it: the module runs once the first list has
// arrived, or after this long at most.
const kFirstListWaitMs = 300;

function settledWithin(promise: Promise<void>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    void promise.finally(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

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

takeTokenFromAddress();
const firstList = libraryFirstList(window.location.pathname, window.location.search);
if (firstList) {
  askEarly("lectures_list", firstList);
  loadPageEarly("LibraryPage", () => import("./pages/library/LibraryPage"));
  whenRoadOpen(() => setTimeout(prepareShortDate, 0)); // once the question is out, while it is answered
  void settledWithin(earlyAnswersSettled(), kFirstListWaitMs).then(() => void import("./start"));
} else {
  void import("./start");
}
