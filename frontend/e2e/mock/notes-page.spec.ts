// The notes workspace's own rules against a scripted bridge: creating notes, the 400 ms save,
// meetings' saves, folders, the reload for an unknown item, calendar-event notes and the
// trash rules of notes and meetings.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test } from "../fixtures/mockBridge";
import { kHour, meeting, note, workspace } from "../fixtures/notes";

const now = Date.now();
const row = (page: Page, id: string) => page.locator(`[data-item-id="${id}"]`);
const titles = (page: Page) => page.getByTestId("item-title").allTextContents();
const historyLength = (page: Page) => page.evaluate(() => history.length);

test("New Note creates an untitled note, files it into the open folder and opens it in place", async ({ open, bridge }) => {
  workspace(bridge);
  const page = await open("/notes?folderId=f1", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Physics", level: 1 })).toBeVisible();
  const entries = await historyLength(page);
  await page.getByRole("button", { name: "New Note" }).click();
  await expect(page).toHaveURL(/[?&]noteId=new-1(&|$)/);
  expect(new URL(page.url()).searchParams.get("folderId")).toBe("f1");
  expect(bridge.sent("create_workspace_note")).toEqual([{ title: "Untitled Note", content: "" }]);
  expect(bridge.sent("update_workspace_note")).toEqual([{ id: "new-1", tags: ["folder:f1"] }]);
  await expect(page.getByTestId("folder-chip")).toHaveText("Physics");
  expect(await historyLength(page)).toBe(entries);

  await page.getByTitle("Back to Notes").click();
  await expect(page).not.toHaveURL(/noteId/);
  await expect(row(page, "new-1")).toContainText("Untitled Note");
});

test("a burst of edits is saved once, 400 ms after the last", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", now - kHour, { title: "Plan", tags: ["work"], content: "<p>Body</p>" })] });
  const page = await open("/notes?noteId=n1", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  const title = page.getByRole("textbox", { name: "Title" });
  await expect(title).toHaveValue("Plan");
  await page.clock.pauseAt(Date.now() + 1000);
  await title.click();
  for (const key of [" ", "B", "2"]) {
    await page.keyboard.type(key);
    await page.clock.runFor(300);
  }
  expect(bridge.sent("update_workspace_note")).toEqual([]);
  await page.clock.runFor(99);
  expect(bridge.sent("update_workspace_note")).toEqual([]);
  await page.clock.runFor(1);
  await expect.poll(() => bridge.sent("update_workspace_note")).toEqual([
    { id: "n1", title: "Plan B2", content: "<p>Body</p>", isPinned: false, tags: ["work"] },
  ]);
  await page.clock.runFor(2000);
  expect(bridge.sent("update_workspace_note")).toHaveLength(1);
});

test("a meeting's rename and notes are saved once each; unread notes are never written", async ({ open, bridge }) => {
  workspace(bridge, { lectures: [meeting("m1", now - kHour, { title: "Standup" }), meeting("m2", now - 2 * kHour, { title: "Retro" })] });
  let answerNotes: (text: string) => void = () => {};
  bridge.on("notes_get", (args) =>
    args.lectureId === "m2" ? new Promise<string>((resolve) => (answerNotes = resolve)) : "<p>Stored</p>",
  );
  const page = await open("/notes?noteId=m1&tab=notes", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(page.getByRole("textbox", { name: "Note" })).toHaveText("Stored");
  await page.clock.pauseAt(Date.now() + 1000);
  await page.getByRole("textbox", { name: "Title" }).fill("Standup (moved)");
  await page.getByRole("textbox", { name: "Note" }).click();
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  await page.clock.runFor(400);
  await expect.poll(() => bridge.sent("lectures_update")).toEqual([{ input: { id: "m1", title: "Standup (moved)" } }]);
  expect(bridge.sent("notes_update")).toEqual([{ lectureId: "m1", content: "<p>Stored!</p>" }]);
  expect(await page.evaluate(() => localStorage.getItem("user_notes_draft_m1"))).toBe("<p>Stored!</p>");

  // The other meeting's notes are still on their way: its rename goes out, its notes do not.
  await page.getByTitle("Back to Notes").click();
  await row(page, "m2").click();
  await page.getByRole("tab", { name: "Notes" }).click();
  await page.getByRole("textbox", { name: "Title" }).fill("Retro 2");
  await page.clock.runFor(400);
  await expect.poll(() => bridge.sent("lectures_update").length).toBe(2);
  expect(bridge.sent("lectures_update")[1]).toEqual({ input: { id: "m2", title: "Retro 2" } });
  expect(bridge.sent("notes_update")).toHaveLength(1);
  answerNotes("<p>Theirs</p>");
  await expect(page.getByRole("textbox", { name: "Note" })).toHaveText("Theirs");
  // Taking the stored notes saves nothing back.
  await page.clock.runFor(1000);
  expect(bridge.sent("notes_update")).toHaveLength(1);
});

test("moving a meeting to All Notes sends no folder; a note changes its folder tag", async ({ open, bridge }) => {
  workspace(bridge, {
    notes: [note("n1", now - 2 * kHour, { title: "Plan", tags: ["work", "folder:f2"] })],
    lectures: [meeting("m1", now - kHour, { title: "Standup", folderId: "f1" })],
  });
  const page = await open("/notes?noteId=m1&tab=notes", { storage: signedInStorage() });
  await expect(page.getByTestId("folder-chip")).toHaveText("Physics");
  await page.getByTestId("folder-chip").click();
  await page.getByRole("menuitem", { name: "All Notes" }).click();
  await expect(page.getByTestId("folder-chip")).toHaveText("All Notes");
  await expect.poll(() => bridge.sent("move_lectures")).toEqual([{ lectureIds: ["m1"], targetFolderId: null }]);
  await expect.poll(() => bridge.sent("lectures_list").length).toBeGreaterThan(1);

  await page.goto("/notes?noteId=n1&tab=notes");
  await expect(page.getByTestId("folder-chip")).toHaveText("History");
  await expect(page.getByTestId("tag-chip")).toHaveText(["work"]);
  await page.getByTestId("folder-chip").click();
  await page.getByRole("menuitem", { name: "Physics" }).click();
  await expect.poll(() => bridge.sent("update_workspace_note").at(-1)).toMatchObject({ id: "n1", tags: ["work", "folder:f1"] });
});

test("an item the list does not hold causes exactly one reload", async ({ open, bridge }) => {
  const state = workspace(bridge, { notes: [note("n1", now)] });
  const page = await open("/notes?noteId=fresh", { storage: signedInStorage() });
  await expect(row(page, "n1")).toBeVisible();
  await expect.poll(() => bridge.sent("lectures_list").length).toBe(2);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  expect(bridge.sent("lectures_list")).toHaveLength(2);
  expect(bridge.sent("get_workspace_notes")).toHaveLength(2);

  // A lecture recorded just now shows up on the reload: it opens.
  state.lectures.push(meeting("Rec-9", now, { title: "Just recorded" }));
  await page.goto("/notes?noteId=rec-9&tab=notes");
  await expect(page.getByRole("textbox", { name: "Title" })).toHaveValue("Just recorded");
  expect(bridge.sent("lectures_list")).toHaveLength(3);
});

test("calendar events open the matching item, or a new note filed into the folder", async ({ open, bridge }) => {
  workspace(bridge, {
    notes: [note("n1", now - kHour, { title: "Weekly Standup notes", tags: ["folder:f2"] })],
    lectures: [meeting("m1", now - 2 * kHour, { title: "Design review", folderId: null })],
  });
  const page = await open("/notes?eventTitle=weekly%20standup&folderId=f1", { storage: signedInStorage() });
  await expect(page).toHaveURL(/noteId=n1/);
  await expect(page.getByTestId("folder-chip")).toHaveText("Physics");
  expect(bridge.sent("update_workspace_note")).toEqual([{ id: "n1", tags: ["folder:f1"] }]);
  expect(bridge.sent("create_workspace_note")).toEqual([]);

  // A meeting found for an event in a folder is moved there (the list and the library agree).
  await page.goto("/notes?eventTitle=Design&folderId=f2");
  await expect(page).toHaveURL(/noteId=m1/);
  await expect.poll(() => bridge.sent("move_lectures")).toEqual([{ lectureIds: ["m1"], targetFolderId: "f2" }]);

  await page.goto("/notes?eventTitle=Board%20sync&eventDate=Mon%2C%20Mar%2016&folderId=f1");
  await expect(page).toHaveURL(/noteId=new-1/);
  expect(bridge.sent("create_workspace_note")).toEqual([{ title: "Board sync 📅", content: "" }]);
  expect(bridge.sent("update_workspace_note").at(-1)).toEqual({ id: "new-1", tags: ["folder:f1"] });
  await page.getByRole("tab", { name: "Notes" }).click();
  await expect(page.getByTestId("date-chip")).toHaveText("Mon, Mar 16");

  await page.goto("/notes?eventTitle=Already%20marked%20%F0%9F%93%85");
  await expect(page).toHaveURL(/noteId=new-2/);
  expect(bridge.sent("create_workspace_note").at(-1)).toEqual({ title: "Already marked 📅", content: "" });
});

test("notes: the trash keeps the folder tag and a restore returns the note to its folder", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", now - kHour, { title: "Plan", tags: ["folder:f1"] }), note("n2", now - 2 * kHour)] });
  const page = await open("/notes?folderId=f1", { storage: signedInStorage() });
  await row(page, "n1").getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await expect(page.getByText("No Notes Yet")).toBeVisible();
  await expect.poll(() => bridge.sent("update_workspace_note")).toEqual([
    { id: "n1", title: "Plan", content: "", isPinned: false, tags: ["folder:f1", "system:trash"] },
  ]);

  await page.goto("/notes?folderId=system%3Atrash");
  await expect(page.getByRole("heading", { name: "Trash", level: 1 })).toBeVisible();
  expect(await titles(page)).toEqual(["Plan"]);
  await expect(page.getByRole("button", { name: "New Note" })).toHaveCount(0);
  await row(page, "n1").getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Restore" }).click();
  await expect(page.getByText("No items in trash.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Create note" })).toHaveCount(0);
  await expect.poll(() => bridge.sent("update_workspace_note").length).toBe(2);
  expect(bridge.sent("update_workspace_note")[1]).toMatchObject({ id: "n1", tags: ["folder:f1"] });
  await page.getByRole("button", { name: "Clear folder" }).click();
  await expect(page).toHaveURL(/\/notes$/);
  await page.goto("/notes?folderId=f1");
  await expect.poll(() => titles(page)).toEqual(["Plan"]);

  // Deleted for ever from the open view's menu: trashed first, then gone.
  await row(page, "n1").click();
  await page.getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Delete", exact: true }).click();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page).not.toHaveURL(/noteId/);
  await expect.poll(() => bridge.sent("update_workspace_note").length).toBe(3);
  await page.goto("/notes?folderId=system%3Atrash");
  await row(page, "n1").getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Delete Forever" }).click();
  await expect(row(page, "n1")).toHaveCount(0);
  expect(bridge.sent("delete_workspace_note")).toEqual([{ id: "n1" }]);
});

