// The library page against a scripted bridge: the list queries, empty states, selection,
// the details, move and add dialogs, exports, trash, flags, folders and stale answers.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });

const kFolders = [
  { id: "f1", name: "Physics", icon: null, color: null },
  { id: "f2", name: "History", icon: null, color: null },
];

// Six lectures, "L1" the newest update; L2 and L5 are in Physics.
function library(bridge: MockBridge, extra: Array<Record<string, unknown>> = []) {
  const lectures = [1, 2, 3, 4, 5, 6].map((n) => ({
    id: `l${n}`,
    title: `L${n}`,
    createdAt: `2026-03-0${n}T10:00:00Z`,
    updatedAt: `2026-03-1${9 - n}T10:00:00Z`,
    durationMs: n * 60_000,
    folderId: n === 2 || n === 5 ? "f1" : null,
    course: `Course ${n}`,
    teacher: "Ada",
    tags: n === 1 ? ["exam"] : [],
    isFavorite: false,
    isArchived: false,
  }));
  const all = [...lectures, ...extra];
  bridge.on("lectures_list", all);
  bridge.on("folders_list", kFolders);
  bridge.on("get_folder_tree", kFolders.map((folder) => ({ folder, children: [] })));
  bridge.on("screenshots_get", []);
  bridge.on("tags_list", [{ id: "t1", name: "exam" }]);
  return all;
}

const titles = (page: Page) => page.getByTestId("lecture-title").allTextContents();
const card = (page: Page, id: string) => page.locator(`[data-lecture-id="${id}"]`);

test("each view sends its exact filterJson; titles and empty states", async ({ open, bridge }) => {
  bridge.on("folders_list", kFolders);
  bridge.on("get_folder_tree", []);
  const page = await open("/lectures", { storage: signedInStorage() });
  await expect(page.getByRole("heading", { name: "Library", exact: true })).toBeVisible();
  await expect(page.getByText("No lectures yet")).toBeVisible();
  await expect(page.getByText("Start recording from the Chrome extension")).toBeVisible();

  const views: Array<[string, string, string, string[]]> = [
    [
      "/lectures?folderId=f1",
      "Folder Meetings",
      '{"matchType":"All","conditions":[{"field":"isArchived","operator":"is_false","value":true},{"field":"folderId","operator":"equals","value":"f1"}]}',
      ["No meetings in this folder yet", "Add existing meetings or recordings to this folder to organize them."],
    ],
    [
      "/lectures?view=archive",
      "Archive",
      '{"matchType":"All","conditions":[{"field":"isArchived","operator":"is_true","value":true}]}',
      ["No lectures yet"],
    ],
  ];
  for (const [path, title, filterJson, empty] of views) {
    await page.goto(path);
    await expect(page.getByRole("heading", { name: title, exact: true })).toBeVisible();
    await expect.poll(() => bridge.sent("lectures_list").at(-1)).toEqual({ filterJson });
    for (const text of empty) await expect(page.getByText(text, { exact: true })).toBeVisible();
  }
  await page.goto("/lectures?folderId=f1");
  await expect(page.getByTestId("folder-chip")).toContainText("Physics");
  await expect(page.getByRole("button", { name: "Add Meetings to Folder" })).toBeVisible();
  await page.getByRole("button", { name: "Clear folder filter" }).click();
  await expect(page).toHaveURL(/\/lectures$/);
  await expect(page.getByRole("heading", { name: "Library", exact: true })).toBeVisible();

  await page.goto("/lectures?view=bookmarks");
  await expect(page.getByRole("heading", { name: "Bookmarks", exact: true })).toBeVisible();
  await expect(page.getByText("No bookmarks yet")).toBeVisible();
  await expect(page.getByText("Star a lecture to see it here")).toBeVisible();
  await page.goto("/lectures?view=pinned");
  await expect(page.getByText("Coming Soon")).toBeVisible();
  await expect(page.getByText("The pinned feature is scheduled for Phase 2.")).toBeVisible();
  await page.goto("/lectures?view=trash");
  await expect(page.getByRole("heading", { name: "Trash", exact: true })).toBeVisible();
  await expect.poll(() => bridge.sent("lectures_list_trash").length).toBe(1);
});

