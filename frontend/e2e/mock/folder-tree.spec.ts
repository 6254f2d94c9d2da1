// The sidebar's folder tree and folder settings dialog against a scripted folder store.
import type { Page } from "@playwright/test";
import { signedInStorage } from "../fixtures/policy";
import { screen } from "../fixtures/screens";
import { expect, test, type MockBridge } from "../fixtures/mockBridge";

// Page-clock flows on a shared, busy machine: more time than the default.
test.describe.configure({ timeout: 90_000 });

interface F {
  id: string;
  name: string;
  parentId: string | null;
  isLocked?: boolean;
  color?: string;
  icon?: string;
  description?: string;
  pass?: string;
}

// A small folder store: the tree follows every change the page sends.
function folders(bridge: MockBridge, initial: F[]) {
  const list = [...initial];
  const tree = () =>
    list.filter((f) => !f.parentId).map((f) => ({ folder: view(f), children: list.filter((c) => c.parentId === f.id).map((c) => ({ folder: view(c), children: [] })) }));
  const view = ({ pass: _pass, ...f }: F) => f;
  bridge.on("folders_list", () => list.map(view));
  bridge.on("get_folder_tree", tree);
  bridge.on("create_folder", (args) => {
    const input = args.input as { name: string; parentId?: string };
    const f = { id: `f${list.length + 1}`, name: input.name, parentId: input.parentId ?? null };
    list.push(f);
    return view(f);
  });
  bridge.on("update_folder", (args) => {
    const f = list.find((x) => x.id === args.id)!;
    Object.assign(f, args.input);
    return view(f);
  });
  bridge.on("move_folder", (args) => {
    list.find((x) => x.id === args.id)!.parentId = (args.newParentId as string | null) ?? null;
    return null;
  });
  bridge.on("trash_folder", (args) => {
    list.splice(list.findIndex((x) => x.id === args.id), 1);
    return null;
  });
  bridge.on("lock_folder", (args) => Object.assign(list.find((x) => x.id === args.id)!, { isLocked: true, pass: args.password }) && null);
  bridge.on("unlock_folder", (args) => list.find((x) => x.id === args.id)!.pass === args.password);
  bridge.on("remove_folder_lock", (args) => {
    const f = list.find((x) => x.id === args.id)!;
    if (f.pass !== args.password) throw "Incorrect passcode";
    f.isLocked = false;
    return null;
  });
  bridge.on("create_workspace_note", (args) => ({ id: "note-1", title: args.title, content: args.content }));
  bridge.on("update_workspace_note", null);
  bridge.on("move_lectures", null);
  return list;
}

const row = (page: Page, id: string) => page.locator(`[role="treeitem"][data-folder-id="${id}"]`);
const toast = (page: Page, text: string) => page.getByRole("status").filter({ hasText: text });

