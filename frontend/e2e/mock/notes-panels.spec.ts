// The summary and transcript panels against a scripted bridge: the generation's exact
// requests, the two summary forms and their jump buttons, links and raw HTML in Markdown,
// and the transcript's search, estimate, polish, copy, export and screenshot strip.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";
import { meeting, note, workspace } from "../fixtures/notes";

const now = Date.now();
const selectedTab = (page: Page) => page.getByRole("tab", { selected: true });
const lines = (page: Page) => page.getByTestId("transcript-line");
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

const kInstruction =
  "You are an executive meeting assistant and expert multilingual translator. Analyze the following meeting content/transcript (which may be in English, Hindi, Telugu, Tamil, Spanish, French, German, Japanese, or mixed code-switching like Hinglish).\n" +
  "If screenshots/slides are provided, incorporate their visual information into your summary.";

function request(title: string, source: string) {
  return `Meeting Title: "${title}"
Meeting Text:
${source}

Instructions:
- If the text is in another language or mixed (e.g. Hindi, Telugu, Spanish), understand the full context accurately.
- Provide a structured, polished executive summary with clear English headings and rich bilingual context where applicable.
- If visual slides/screenshots are provided, explicitly mention key diagrams or data shown in them.

Structure your response with:
## ✨ Executive Overview
(A concise, high-impact 2-3 paragraph synthesis of core themes, discussions, and outcomes)

## 🎯 Key Takeaways & Discussion Highlights
(Bulleted actionable insights, core discussion topics, and important context)

## 📋 Action Items & Deliverables
(Specific checkboxes or tasks. You MUST include the exact transcript timestamp [MM:SS] when each task was committed or discussed, in format:
- [ ] [MM:SS] **<Task>** — @<Owner> (Due: <Deadline>))

## 💡 Strategic Decisions & Next Steps
(Decisions finalized and agreed milestones)`;
}

test("generation: the meeting's and the note's exact requests; a failure keeps the summary", async ({ open, bridge }) => {
  workspace(bridge, {
    lectures: [meeting("m1", now, { title: "" })],
    notes: [note("n1", now - 1000, { title: "Plan", content: "<p>Ship the <strong>beta</strong></p>" }), note("n2", now - 2000)],
  });
  bridge.on("transcript_get", "[S1]: We agreed.\n[S2]: Ship it.");
  bridge.on("generate_multimodal_summary", "## Fresh\n\nDone at [0:07].");
  bridge.on("send_global_memory_chat", "Note summary");
  const page = await open("/notes?noteId=m1&tab=transcript", { storage: signedInStorage() });
  await expect(lines(page)).toHaveCount(2);
  await page.getByRole("button", { name: "Synthesize Summary" }).click();
  await expect(selectedTab(page)).toHaveAccessibleName("Summary");
  await expect(page.getByRole("heading", { name: "Fresh" })).toBeVisible();
  expect(bridge.sent("generate_multimodal_summary")).toEqual([
    { lectureId: "m1", prompt: request("Untitled Meeting", "[S1]: We agreed.\n[S2]: Ship it."), systemInstruction: kInstruction },
  ]);
  expect(await storage(page, "summary_m1")).toBe("## Fresh\n\nDone at [0:07].");

  bridge.refuse("generate_multimodal_summary", "All AI providers failed for multimodal. Please configure a valid API key in Settings.");
  await page.getByRole("button", { name: "Re-generate" }).click();
  await expect.poll(() => bridge.sent("generate_multimodal_summary").length).toBe(2);
  await expect(page.getByRole("button", { name: "Re-generate" })).toBeEnabled();
  await expect(page.getByRole("heading", { name: "Fresh" })).toBeVisible();

  await page.goto("/notes?noteId=n1&tab=summary");
  await page.getByRole("button", { name: "Generate AI Summary" }).click();
  await expect(page.getByText("Note summary")).toBeVisible();
  bridge.on("send_global_memory_chat", "Line <one>\nLine two");
  await page.getByRole("button", { name: "Re-generate" }).click();
  await page.getByTitle("Insert into Custom Notes").click();
  await expect(selectedTab(page)).toHaveAccessibleName("Notes");
  await expect.poll(() => page.getByRole("textbox", { name: "Note" }).innerHTML()).toContain("Line &lt;one&gt;<br>Line two");
  expect(bridge.sent("send_global_memory_chat")[0]).toEqual({ prompt: `${kInstruction}\n\n${request("Plan", "Ship the beta")}`, history: [] });
  expect(await storage(page, "summary_n1")).toBe("Line <one>\nLine two");

  // Nothing to summarise: no request.
  await page.goto("/notes?noteId=n2&tab=summary");
  await page.getByRole("button", { name: "Generate AI Summary" }).click();
  // A later command on the same socket: had the click sent a request, it would be recorded.
  const loads = bridge.sent("get_workspace_notes").length;
  await page.getByRole("button", { name: "Refresh note, transcript & summary" }).click();
  await expect.poll(() => bridge.sent("get_workspace_notes").length).toBe(loads + 1);
  expect(bridge.sent("send_global_memory_chat")).toHaveLength(2);
});

