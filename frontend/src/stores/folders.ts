// The folders and the folder tree. Every operation that fails keeps the error's text in
// `error` and rethrows it to the caller.
import { create } from "zustand";
import { api, type Folder, type FolderTreeNode } from "../lib/api";
import { errorText } from "../lib/errors";

interface FolderState {
  folders: Folder[];
  folderTree: FolderTreeNode[];
  isLoading: boolean;
  error: string | null;
  fetchFolders: () => Promise<void>;
  createFolder: (name: string, parentId?: string | null, color?: string, icon?: string, description?: string) => Promise<void>;
  updateFolder: (id: string, name?: string, color?: string, icon?: string, description?: string) => Promise<void>;
  moveFolder: (id: string, newParentId: string | null) => Promise<void>;
  deleteFolder: (id: string) => Promise<void>;
  lockFolder: (id: string, passcode: string) => Promise<void>;
  unlockFolder: (id: string, passcode: string) => Promise<boolean>;
  exportFolder: (id: string, dest: string, options: Record<string, unknown>) => Promise<unknown>;
  importFolder: (src: string) => Promise<unknown>;
  getFolderDashboard: (id: string) => Promise<unknown>;
}

// Only the latest load's answer is applied (an earlier, slower one is dropped).
let loads = 0;

export const useFolderStore = create<FolderState>((set, get) => {
  // Runs one operation; a failure is kept and rethrown.
  async function guarded<T>(op: () => Promise<T>): Promise<T> {
    try {
      return await op();
    } catch (e) {
      set({ error: errorText(e) || null, isLoading: false });
      throw e;
    }
  }

  return {
    folders: [],
    folderTree: [],
    isLoading: false,
    error: null,

    fetchFolders: async () => {
      const load = ++loads;
      set({ isLoading: true, error: null });
      try {
        const [folders, folderTree] = await Promise.all([api.listFolders(), api.getFolderTree()]);
        if (load === loads) set({ folders, folderTree, isLoading: false });
      } catch (e) {
        if (load === loads) set({ error: errorText(e) || "Failed to fetch folders", isLoading: false });
        throw e;
      }
    },

    createFolder: (name, parentId, color, icon, description) =>
      guarded(async () => {
        await api.createFolder(name, parentId, color, icon, undefined, description);
        await get().fetchFolders();
      }),

    updateFolder: (id, name, color, icon, description) =>
      guarded(async () => {
        await api.updateFolder(id, name, color, icon, undefined, description);
        await get().fetchFolders();
      }),

    moveFolder: (id, newParentId) =>
      guarded(async () => {
        await api.moveFolder(id, newParentId);
        await get().fetchFolders();
      }),

    deleteFolder: (id) =>
      guarded(async () => {
        await api.trashFolder(id);
        await get().fetchFolders();
      }),

    lockFolder: (id, passcode) =>
      guarded(async () => {
        await api.lockFolder(id, passcode);
        await get().fetchFolders();
      }),

    unlockFolder: (id, passcode) =>
      guarded(async () => {
        const ok = await api.unlockFolder(id, passcode);
        if (ok === true) await get().fetchFolders();
        return ok;
      }),

    exportFolder: (id, dest, options) => guarded(() => api.exportFolder(id, dest, options)),

    importFolder: (src) =>
      guarded(async () => {
        const result = await api.importFolder(src);
        await get().fetchFolders();
        return result;
      }),

    getFolderDashboard: (id) => guarded(() => api.getFolderDashboard(id)),
  };
});
