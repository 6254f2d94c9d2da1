// The collections with their lecture counts. A failed operation keeps its text in `error`
// (or the operation's own default) and rethrows.
import { create } from "zustand";
import { api, type Collection } from "../lib/api";
import { errorText } from "../lib/errors";

interface CollectionState {
  collections: Collection[];
  isLoading: boolean;
  error: string | null;
  fetchCollections: () => Promise<void>;
  createCollection: (input: Record<string, unknown>) => Promise<void>;
  removeCollection: (id: string) => Promise<void>;
  addLecturesToCollection: (id: string, lectureIds: string[]) => Promise<void>;
  removeLecturesFromCollection: (id: string, lectureIds: string[]) => Promise<void>;
}

export const useCollectionStore = create<CollectionState>((set, get) => {
  async function guarded(op: () => Promise<unknown>, fallback: string): Promise<void> {
    try {
      await op();
    } catch (e) {
      set({ error: errorText(e) || fallback, isLoading: false });
      throw e;
    }
  }

  return {
    collections: [],
    isLoading: false,
    error: null,

    fetchCollections: () =>
      guarded(async () => {
        set({ isLoading: true, error: null });
        set({ collections: await api.listCollections(), isLoading: false });
      }, "Failed to fetch collections"),

    createCollection: (input) =>
      guarded(async () => {
        await api.createCollection(input);
        await get().fetchCollections();
      }, "Failed to create collection"),

    removeCollection: (id) =>
      guarded(async () => {
        await api.deleteCollection(id);
        await get().fetchCollections();
      }, "Failed to delete collection"),

    addLecturesToCollection: async (id, lectureIds) => {
      if (lectureIds.length === 0) return;
      await guarded(async () => {
        await api.addLecturesToCollection(id, lectureIds);
        await get().fetchCollections();
      }, "Failed to add lectures");
    },

    removeLecturesFromCollection: async (id, lectureIds) => {
      if (lectureIds.length === 0) return;
      await guarded(async () => {
        await api.removeLecturesFromCollection(id, lectureIds);
        await get().fetchCollections();
      }, "Failed to remove lectures");
    },
  };
});