test("meetings: trash, trashed recordings, restore and delete for ever", async ({ open, bridge }) => {
  const state = workspace(bridge, { lectures: [meeting("m1", now - kHour, { title: "Standup" })] });
  let trash = [meeting("old", now - 9 * kHour, { title: "Old recording" }), meeting("older", now - 9 * kHour, { title: "Older" })];
  bridge.on("lectures_list_trash", () => trash);
  bridge.on("lectures_delete", (args) => {
    const ids = args.ids as string[];
    trash = [...state.lectures.filter((l) => ids.includes(String(l.id))) as typeof trash, ...trash];
    state.lectures = state.lectures.filter((l) => !ids.includes(String(l.id)));
    return null;
  });
  bridge.on("lectures_restore", (args) => {
    const ids = args.ids as string[];
    state.lectures.push(...trash.filter((l) => ids.includes(l.id)));
    trash = trash.filter((l) => !ids.includes(l.id));
    return null;
  });
  bridge.on("lectures_hard_delete", (args) => {
    trash = trash.filter((l) => !(args.ids as string[]).includes(l.id));
    return null;
  });
  const page = await open("/notes", { storage: signedInStorage() });
  await row(page, "m1").getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Delete" }).click();
  await expect(row(page, "m1")).toHaveCount(0);
  expect(bridge.sent("lectures_delete")).toEqual([{ ids: ["m1"] }]);

  await page.goto("/notes?folderId=system%3Atrash");
  const section = page.getByRole("region", { name: "Trashed Recordings" });
  await expect(section.locator("[data-recording-id]")).toHaveCount(3);
  await section.locator('[data-recording-id="m1"]').getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Restore" }).click();
  await expect(section.locator("[data-recording-id]")).toHaveCount(2);
  expect(bridge.sent("lectures_restore")).toEqual([{ ids: ["m1"] }]);
  await section.locator('[data-recording-id="old"]').getByRole("button", { name: /More actions/ }).click();
  await page.getByRole("menuitem", { name: "Delete Forever" }).click();
  await expect(section.locator("[data-recording-id]")).toHaveCount(1);
  expect(bridge.sent("lectures_hard_delete")).toEqual([{ ids: ["old"] }]);

  await page.getByRole("button", { name: "All Notes" }).click();
  await expect(row(page, "m1")).toBeVisible();
  await expect(section).toHaveCount(0);
});

test("the user menu's Trash opens the notes trash, also from the notes workspace itself", async ({ open, bridge }) => {
  workspace(bridge, { notes: [note("n1", now, { title: "Plan" }), note("n2", now - kHour, { title: "Old", tags: ["system:trash"] })] });
  const page = await open("/notes?folderId=f1", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Physics", level: 1 })).toBeVisible();
  for (const start of ["/notes?folderId=f1", "/notes"]) {
    await page.goto(start);
    await page.getByRole("button", { name: /Ada/ }).hover();
    await page.getByRole("menuitem", { name: "Trash" }).click();
    await expect(page).toHaveURL(/folderId=system%3Atrash/);
    await expect(page.getByRole("heading", { name: "Trash", level: 1 })).toBeVisible();
    await expect.poll(() => titles(page)).toEqual(["Old"]);
  }
  await page.getByRole("button", { name: "Clear folder" }).click();
  await expect.poll(() => titles(page)).toEqual(["Plan"]);
});
