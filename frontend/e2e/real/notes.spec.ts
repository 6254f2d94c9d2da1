// The notes workspace against the real program on a seeded library of six lectures ("Lecture
// i: …", one second apart in 2024, lecture 5 the newest; folders "Folder 0" and "Folder 1"),
// the newest with a summary that names [0:01] and a video path, and the AI answered by
// build/fake-services. Each test adds what it needs through the program's own commands.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, geminiText, screenshotDir, test } from "../fixtures/realProgram";

test.use({
  seed: ["lectures=6", "folders=2", "tags=0", "summaries=1", "videos=1"],
  fakeServices: true,
  programEnv: { GEMINI_API_KEY: "fake-gemini-key" },
});

const id = (i: number) => `lecture-${String(i).padStart(5, "0")}`;
const row = (page: Page, itemId: string) => page.locator(`[data-item-id="${itemId}"]`);
const titles = (page: Page) => page.getByTestId("item-title").allTextContents();
const editor = (page: Page) => page.getByRole("textbox", { name: "Note" });
const json = async (run: Promise<string>) => JSON.parse(await run);
const kPanels = ["Summary", "Notes", "Transcript", "Study", "Chat"];

function shot(page: Page, name: string) {
  mkdirSync(screenshotDir, { recursive: true });
  return page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}

