import { configure, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTransport, type FakeTransport } from "../../../test/fakeTransport";
import { NoteAssistant } from "./NoteAssistant";
import { answerLines, folderRecipes, noteRecipes } from "./recipes";

// Rendering the dialogs and panels in the document model is slow on a busy machine: these
// limits are for waiting, never for timing.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

describe("recipes", () => {
  const cases: [string, string, string, string][] = [
    ["folder summary", folderRecipes("Q3")[0].label, folderRecipes("Q3")[0].prompt,
      'Provide a comprehensive executive summary of all notes in the folder "Q3". Format with clear headers: 1) Executive Overview, 2) Key Decisions & Highlights, 3) Important Context.'],
    ["folder todos", folderRecipes("Q3")[1].label, folderRecipes("Q3")[1].prompt,
      'Extract all pending action items, deliverables, and follow-ups across the notes in "Q3". Format with markdown checkboxes `- [ ]`, explicit owners (@<Name>), and deadlines. Group them into Immediate Priorities, Follow-ups, and Open Deliverables.'],
    ["folder insights", folderRecipes("Q3")[2].label, folderRecipes("Q3")[2].prompt,
      'Identify and summarize the top 5 strategic insights, key learnings, and resolved questions from the notes in "Q3".'],
    ["note summary", noteRecipes("Sync")[0].label, noteRecipes("Sync")[0].prompt, 'Provide a comprehensive executive summary of this note: "Sync".'],
    ["note email", noteRecipes("Sync")[2].label, noteRecipes("Sync")[2].prompt, 'Draft a professional follow up email based on this note: "Sync".'],
  ];
  it.each(cases)("%s", (_n, _label, prompt, expected) => expect(prompt).toBe(expected));

  it("labels and the action item prompt's lines", () => {
    expect(folderRecipes("x").map((r) => r.label)).toEqual(["Summarize folder", "List recent todos", "Key Insights"]);
    expect(noteRecipes("x").map((r) => r.label)).toEqual(["Summarize note", "Extract action items", "Write follow up email"]);
    const lines = noteRecipes("Sync")[1].prompt.split("\n");
    expect(lines[0]).toBe('Analyze "Sync" and extract every single concrete action item and commitment. Format output cleanly as:');
    expect(lines[3]).toBe("- [ ] [MM:SS] **<Imperative Task>** — @<Owner> (Due: <Deadline>)");
    expect(lines[4]).toBe('  > 💬 Context: "<Brief verbatim quote or reference>"');
    expect(lines.slice(5)).toEqual(["", "Group tasks by category:", "1. 🚀 Immediate Next Steps", "2. ✉️ Follow-ups & Emails", "3. 💻 Dev & Specs", "4. 📅 Scheduling & Meetings"]);
  });

  it("reads answers into headings, bullets and bold pieces", () => {
    expect(answerLines("### A\n## **B** c\n- d **e**\nplain <b>")).toEqual([
      { kind: "h3", pieces: [{ bold: false, text: "A" }] },
      { kind: "h2", pieces: [{ bold: true, text: "B" }, { bold: false, text: " c" }] },
      { kind: "li", pieces: [{ bold: false, text: "d " }, { bold: true, text: "e" }] },
      { kind: "text", pieces: [{ bold: false, text: "plain <b>" }] },
    ]);
  });
});

let t: FakeTransport;
beforeEach(() => {
  t = fakeTransport();
});
afterEach(cleanup);
const asked = () => t.sent.filter((s) => s.cmd === "send_global_memory_chat").map((s) => s.args);

