// The floor of the first-paint benchmark: React rendering one line of text.
import { createElement } from "react";
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(createElement("p", null, "ready"));