test("search, then a Shift range and the details dialog's one save for quick edits", async ({ open, bridge }) => {
  library(bridge);
  bridge.on("lectures_update", null);
  const page = await open("/lectures", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect.poll(() => titles(page)).toEqual(["L1", "L2", "L3", "L4", "L5", "L6"]);
  await page.getByPlaceholder("Search lectures, courses, teachers…").fill("course 3");
  await expect.poll(() => titles(page)).toEqual(["L3"]);
  await page.getByPlaceholder("Search lectures, courses, teachers…").fill("nobody");
  await expect(page.getByText('No lectures match "nobody"')).toBeVisible();
  await page.getByPlaceholder("Search lectures, courses, teachers…").fill("");

  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, "l2").click();
  const details = page.getByRole("dialog", { name: "Lecture Details" });
  await expect(details).toBeVisible();
  await expect(details.getByTestId("details-location")).toHaveText("Physics");
  // Two quick edits: the page clock is held while they are typed, so however slow the
  // machine, they fall within one pause of the save's wait.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await details.getByPlaceholder("Lecture Title").fill("Waves");
  await details.getByPlaceholder("Course...").fill("Physics II");
  await page.clock.resume();
  await expect.poll(() => bridge.sent("lectures_update"), { timeout: 3000 }).toEqual([
    { input: { id: "l2", title: "Waves", course: "Physics II" } },
  ]);
  // A change closed at once is not lost.
  await details.getByPlaceholder("Teacher...").fill("Dr. Noether");
  await details.getByRole("button", { name: "Close" }).click();
  await expect.poll(() => bridge.sent("lectures_update").length).toBe(2);
  expect(bridge.sent("lectures_update")[1]).toEqual({ input: { id: "l2", teacher: "Dr. Noether" } });

  await card(page, "l5").click({ modifiers: ["Shift"] });
  await expect(page.getByRole("toolbar", { name: "Selection" })).toContainText("4selected");
  for (const id of ["l2", "l3", "l4", "l5"]) await expect(card(page, id).getByTestId("lecture-open")).toHaveAttribute("aria-pressed", "true");
  await expect(card(page, "l1").getByTestId("lecture-open")).toHaveAttribute("aria-pressed", "false");
  await expect(details).toHaveCount(0);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("toolbar", { name: "Selection" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Select meetings" })).toBeVisible();
});

test("tags: add one the lecture lacks, remove one", async ({ open, bridge }) => {
  library(bridge);
  bridge.on("lecture_add_tag", null).on("lecture_remove_tag", null);
  const page = await open("/lectures", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, "l1").click();
  const details = page.getByRole("dialog", { name: "Lecture Details" });
  await details.getByPlaceholder("Add a new tag...").fill("exam");
  await details.getByRole("button", { name: "ADD" }).click();
  await details.getByPlaceholder("Add a new tag...").fill("Exam ");
  await details.getByPlaceholder("Add a new tag...").press("Enter");
  await expect(details.getByTestId("tag-chip")).toHaveText(["exam", "Exam "]);
  expect(bridge.sent("lecture_add_tag")).toEqual([{ lectureId: "l1", tagName: "Exam " }]);
  await details.getByRole("button", { name: "Remove tag exam", exact: true }).click();
  await expect(details.getByTestId("tag-chip")).toHaveText(["Exam "]);
  expect(bridge.sent("lecture_remove_tag")).toEqual([{ lectureId: "l1", tagName: "exam" }]);
});

test("move dialog and add dialog", async ({ open, bridge }) => {
  library(bridge, [
    { id: "dup", title: " l3 ", createdAt: "2026-02-01T00:00:00Z", updatedAt: "2026-02-01T00:00:00Z", durationMs: 3 * 60_000 },
    { id: "arch", title: "Old", createdAt: "2026-02-01T00:00:00Z", isArchived: true },
  ]);
  bridge.on("move_lectures", null);
  const page = await open("/lectures", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, "l1").click();
  await page.getByRole("dialog", { name: "Lecture Details" }).getByRole("button", { name: "Close" }).click();
  await card(page, "l3").click();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Move to folder" }).click();
  const move = page.getByRole("dialog", { name: "Move to Folder" });
  await expect(move.getByText("Move 2 selected meetings")).toBeVisible();
  await move.getByPlaceholder("Search folders…").fill("zzz");
  await expect(move.getByText("No matching folders found")).toBeVisible();
  await move.getByPlaceholder("Search folders…").fill("PHY");
  await move.getByRole("button", { name: "Physics" }).click();
  await expect(toast(page, "Moved 2 meetings to folder.")).toBeVisible();
  expect(bridge.sent("move_lectures")).toEqual([{ lectureIds: ["l1", "l3"], targetFolderId: "f1" }]);
  await expect(page.getByRole("toolbar", { name: "Selection" })).toHaveCount(0);

  await page.goto("/lectures?folderId=f1");
  await page.getByRole("button", { name: "Add Meetings", exact: true }).click();
  const add = page.getByRole("dialog", { name: "Add Meetings" });
  // Outside the folder, live, unarchived; " l3 " of the same length as L3 shows once.
  await expect(add.getByRole("checkbox")).toHaveText([/^L6/, /^L4/, /^L3/, /^L1/]);
  await expect(add.getByText("4 available")).toBeVisible();
  await add.getByPlaceholder("Search by title or topic…").fill("course 4");
  await add.getByRole("checkbox").click();
  await expect(add.getByText("1 selected")).toBeVisible();
  await add.getByRole("button", { name: "Add (1)" }).click();
  await expect(toast(page, "Added 1 meeting to Physics.")).toBeVisible();
  expect(bridge.sent("move_lectures").at(-1)).toEqual({ lectureIds: ["l4"], targetFolderId: "f1" });
  await expect(add).toHaveCount(0);

  bridge.refuse("move_lectures", "Database error: FOREIGN KEY constraint failed");
  await card(page, "l2").getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Move to Folder" }).click();
  await page.getByRole("menuitem", { name: "Remove from folder (Root)" }).click();
  await expect(toast(page, "Failed to move: Database error: FOREIGN KEY constraint failed")).toBeVisible();
});

test("export: one Markdown file per selected lecture, in selection order", async ({ open, bridge }) => {
  library(bridge);
  bridge.on("notes_get", (args) => (args.lectureId === "l3" ? "Notes of three" : ""));
  bridge.on("summary_get", null);
  bridge.on("transcript_get", (args) => {
    if (args.lectureId === "l1") throw "Database error: no such table";
    return "Hello class.";
  });
  const page = await open("/lectures", { storage: signedInStorage() });
  await page.getByRole("button", { name: "Select meetings" }).click();
  await card(page, "l3").click();
  await page.getByRole("dialog", { name: "Lecture Details" }).getByRole("button", { name: "Close" }).click();
  await card(page, "l1").click();
  const downloads: Array<{ name: string; text: string }> = [];
  page.on("download", async (d) => {
    const stream = await d.createReadStream();
    const chunks: Buffer[] = [];
    for await (const chunk of stream) chunks.push(chunk as Buffer);
    downloads.push({ name: d.suggestedFilename(), text: Buffer.concat(chunks).toString("utf8") });
  });
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Export" }).click();
  await expect(toast(page, "Preparing export for 2 meetings...")).toBeVisible();
  await expect(toast(page, "Exported 2 meetings to Markdown!")).toBeVisible();
  await expect.poll(() => downloads.length).toBe(2);
  expect(downloads.map((d) => d.name)).toEqual(["l3_notes.md", "l1_notes.md"]);
  expect(downloads[0].text).toContain("# L3\n\n- **Date**: ");
  expect(downloads[0].text).toContain(
    "- **Duration**: 3 min\n- **Subject / Course**: Course 3\n- **Teacher / Speaker**: Ada\n- **Tags**: None\n\n---\n\n## Notes & Summary\nNotes of three\n\n---\n\n## Transcript\nHello class.\n",
  );
  expect(downloads[1].text).toContain("- **Tags**: exam\n");
  expect(downloads[1].text.endsWith("## Notes & Summary\n*(No summary or notes generated)*\n\n---\n\n## Transcript\n*(No transcript recorded)*\n")).toBe(true);
});

test("trash with Undo, bookmark, archive; a refused flag is reloaded", async ({ open, bridge }) => {
  library(bridge);
  bridge.on("lectures_delete", null).on("lectures_restore", null).on("lectures_list_trash", []);
  bridge.on("set_favorite", null);
  bridge.refuse("set_archived", "Internal error: not implemented: set_archived");
  const page = await open("/lectures", { storage: signedInStorage() });
  await card(page, "l4").getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Move to Trash" }).click();
  await expect(card(page, "l4")).toHaveCount(0);
  expect(bridge.sent("lectures_delete")).toEqual([{ ids: ["l4"] }]);
  await toast(page, "Lecture moved to trash.").getByRole("button", { name: "Undo" }).click();
  await expect.poll(() => bridge.sent("lectures_restore")).toEqual([{ ids: ["l4"] }]);
  await expect(card(page, "l4")).toHaveCount(1);

  await page.getByRole("button", { name: "List view" }).click();
  await card(page, "l2").getByRole("button", { name: "Bookmark", exact: true }).click();
  await expect(card(page, "l2").getByRole("button", { name: "Remove Bookmark" })).toBeVisible();
  expect(bridge.sent("set_favorite")).toEqual([{ lectureIds: ["l2"], favorite: true }]);

  const lists = bridge.sent("lectures_list").length;
  await card(page, "l2").getByRole("button", { name: "More options" }).click();
  await page.getByRole("menuitem", { name: "Archive" }).click();
  expect(bridge.sent("set_archived")).toEqual([{ lectureIds: ["l2"], archived: true }]);
  await expect.poll(() => bridge.sent("lectures_list").length).toBe(lists + 1);
  // The program's list decides: L2 is back.
  await expect(card(page, "l2")).toHaveCount(1);
});

test("New Folder, Import, AI Organize and a refresh that fails", async ({ open, bridge }) => {
  library(bridge);
  bridge.on("create_folder", (args) => ({ id: "f3", name: (args.input as { name: string }).name }));
  bridge.on("plugin:dialog|open", "/home/ada/Physics.lumora");
  bridge.refuse("folder_import", "Internal error: not implemented: folder_import");
  const page = await open("/lectures", { storage: signedInStorage() });
  page.once("dialog", (d) => void d.accept("  Chemistry "));
  await page.getByRole("button", { name: "New", exact: true }).click();
  await page.getByRole("menuitem", { name: "New Folder" }).click();
  await expect.poll(() => bridge.sent("create_folder")).toEqual([{ input: { name: "Chemistry" } }]);

  bridge.refuse("create_folder", "Internal error: not implemented: create_folder");
  page.once("dialog", (d) => void d.accept("Biology"));
  await page.getByRole("button", { name: "New", exact: true }).click();
  await page.getByRole("menuitem", { name: "New Folder" }).click();
  await expect(toast(page, "Error: Internal error: not implemented: create_folder")).toBeVisible();

  await page.getByRole("button", { name: "New", exact: true }).click();
  await page.getByRole("menuitem", { name: "Import" }).click();
  await expect(toast(page, "Import error: Internal error: not implemented: folder_import")).toBeVisible();
  expect(bridge.sent("plugin:dialog|open")).toEqual([
    { filters: [{ name: "LUMORA Bundle", extensions: ["lumora"] }], directory: false, multiple: false },
  ]);
  expect(bridge.sent("folder_import")).toEqual([{ src: "/home/ada/Physics.lumora" }]);

  await page.getByRole("button", { name: "New", exact: true }).click();
  await page.getByRole("menuitem", { name: "AI Organize" }).click();
  await expect(toast(page, "AI Organize started in background!")).toBeVisible();

  bridge.refuse("folders_list", "Internal error: not implemented: folders_list");
  await page.getByRole("button", { name: "Refresh meetings and folders" }).click();
  await expect(toast(page, "Refresh failed: Internal error: not implemented: folders_list")).toBeVisible();
  bridge.on("folders_list", kFolders);
  await page.getByRole("button", { name: "Refresh meetings and folders" }).click();
  await expect(toast(page, "Meetings refreshed")).toBeVisible();
});

test("a slow first answer arriving after a second one never replaces it", async ({ open, bridge }) => {
  const lectures = library(bridge);
  let release: (value: unknown) => void = () => {};
  bridge.on("lectures_list", () => new Promise((r) => (release = r)));
  const page = await open("/lectures", { storage: signedInStorage() });
  await expect.poll(() => bridge.sent("lectures_list").length).toBe(1);
  // The first list is asked for as the window opens, before the page is drawn: the focus
  // below reaches a page that is there.
  await expect(page.getByRole("button", { name: "Refresh meetings and folders" })).toBeVisible();
  const slow = release;
  bridge.on("lectures_list", lectures.slice(0, 2));
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await expect.poll(() => titles(page)).toEqual(["L1", "L2"]);
  slow(lectures);
  await page.waitForTimeout(300);
  expect(await titles(page)).toEqual(["L1", "L2"]);
});

// A card's menu is mounted on its first press: the press opens the menu, never the lecture,
// and the keyboard opens it too; Escape closes it and the card stays where it was.
test("a card's menu opens on its first press, by pointer or keyboard, without opening the lecture", async ({ open, bridge }) => {
  library(bridge);
  const page = await open("/lectures", { storage: signedInStorage() });
  await card(page, "l3").getByRole("button", { name: "More options" }).click();
  await expect(page.getByRole("menuitem", { name: "Open Lecture" })).toBeVisible();
  await expect(page).toHaveURL(/\/lectures$/);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);

  await card(page, "l5").getByRole("button", { name: "More options" }).focus();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("menuitem", { name: "Move to Trash" })).toBeVisible();
  await expect(page).toHaveURL(/\/lectures$/);
  await page.keyboard.press("Escape");
  await expect(page.getByRole("menu")).toHaveCount(0);
  await card(page, "l5").getByRole("button", { name: "More options" }).click();
  await expect(page.getByRole("menuitem", { name: "Move to Trash" })).toBeVisible();
});