// A 2-second VP8 WebM (160×120, 10 frames a second) made by ffmpeg, as Base64.
function webmBase64(): string {
  const dir = mkdtempSync(join(tmpdir(), "lumora-webm-"));
  try {
    const file = join(dir, "clip.webm");
    execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-c:v", "libvpx", "-b:v", "200k", file]);
    return readFileSync(file).toString("base64");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A 2×2 PNG.
const kPng =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

test("meetings and notes newest first; a meeting's title and notes survive a reload and agree with the program", async ({ open, program }) => {
  const created = await json(program.invoke("create_workspace_note", { title: "Fresh note", content: "<p>Today</p>" }));
  const page = await open("/notes", signedInStorage());
  await expect.poll(() => titles(page)).toEqual(["Fresh note", ...[5, 4, 3, 2].map((i) => expect.stringMatching(new RegExp(`^Lecture ${i}: `)))]);
  await expect(page.getByRole("button", { name: "View all 7 notes" })).toBeVisible();
  await shot(page, "notes-list-all");
  await row(page, created.id).getByRole("button", { name: /More actions/ }).click();
  await shot(page, "notes-list-row-menu");
  await page.keyboard.press("Escape");

  await row(page, id(4)).click();
  await page.getByRole("tab", { name: "Notes" }).click();
  await page.getByRole("textbox", { name: "Title" }).fill("Renamed meeting");
  await editor(page).click();
  await page.keyboard.type("Agenda: budget");
  await expect
    .poll(async () => (await json(program.invoke("lectures_get", { id: id(4) }))).title)
    .toBe("Renamed meeting");
  await expect.poll(() => program.invoke("notes_get", { lectureId: id(4) })).toContain("Agenda: budget");

  // A fresh window (no local draft) shows what the program stored.
  const again = await open(`/notes?noteId=${id(4)}&tab=notes`, signedInStorage());
  await expect(again.getByRole("textbox", { name: "Title" })).toHaveValue("Renamed meeting");
  await expect(editor(again)).toHaveText("Agenda: budget");
  await again.getByTitle("Back to Notes").click();
  await expect(row(again, id(4)).getByTestId("item-title")).toHaveText("Renamed meeting");
});

test("a workspace note: created in a folder, moved, trashed and restored as the program shows", async ({ open, program }) => {
  const notes = async () => (await json(program.invoke("get_workspace_notes"))) as Array<{ id: string; title: string; tags: string[] }>;
  const page = await open("/notes?folderId=folder-000", signedInStorage());
  await expect(page.getByRole("heading", { name: "Folder 0", level: 1 })).toBeVisible();
  await shot(page, "notes-list-folder");
  await page.getByRole("button", { name: "New Note" }).click();
  await expect(page).toHaveURL(/noteId=/);
  const noteId = new URL(page.url()).searchParams.get("noteId")!;
  await expect.poll(async () => (await notes()).find((n) => n.id === noteId)?.tags).toEqual(["folder:folder-000"]);
  await page.getByRole("textbox", { name: "Title" }).fill("Lab plan");
  await page.getByTestId("folder-chip").click();
  await shot(page, "note-folder-menu");
  await page.getByRole("menuitem", { name: "Folder 1" }).click();
  await expect.poll(async () => (await notes()).find((n) => n.id === noteId)).toMatchObject({ title: "Lab plan", tags: ["folder:folder-001"] });

  await page.getByRole("button", { name: "More options" }).click();
  await shot(page, "note-view-menu");
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect.poll(async () => (await notes()).find((n) => n.id === noteId)?.tags).toEqual(["folder:folder-001", "system:trash"]);

  await page.goto("/notes?folderId=system%3Atrash");
  await expect.poll(() => titles(page)).toEqual(["Lab plan"]);
  await shot(page, "notes-list-trash");
  await row(page, noteId).getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Restore" }).click();
  await expect.poll(async () => (await notes()).find((n) => n.id === noteId)?.tags).toEqual(["folder:folder-001"]);
  await page.goto("/notes?folderId=folder-001");
  await expect(row(page, noteId)).toBeVisible();
});

test("[0:01] in the summary plays the video from there; ranges answered 206; a relative screenshot loads", async ({ open, program }) => {
  const meetingId = id(5);
  await program.invoke("save_video_chunk", { input: { lectureId: meetingId, chunkBase64: webmBase64() } });
  const created = Date.parse((await json(program.invoke("lectures_get", { id: meetingId }))).createdAt);
  await program.invoke("save_keyframe", { input: { lectureId: meetingId, timestampMs: created + 1500, imageBase64: kPng } });
  await program.invoke("transcript_append", { lectureId: meetingId, text: "[Speaker 1]: at 0:01 the card appears" });
  await program.invoke("transcript_append", { lectureId: meetingId, text: "[Speaker 2]: and then it ends" });

  const page = await open(`/notes?noteId=${meetingId}`, signedInStorage());
  const ranges: number[] = [];
  page.on("response", (r) => {
    if (r.url().includes("/file?") && r.request().headers()["range"]) ranges.push(r.status());
  });
  const jump = page.getByRole("button", { name: "⏱ 0:01" });
  await expect(jump).toBeVisible();
  for (const panel of kPanels) {
    await page.getByRole("tab", { name: panel }).click();
    await shot(page, `meeting-${panel.toLowerCase()}`);
  }
  await page.getByRole("tab", { name: "Summary" }).click();
  await jump.click();
  await expect(page.getByRole("tab", { selected: true })).toHaveAccessibleName("Transcript");
  await expect(page.getByTestId("transcript-line")).toHaveText(["at 0:01 the card appears"]);
  const player = page.getByTestId("player");
  await expect.poll(() => player.evaluate((v: HTMLVideoElement) => v.currentTime), { timeout: 10_000 }).toBeGreaterThan(1.05);
  expect(ranges.length).toBeGreaterThan(0);
  expect(ranges.every((s) => s === 206)).toBe(true);

  const picture = page.getByTestId("screenshot-strip").locator("img");
  await expect(picture).toHaveAttribute("alt", "Snapshot at 0:01");
  await expect(picture).toHaveAttribute("src", /keyframes%2F/);
  await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(2);
  await shot(page, "meeting-transcript-video");
});

test("summary generation and AI Polish answered by the fake AI", async ({ open, program }) => {
  const fake = program.fake!;
  const meetingId = id(3);
  await program.invoke("transcript_append", { lectureId: meetingId, text: "[Speaker 1]: um so the the budget is is tight" });
  await fake.script("gemini.generate", geminiText("## Generated\n\nBudget agreed at [0:01]."));
  await fake.script("gemini.generate", geminiText("Speaker 1: The budget is tight."));
  const page = await open(`/notes?noteId=${meetingId}&tab=transcript`, signedInStorage());
  await expect(page.getByTestId("transcript-line")).toHaveText(["um so the the budget is is tight"]);
  await page.getByRole("button", { name: "Synthesize Summary" }).click();
  await expect(page.getByRole("heading", { name: "Generated" })).toBeVisible();
  await expect(page.getByRole("button", { name: "⏱ 0:01" })).toBeVisible();
  const [summaryRequest] = (await fake.requests("gemini.generate")).map((r) => r.body);
  expect(summaryRequest).toContain("Meeting Title: \\\"Lecture 3: ");
  expect(summaryRequest).toContain("You are an executive meeting assistant");

  await page.getByRole("tab", { name: "Transcript" }).click();
  await page.getByRole("button", { name: "AI Polish" }).click();
  await expect(page.getByTestId("transcript-line")).toHaveText(["Speaker 1: The budget is tight."]);
  const polishRequest = (await fake.requests("gemini.generate"))[1].body;
  expect(polishRequest).toContain("Raw Transcript:\\n[Speaker 1]: um so the the budget is is tight");
  // The library's transcript is unchanged.
  expect(await program.invoke("transcript_get", { lectureId: meetingId })).toContain("um so the the budget");

  // A workspace note's panels, for a person to look at.
  const note = await json(program.invoke("create_workspace_note", { title: "Reading list", content: "<h2>Books</h2><ul><li><p>SICP</p></li></ul>" }));
  await page.goto(`/notes?noteId=${note.id}`);
  await expect(editor(page)).toContainText("SICP");
  for (const panel of kPanels) {
    await page.getByRole("tab", { name: panel }).click();
    await shot(page, `note-${panel.toLowerCase()}`);
  }
});
