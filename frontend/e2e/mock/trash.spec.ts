// The trash page against a scripted bridge.
import { signedInStorage } from "../fixtures/policy";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

const kNow = Date.UTC(2026, 2, 14, 12, 0);
const kHour = 3_600_000;

// Five trashed lectures; the trash commands change the list as the program would.
function trash(bridge: MockBridge) {
  let list = [
    { id: "t1", title: "Optics", course: "Physics", deletedAt: kNow - 23 * kHour },
    { id: "t2", title: "Rome", course: null, deletedAt: kNow - 49 * kHour },
    { id: "t3", title: "Cells", course: "Biology", deletedAt: kNow - 24 * kHour },
    { id: "t4", title: "Maps", course: null, deletedAt: kNow - 31 * 24 * kHour },
    { id: "t5", title: "Heat", course: null, deletedAt: kNow - kHour },
  ].map((l) => ({ ...l, createdAt: "2026-03-01T10:00:00Z" }));
  const drop = (ids: string[]) => (list = list.filter((l) => !ids.includes(l.id)));
  bridge.on("lectures_list_trash", () => list);
  bridge.on("lectures_restore", (args) => void drop(args.ids as string[]));
  bridge.on("lectures_hard_delete", (args) => void drop(args.ids as string[]));
  bridge.on("lectures_empty_trash", () => void (list = []));
  return () => list.map((l) => l.id);
}

test("rows read their deletion day; rows toggle; delete forever two of five", async ({ open, bridge }) => {
  const left = trash(bridge);
  const page = await open("/trash", { storage: signedInStorage(), beforeLoad: (p) => p.clock.setFixedTime(kNow) });
  await expect(page.getByText("5 lectures")).toBeVisible();
  const row = (id: string) => page.locator(`[data-lecture-id="${id}"]`);
  await expect(row("t1")).toContainText("Physics · Deleted today");
  await expect(row("t2")).toContainText("Deleted 2d ago");
  await expect(row("t3")).toContainText("Biology · Deleted 1d ago");
  await expect(row("t4")).toContainText("Deleted 31d ago");

  await row("t2").click();
  await row("t4").click();
  await row("t5").click();
  await row("t5").click();
  await expect(row("t2")).toContainText("✓");
  await expect(page.getByRole("toolbar", { name: "Selection" })).toContainText("2selected");
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Delete forever" }).click();
  await expect(page.getByText("Are you sure you want to permanently delete 2 lectures? This cannot be undone.")).toBeVisible();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page.getByText("3 lectures")).toBeVisible();
  expect(bridge.sent("lectures_hard_delete")).toEqual([{ ids: ["t2", "t4"] }]);
  expect(left()).toEqual(["t1", "t3", "t5"]);
  await expect(page.getByRole("toolbar", { name: "Selection" })).toHaveCount(0);
  // The library is told to reload after the change.
  await expect.poll(() => bridge.sent("lectures_list")).toContainEqual({});

  await row("t3").getByRole("button", { name: "Restore" }).click();
  await expect(page.getByText("2 lectures")).toBeVisible();
  expect(bridge.sent("lectures_restore")).toEqual([{ ids: ["t3"] }]);
  await page.getByRole("button", { name: "Restore all" }).click();
  await expect(page.getByText("Trash is empty")).toBeVisible();
  await expect(page.getByText("Deleted lectures appear here before being permanently removed.")).toBeVisible();
  expect(bridge.sent("lectures_restore").at(-1)).toEqual({ ids: ["t1", "t5"] });
});

test("Empty Trash asks twice: a second click within 3 s empties, a lapse does nothing", async ({ open, bridge }) => {
  trash(bridge);
  const page = await open("/trash", { storage: signedInStorage(), beforeLoad: (p) => p.clock.install() });
  await expect(page.getByText("5 lectures")).toBeVisible();
  await page.clock.pauseAt(Date.now() + 1000);
  const empty = page.getByRole("button", { name: /Empty Trash|Click again to confirm/ });
  await empty.click();
  await expect(empty).toHaveText("⚠ Click again to confirm");
  await page.clock.runFor(3000);
  await expect(empty).toHaveText("Empty Trash");
  expect(bridge.sent("lectures_empty_trash")).toEqual([]);

  await empty.click();
  await page.clock.runFor(2900);
  await empty.click();
  await expect(page.getByText("Trash is empty")).toBeVisible();
  expect(bridge.sent("lectures_empty_trash")).toHaveLength(1);
});

test("a failing command leaves the list as it was and shows nothing", async ({ open, bridge }) => {
  trash(bridge);
  bridge.refuse("lectures_restore", "Database error: locked");
  const page = await open("/trash", { storage: signedInStorage() });
  await page.locator('[data-lecture-id="t1"]').getByRole("button", { name: "Restore" }).click();
  await expect.poll(() => bridge.sent("lectures_restore").length).toBe(1);
  await expect(page.getByText("5 lectures")).toBeVisible();
  await expect(page.getByRole("status")).toHaveCount(0);
});