test("while the list scrolls the rows under the pointer take no hover; the wheel still scrolls it", async ({ open, bridge }) => {
  const extra = Array.from({ length: 80 }, (_, i) => ({
    id: `m${i}`,
    title: `M${i}`,
    createdAt: "2026-02-01T10:00:00Z",
    updatedAt: `2026-02-01T10:${String(i % 60).padStart(2, "0")}:00Z`,
    isFavorite: false,
    isArchived: false,
  }));
  library(bridge, extra);
  // The flag lasts 150 ms after the last scroll event: the page clock is held while the
  // scrolling state is looked at, so a slow machine cannot let it lapse in between.
  const page = await open("/lectures", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  const scroller = page.getByTestId("library-scroll");
  await expect(card(page, "l1")).toBeVisible();
  const box = (await card(page, "l1").boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const underPointer = () =>
    page.evaluate(
      ([x, y]) => {
        const hit = document.elementFromPoint(x, y);
        return {
          row: hit?.closest("[data-lecture-id]")?.getAttribute("data-lecture-id") ?? null,
          hovered: document.querySelectorAll("[data-lecture-id]:hover").length,
          inList: !!hit?.closest('[data-testid="library-scroll"]'),
        };
      },
      [box.x + box.width / 2, box.y + box.height / 2],
    );
  expect((await underPointer()).row).toBe("l1");

  await page.clock.pauseAt(Date.now() + 1000);
  await page.mouse.wheel(0, 300);
  await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  await expect(scroller).toHaveAttribute("data-scrolling", "");
  expect(await underPointer()).toEqual({ row: null, hovered: 0, inList: true });
  // A second wheel step over the shield still scrolls the list.
  const before = await scroller.evaluate((el) => el.scrollTop);
  await page.mouse.wheel(0, 300);
  await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(before);

  // Still for 150 ms: the row under the pointer is reachable again.
  await page.clock.runFor(140);
  await expect(scroller).toHaveAttribute("data-scrolling", "");
  await page.clock.resume();
  await expect(scroller).not.toHaveAttribute("data-scrolling");
  const after = await underPointer();
  expect(after.row).not.toBeNull();
  expect(after.inList).toBe(true);
});

test("the first drawing takes the columns of the window's width, and the list scrolls to its end", async ({ open, bridge }) => {
  const extra = Array.from({ length: 60 }, (_, i) => ({
    id: `m${i}`,
    title: `M${i}`,
    createdAt: "2026-02-01T10:00:00Z",
    updatedAt: `2026-02-01T09:${String(i).padStart(2, "0")}:00Z`,
    isFavorite: false,
    isArchived: false,
  }));
  library(bridge, extra);
  // The widths either side of the one the first drawing assumes.
  for (const [width, columns] of [
    [500, 1],
    [1000, 2],
    [1800, 4],
  ] as const) {
    const page = await open("/lectures", {
      storage: signedInStorage(),
      beforeLoad: (p) => p.setViewportSize({ width, height: 800 }),
    });
    await expect(card(page, "l1")).toBeVisible();
    const firstRow = page.getByTestId("lecture-grid").locator(":scope > div").first();
    await expect(firstRow.locator("[data-lecture-id]"), `${width}px`).toHaveCount(columns);
    expect(await firstRow.evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(" ").length)).toBe(columns);
    // The virtual rows follow the scroller once it is measured: the last lecture comes into view.
    const scroller = page.getByTestId("library-scroll");
    await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await expect(card(page, "m0"), `${width}px`).toBeVisible();
    await page.context().close();
  }
});