test("Markdown: jump buttons in nested text, inert links, raw HTML as text", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now, { videoPath: "videos/m1.webm" })] });
  bridge.on("transcript_get", "[S]: at 0:42 we start\n[S]: later");
  bridge.on(
    "summary_get",
    [
      "## Decisions",
      "",
      "See [1:02:03] and [7:15].",
      "",
      "- [ ] [0:42] **Send *deck [0:43]*** to [Ann [0:44]](https://example.org/ann)",
      "- `[0:45]` stays code",
      "",
      "[bad](javascript:alert(1)) [rel](/notes?x=1) [mail](mailto:a@example.org)",
      "",
      '<img src=x onerror="window.__pwned=1"> ![pic](https://example.org/p.png)',
    ].join("\n"),
  );
  bridge.on("plugin:opener|open_url", null);
  const page = await open("/notes?noteId=m1", { storage: signedInStorage() });
  const summary = page.getByTestId("markdown-summary");
  await expect(summary.getByRole("button")).toHaveText(["⏱ 1:02:03", "⏱ 7:15", "⏱ 0:42", "⏱ 0:43", "⏱ 0:44"]);
  await expect(summary.getByRole("button", { name: "⏱ 0:43" })).toHaveAttribute("title", "Jump to 0:43 in recording");
  await expect(summary.locator("code")).toHaveText("[0:45]");
  await expect(summary.locator("img")).toHaveCount(0);
  await expect(summary).toContainText('<img src=x onerror="window.__pwned=1">');
  await expect(summary).toContainText("pic");
  await expect(summary.locator("a")).toHaveText(["Ann ⏱ 0:44", "mail"]);
  await expect(summary.getByText("bad")).not.toHaveAttribute("href");
  await summary.getByText("bad").click();
  await summary.getByText("rel").click();
  await summary.getByRole("link", { name: "mail" }).click();
  await expect.poll(() => bridge.sent("plugin:opener|open_url")).toEqual([{ url: "mailto:a@example.org" }]);
  await expect(page).toHaveURL(/noteId=m1$/);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

  await summary.getByRole("button", { name: "⏱ 0:42" }).click();
  await expect(selectedTab(page)).toHaveAccessibleName("Transcript");
  await expect(page.getByPlaceholder("Search in transcript...")).toHaveValue("0:42");
  await expect(lines(page)).toHaveText(["at 0:42 we start"]);
  await expect.poll(() => page.getByTestId("player").evaluate((v: HTMLVideoElement) => v.currentTime)).toBe(42);
});

test("the structured summary: every field as text, action items and decisions with their times", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now)], notes: [note("n1", now - 1000)] });
  bridge.on(
    "summary_get",
    JSON.stringify({
      executive_summary: "Quarter <b>closed</b>.",
      key_takeaways: ["Hiring paused"],
      discussion_points: [{ topic: "Budget", timestamp: "03:10", details: "Cut 5%" }, { topic: "Roadmap" }],
      crm_metadata: {
        action_items: [
          "[05:10] Send deck",
          { task: "Send deck [05:10]", owner: "Bo", due_date: "Friday", priority: "urgent" },
          { task: "Book room", timestamp_hint: "1:02:03", dueDate: "Mon", priority: "low" },
        ],
        key_decisions: ["12:00 Ship in May", { text: "Keep pricing" }, { other: 1 }],
      },
    }),
  );
  const page = await open("/notes?noteId=m1", { storage: signedInStorage() });
  const summary = page.getByTestId("structured-summary");
  await expect(summary.getByRole("heading")).toHaveText([
    "Executive Summary",
    "Key Takeaways",
    "Discussion Points",
    "Action Items (3)",
    "Key Decisions (3)",
  ]);
  await expect(summary).toContainText("Quarter <b>closed</b>.");
  const actions = summary.getByRole("list", { name: "Action Items" }).getByRole("listitem");
  await expect(actions.nth(0)).toHaveText("Send deck⏱ 05:10");
  await expect(actions.nth(1)).toHaveText("Send deck [05:10]⏱ 05:10@BoDue: Fridayurgent");
  await expect(actions.nth(1).locator(".badge")).toHaveClass(/red/);
  await expect(actions.nth(2)).toHaveText("Book room⏱ 1:02:03Due: Monlow");
  await expect(actions.nth(2).locator(".badge")).toHaveClass(/blue/);
  const decisions = summary.getByRole("list", { name: "Key Decisions" }).getByRole("listitem");
  await expect(decisions).toHaveText(["Ship in May⏱ 12:00", "Keep pricing", ""]);

  await page.goto("/notes?noteId=n1&tab=summary");
  await page.evaluate(() => localStorage.setItem("summary_n1", "{}"));
  await page.reload();
  await expect(page.getByTestId("markdown-summary")).toHaveText("{}");
});