describe("conversation", () => {
  it("the second question carries the first pair; markup shows as text; Insert reaches the editor", async () => {
    t.on("send_global_memory_chat", (a: Record<string, unknown>) => (a.prompt === "first?" ? "**Bold** <img src=x onerror=alert(1)>" : ""));
    const onInsert = vi.fn();
    render(<NoteAssistant form="tab" contextName="Sync" recipes={noteRecipes("Sync")} onInsert={onInsert} />);
    expect(screen.getByText("Meeting AI Assistant")).toBeTruthy();
    const field = screen.getByPlaceholderText("Ask AI anything about this note...");
    fireEvent.change(field, { target: { value: "first?" } });
    fireEvent.submit(field.closest("form")!);
    expect((field as HTMLInputElement).value).toBe("");
    await screen.findByText("<img src=x onerror=alert(1)>", { exact: false });
    const answer = screen.getByTestId("answer");
    expect(answer.querySelector("img")).toBeNull();
    expect(answer.querySelector("strong")?.textContent).toBe("Bold");
    fireEvent.click(screen.getByText("Insert to Note"));
    expect(onInsert).toHaveBeenCalledWith("**Bold** <img src=x onerror=alert(1)>");

    fireEvent.change(field, { target: { value: "second?" } });
    fireEvent.submit(field.closest("form")!);
    await screen.findByText("I've analyzed your notes.");
    expect(asked()).toEqual([
      { prompt: "first?", history: [] },
      {
        prompt: "second?",
        history: [
          { role: "user", content: "first?" },
          { role: "ai", content: "**Bold** <img src=x onerror=alert(1)>" },
        ],
      },
    ]);
  });

  it("ignores recipes while an answer is awaited, and shows a failure as a message", async () => {
    let fail: (e: unknown) => void = () => {};
    t.on("send_global_memory_chat", () => new Promise((_, reject) => (fail = reject)));
    render(<NoteAssistant form="tab" contextName="Sync" recipes={noteRecipes("Sync")} />);
    fireEvent.click(screen.getByText("Summarize note"));
    await screen.findByText("Synthesizing response...");
    fireEvent.click(screen.getByText("Write follow up email"));
    expect(asked()).toHaveLength(1);
    expect(asked()[0].prompt).toBe('Provide a comprehensive executive summary of this note: "Sync".');
    fail("No API key configured");
    await screen.findByText("⚠️ Failed to reach AI assistant: No API key configured. Please check your API key in Settings.");
    expect(screen.queryByText("Insert to Note")).toBeNull();
  });
});

describe("floating form", () => {
  function Host() {
    const [shown, setShown] = useState(true);
    return (
      <>
        <button onClick={() => setShown(!shown)}>toggle list</button>
        {shown && <NoteAssistant form="floating" contextName="Q3" placeholder="Ask AI about your notes..." recipes={folderRecipes("Q3")} />}
      </>
    );
  }

  it("keeps the conversation when reopened, starts anew when the list comes back", async () => {
    t.on("send_global_memory_chat", "Answer one");
    render(<Host />);
    const bar = screen.getByTestId("assistant-bar");
    expect(within(bar).queryByLabelText("Send")).toBeNull();
    fireEvent.change(within(bar).getByPlaceholderText("Ask AI about your notes..."), { target: { value: "hi" } });
    fireEvent.submit(bar);
    const panel = await screen.findByRole("dialog", { name: "Q3" });
    expect(screen.queryByTestId("assistant-bar")).toBeNull();
    await within(panel).findByText("Answer one");
    fireEvent.click(within(panel).getByLabelText("Expand window"));
    expect(panel.className).toContain("inset-6");
    fireEvent.click(within(panel).getByLabelText("Close assistant"));
    await waitFor(() => expect(screen.queryByTestId("assistant-panel")).toBeNull());
    fireEvent.change(screen.getByPlaceholderText("Ask AI about your notes..."), { target: { value: "again" } });
    fireEvent.submit(screen.getByTestId("assistant-bar"));
    const reopened = await screen.findByRole("dialog", { name: "Q3" });
    expect(reopened.className).not.toContain("inset-6");
    expect(within(reopened).getAllByText("Answer one").length).toBeGreaterThanOrEqual(1);

    fireEvent.click(screen.getByText("toggle list"));
    fireEvent.click(screen.getByText("toggle list"));
    expect(screen.getByTestId("assistant-bar")).toBeTruthy();
    fireEvent.click(screen.getByTestId("assistant-bar"));
    expect(screen.queryByText("Answer one")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("Ask AI about your notes..."), { target: { value: "new" } });
    fireEvent.submit(screen.getByTestId("assistant-bar"));
    const fresh = await screen.findByRole("dialog", { name: "Q3" });
    await within(fresh).findByText("Answer one");
    expect(within(fresh).getAllByText("Answer one")).toHaveLength(1);
    expect(asked().at(-1)).toEqual({ prompt: "new", history: [] });
  });
});
