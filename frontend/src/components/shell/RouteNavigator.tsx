// The program may move the page: the event `navigate_route` carries the path to open.
import { useEffect } from "react";
import { useNavigate } from "react-router-dom";
import { listen } from "../../lib/bridge/client";

export function RouteNavigator() {
  const navigate = useNavigate();
  useEffect(() => {
    let off: (() => Promise<void>) | null = null;
    let gone = false;
    listen<unknown>("navigate_route", (e) => {
      if (typeof e.payload === "string" && e.payload !== "") navigate(e.payload);
    })
      .then((unsubscribe) => {
        off = unsubscribe;
        if (gone) void unsubscribe();
      })
      .catch(() => {}); // the co-pilot window may not listen
    return () => {
      gone = true;
      void off?.();
    };
  }, [navigate]);
  return null;
}