test("the transcript: lines, estimate, search, copy, export and an AI polish kept on this page only", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now, { title: "Q3 / Plan" })] });
  const raw = "[Speaker 1]: Hello Team\n[00:12] Budget is tight\n\n[Speaker 2]:   hello again";
  bridge.on("transcript_get", raw);
  bridge.on("send_global_memory_chat", "Alice: Hello, team.\nBob: Hello again.");
  const page = await open("/notes?noteId=m1&tab=transcript", { storage: signedInStorage() });
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await expect(lines(page)).toHaveText(["Hello Team", "[00:12] Budget is tight", "hello again"]);
  await expect(page.getByTestId("transcript-line-count")).toHaveText("12 words • ~1 min duration");

  const search = page.getByPlaceholder("Search in transcript...");
  await search.fill("HELLO");
  await expect(lines(page)).toHaveText(["Hello Team", "hello again"]);
  await search.fill("nothing");
  await expect(page.getByText('No transcript lines matching "nothing".')).toBeVisible();
  await page.getByRole("button", { name: "Clear" }).click();
  await expect(lines(page)).toHaveCount(3);

  await page.getByTitle("Copy full transcript").click();
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(
    "Hello Team\n\n[00:12] Budget is tight\n\nhello again",
  );
  const download = page.waitForEvent("download");
  await page.getByTitle("Export transcript as text file").click();
  const file = await download;
  expect(file.suggestedFilename()).toBe("Q3___Plan_transcript.txt");
  const chunks: Buffer[] = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk as Buffer);
  expect(Buffer.concat(chunks).toString("utf8")).toBe("Hello Team\n\n[00:12] Budget is tight\n\nhello again");

  await page.getByRole("button", { name: "AI Polish" }).click();
  await expect(lines(page)).toHaveText(["Alice: Hello, team.", "Bob: Hello again."]);
  const [sent] = bridge.sent("send_global_memory_chat");
  expect(sent.history).toEqual([]);
  expect(String(sent.prompt)).toContain(`\n\nRaw Transcript:\n${raw}\n\nReturn only the polished transcript text:`);
  expect(await storage(page, "transcript_m1")).toBe("Alice: Hello, team.\nBob: Hello again.");
  expect(bridge.commands().filter((c) => c.startsWith("transcript_") && c !== "transcript_get")).toEqual([]);
  // The next opening prefers the polished copy and asks the program for nothing.
  await page.reload();
  await expect(lines(page)).toHaveText(["Alice: Hello, team.", "Bob: Hello again."]);
  expect(bridge.sent("transcript_get")).toHaveLength(1);
});

test("the video, its screenshot strip's labels, a jump from a picture and a delete", async ({ open, bridge }) => {
  const start = Date.UTC(2026, 2, 14, 10, 0, 0);
  workspace(bridge, { lectures: [meeting("m1", now, { createdAt: new Date(start).toISOString(), videoPath: "/data/videos/m1.webm" })] });
  bridge.on("transcript_get", "[S]: line");
  bridge.on("screenshots_get", [
    { id: "s1", filePath: "keyframes/a.png", capturedAt: start - 5000, isKeyFrame: true },
    { id: "s2", filePath: "/data/shots/b.png", capturedAt: start + 65_400, isKeyFrame: false },
    { id: "s3", filePath: "keyframes/c.png", capturedAt: start + 3_725_000, isKeyFrame: true },
  ]);
  const page = await open("/notes?noteId=m1&tab=transcript", { storage: signedInStorage() });
  const player = page.getByTestId("player");
  await expect(player).toHaveAttribute("src", "/file?path=%2Fdata%2Fvideos%2Fm1.webm");
  await expect(player).toHaveAttribute("controlslist", "nodownload");
  expect(await player.getAttribute("crossorigin")).toBeNull();
  const strip = page.getByTestId("screenshot-strip");
  await expect(strip.locator("img")).toHaveCount(3);
  expect(await strip.locator("img").evaluateAll((imgs) => imgs.map((i) => [i.getAttribute("alt"), i.getAttribute("src")]))).toEqual([
    ["Snapshot at 0:00", "/file?path=keyframes%2Fa.png"],
    ["Snapshot at 1:05", "/file?path=%2Fdata%2Fshots%2Fb.png"],
    ["Snapshot at 62:05", "/file?path=keyframes%2Fc.png"],
  ]);
  await strip.getByTitle("Jump to 1:05").click();
  await expect.poll(() => player.evaluate((v: HTMLVideoElement) => v.currentTime)).toBe(65);

  await strip.locator('[data-screenshot-id="s2"]').hover();
  await strip.locator('[data-screenshot-id="s2"]').getByRole("button", { name: "Delete Screenshot" }).click();
  await expect(page.getByText("Delete this screenshot?")).toBeVisible();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(strip.locator("img")).toHaveCount(2);
  expect(bridge.sent("storage_delete_screenshot")).toEqual([{ id: "s2" }]);
});