async function menu(page: Page, name: string, item: RegExp) {
  await page.getByRole("button", { name: `Folder actions for ${name}` }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

test("rename (same or blank sends nothing), subfolder, note and delete", async ({ open, bridge }) => {
  const list = folders(bridge, [{ id: "f1", name: "Physics", parentId: null }]);
  bridge.on("lectures_list", []);
  const page = await open("/", { storage: signedInStorage() });
  await expect(row(page, "f1")).toContainText("Physics");

  for (const text of ["Physics", "   "]) {
    await menu(page, "Physics", /Rename/);
    await page.getByRole("textbox", { name: "Folder name" }).fill(text);
    await page.getByRole("textbox", { name: "Folder name" }).press("Enter");
    await expect(row(page, "f1")).toContainText("Physics");
  }
  expect(bridge.sent("update_folder")).toEqual([]);
  await menu(page, "Physics", /Rename/);
  await page.getByRole("textbox", { name: "Folder name" }).fill("  Quantum Physics ");
  await page.getByRole("textbox", { name: "Folder name" }).press("Enter");
  await expect(row(page, "f1")).toContainText("Quantum Physics");
  expect(bridge.sent("update_folder")).toEqual([{ id: "f1", input: { name: "Quantum Physics" } }]);

  await menu(page, "Quantum Physics", /New Subfolder/);
  await page.getByPlaceholder("Subfolder name...").fill("Labs");
  await page.getByPlaceholder("Subfolder name...").press("Enter");
  await expect(page.getByRole("treeitem", { name: /Labs/ })).toBeVisible();
  expect(bridge.sent("create_folder")).toEqual([{ input: { name: "Labs", parentId: "f1" } }]);

  await menu(page, "Quantum Physics", /New Note/);
  await expect(toast(page, "Created new note in folder.")).toBeVisible();
  expect(bridge.sent("create_workspace_note")).toEqual([{ title: "New Note", content: "" }]);
  expect(bridge.sent("update_workspace_note")).toEqual([{ id: "note-1", tags: ["folder:f1"] }]);
  await screen(page, "mock-folder-tree");

  await menu(page, "Labs", /Delete/);
  await expect(page.getByText('Delete folder "Labs"? Contents will move to parent.')).toBeVisible();
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page.getByRole("treeitem", { name: /Labs/ })).toHaveCount(0);
  expect(bridge.sent("trash_folder")).toEqual([{ id: "f2" }]);
  expect(list.map((f) => f.name)).toEqual(["Quantum Physics"]);
});

// Drag data set in the page, dropped on a row or on the tree itself.
async function drop(page: Page, target: string, data: Record<string, string>) {
  await page.evaluate(
    ({ target, data }) => {
      const element = target === "root" ? document.querySelector('[data-testid="folder-tree"]')! : document.querySelector(`[role="treeitem"][data-folder-id="${target}"]`)!;
      const transfer = new DataTransfer();
      for (const [type, value] of Object.entries(data)) transfer.setData(type, value);
      element.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      element.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    },
    { target, data },
  );
}

const drops: Array<[string, string, Record<string, string>, (bridge: MockBridge) => unknown, unknown, string | null]> = [
  ["a root folder on a subfolder row", "f3", { "application/x-folder-id": "f2", "text/plain": "folder:f2" }, (b) => b.sent("move_folder"), [], "Only one level of folder nesting is permitted."],
  ["a folder on its own row", "f1", { "application/x-folder-id": "f1", "text/plain": "folder:f1" }, (b) => b.sent("move_folder"), [], null],
  ["a folder on a root row", "f1", { "application/x-folder-id": "f2", "text/plain": "folder:f2" }, (b) => b.sent("move_folder"), [{ id: "f2", newParentId: "f1" }], null],
  ["a subfolder on the root", "root", { "application/x-folder-id": "f3", "text/plain": "folder:f3" }, (b) => b.sent("move_folder"), [{ id: "f3", newParentId: null }], null],
  ["lectures as their type", "f2", { "application/x-lecture-ids": '["l1","l2"]' }, (b) => b.sent("move_lectures"), [{ lectureIds: ["l1", "l2"], targetFolderId: "f2" }], null],
  ["lectures as text", "f2", { "text/plain": 'lectures:["l3"]' }, (b) => b.sent("move_lectures"), [{ lectureIds: ["l3"], targetFolderId: "f2" }], null],
  ["a calendar event on a row", "f2", { "application/x-calendar-event": '{"title":"Standup"}' }, (b) => [b.sent("create_workspace_note"), b.sent("update_workspace_note")], [[{ title: "Standup", content: "" }], [{ id: "note-1", tags: ["folder:f2"] }]], "Created note in Chemistry"],
  ["a calendar event on the root", "root", { "application/x-calendar-event": "{}" }, (b) => [b.sent("create_workspace_note"), b.sent("update_workspace_note")], [[{ title: "Meeting Note", content: "" }], []], "Created root note from calendar event!"],
];

for (const [name, target, data, sent, expected, message] of drops)
  test(`drop: ${name}`, async ({ open, bridge }) => {
    folders(bridge, [
      { id: "f1", name: "Physics", parentId: null },
      { id: "f2", name: "Chemistry", parentId: null },
      { id: "f3", name: "Labs", parentId: "f1" },
    ]);
    bridge.on("lectures_list", []);
    const page = await open("/", { storage: signedInStorage() });
    await expect(row(page, "f1")).toBeVisible();
    if (target === "f3") await page.getByRole("treeitem", { name: /Physics/ }).getByRole("button", { name: "Expand" }).click();
    await drop(page, target, data);
    if (message) await expect(toast(page, message)).toBeVisible();
    await expect.poll(() => sent(bridge)).toEqual(expected);
  });

test("a real drag of a folder row onto another root row nests it", async ({ open, bridge }) => {
  folders(bridge, [
    { id: "f1", name: "Physics", parentId: null },
    { id: "f2", name: "Chemistry", parentId: null },
  ]);
  const page = await open("/", { storage: signedInStorage() });
  await row(page, "f2").dragTo(row(page, "f1"));
  await expect.poll(() => bridge.sent("move_folder")).toEqual([{ id: "f2", newParentId: "f1" }]);
  await expect(row(page, "f1").getByRole("button", { name: "Collapse" })).toBeVisible();
});

test("settings dialog: save, lock, a wrong passcode, unlock removing the lock, export", async ({ open, bridge }) => {
  test.setTimeout(90_000);
  const list = folders(bridge, [{ id: "f1", name: "Physics", parentId: null, color: "#8b5cf6" }]);
  bridge.on("plugin:dialog|save", "/home/ada/Physics.lumora").on("folder_export", { path: "/home/ada/Physics.lumora" });
  const page = await open("/", { storage: signedInStorage() });
  await menu(page, "Physics", /Settings/);
  const dialog = page.getByRole("dialog", { name: "Folder Settings" });
  await expect(dialog.getByPlaceholder("Folder name...")).toHaveValue("Physics");
  await dialog.getByPlaceholder("📁").fill("🧪🔬⚗️");
  await expect(dialog.getByPlaceholder("📁")).toHaveValue("🧪");
  await dialog.getByPlaceholder("Optional folder description...").fill("  Waves and fields ");
  await dialog.getByRole("button", { name: "#10b981" }).click();
  await screen(page, "mock-folder-settings");
  await dialog.getByRole("button", { name: "Save Changes" }).click();
  await expect(toast(page, "Folder settings saved")).toBeVisible();
  expect(bridge.sent("update_folder")).toEqual([{ id: "f1", input: { name: "Physics", color: "#10b981", icon: "🧪", description: "Waves and fields" } }]);
  await expect(dialog).toHaveCount(0);

  await menu(page, "Physics", /Settings/);
  await expect(dialog.getByText("A lock marks this folder; removing it needs the passcode.")).toBeVisible();
  await dialog.getByRole("button", { name: "Lock" }).click();
  await expect(toast(page, "Enter a passcode to lock folder")).toBeVisible();
  await dialog.getByLabel("Passcode", { exact: true }).fill(" s3cret ");
  await dialog.getByRole("button", { name: "Lock" }).click();
  await expect(toast(page, "Folder locked successfully")).toBeVisible();
  expect(bridge.sent("lock_folder")).toEqual([{ id: "f1", password: "s3cret" }]);
  await expect(dialog.getByText("This folder is locked. Enter its passcode to remove the lock.")).toBeVisible();
  await expect(row(page, "f1").getByLabel("Locked")).toBeVisible();

  await dialog.getByLabel("Passcode", { exact: true }).fill("wrong");
  await dialog.getByLabel("Passcode", { exact: true }).press("Enter");
  await expect(toast(page, "Incorrect passcode")).toBeVisible();
  expect(bridge.sent("remove_folder_lock")).toEqual([]);
  await dialog.getByLabel("Passcode", { exact: true }).fill("s3cret");
  // The passcode never lands in an attribute of the page.
  expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain("s3cret");
  await dialog.getByRole("button", { name: "Unlock" }).click();
  await expect(toast(page, "Folder unlocked")).toBeVisible();
  expect(bridge.sent("remove_folder_lock")).toEqual([{ id: "f1", password: "s3cret" }]);
  expect(list[0].isLocked).toBe(false);
  await expect(row(page, "f1").getByLabel("Locked")).toHaveCount(0);
  expect(JSON.stringify(bridge.sent("logger_write"))).not.toContain("s3cret");

  await dialog.getByRole("button", { name: "Export Folder Bundle (.lumora)" }).click();
  await expect(toast(page, "Folder exported successfully")).toBeVisible();
  expect(bridge.sent("plugin:dialog|save")).toEqual([{ filters: [{ name: "LUMORA Bundle", extensions: ["lumora"] }] }]);
  expect(bridge.sent("folder_export")).toEqual([
    { id: "f1", dest: "/home/ada/Physics.lumora", options: { includeMedia: true, includeStudyMaterials: true } },
  ]);
});
