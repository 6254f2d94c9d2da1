// Every action item in one list: typed items (tasks page), the program's meeting action
// items, and check-box lines of workspace notes. `useGlobalTasks` loads the list when the
// component mounts and on `refetch`; it does not follow changes made elsewhere on its own.
//
// Loads may overlap (two screens mounting, a refetch): only the latest load's answer is
// applied.
import { useCallback, useEffect } from "react";
import { create } from "zustand";
import { api } from "../lib/api";
import { errorText } from "../lib/errors";
import { getItem, setItem } from "../lib/storage";
import {
  backendTasks,
  kCustomTasksKey,
  kNoteTaskPrefix,
  noteTasks,
  readCustomTasks,
  setMarkOnEveryLine,
  type GlobalTask,
  type WorkspaceNoteLike,
} from "../lib/tasks";

export type { GlobalTask } from "../lib/tasks";

interface GlobalTaskState {
  tasks: GlobalTask[];
  loading: boolean;
  load: () => Promise<void>;
  toggleTaskStatus: (task: GlobalTask) => Promise<void>;
}

let loads = 0;

const none = (e: unknown): unknown[] => {
  console.warn("Action item source unavailable:", errorText(e));
  return [];
};

// The whole list as one load gathers it.
export async function gatherGlobalTasks(now: number = Date.now()): Promise<GlobalTask[]> {
  const [items, notes] = await Promise.all([
    api.getAllActionItems().then((a) => (Array.isArray(a) ? a : []), none),
    api.getWorkspaceNotes().then((n) => (Array.isArray(n) ? n : []), none),
  ]);
  return [
    ...readCustomTasks(getItem(kCustomTasksKey)),
    ...backendTasks(items, now),
    ...noteTasks(notes as WorkspaceNoteLike[], now),
  ];
}

export const useGlobalTaskStore = create<GlobalTaskState>((set, get) => ({
  tasks: [],
  loading: false,

  load: async () => {
    const load = ++loads;
    set({ loading: true });
    try {
      const tasks = await gatherGlobalTasks();
      if (load === loads) set({ tasks, loading: false });
    } catch (e) {
      console.error("Failed to fetch action items", e);
      if (load === loads) set({ tasks: [], loading: false });
    }
  },

  toggleTaskStatus: async (task) => {
    const status = task.status === "done" ? "todo" : "done";
    set({ tasks: get().tasks.map((t) => (t.id === task.id ? { ...t, status } : t)) });
    try {
      const custom = readCustomTasks(getItem(kCustomTasksKey));
      if (custom.some((t) => t.id === task.id)) {
        setItem(kCustomTasksKey, JSON.stringify(custom.map((t) => (t.id === task.id ? { ...t, status } : t))));
        return;
      }
      if (task.id.startsWith(kNoteTaskPrefix)) {
        const notes = (await api.getWorkspaceNotes()) as WorkspaceNoteLike[];
        const note = notes.find((n) => String(n.id) === task.lectureId);
        if (!note) return;
        const content = setMarkOnEveryLine(note.content ?? "", task.task, status === "done");
        await api.updateWorkspaceNote(String(note.id), note.title ?? "", content);
        return;
      }
      if (task.lectureId) await api.updateActionItemStatus(task.lectureId, task.task, status);
    } catch (e) {
      console.error("Failed to write back the task's status:", errorText(e));
    }
  },
}));

export function useGlobalTasks() {
  const tasks = useGlobalTaskStore((s) => s.tasks);
  const loading = useGlobalTaskStore((s) => s.loading);
  const toggleTaskStatus = useGlobalTaskStore((s) => s.toggleTaskStatus);
  const refetch = useCallback(() => useGlobalTaskStore.getState().load(), []);
  useEffect(() => {
    void refetch();
  }, [refetch]);
  return { tasks, loading, refetch, toggleTaskStatus };
}
