// The library as loaded: lectures, trash, the dashboard's summary, and which part of the
// library the shell shows (system view, selected folder). Flag changes show at once and are
// corrected by the next list when the program refuses them.
//
// Loads of one kind may overlap (a view change, a refresh, the window's focus): each carries
// a sequence number and only the answer or failure of the latest one is applied, so a slow
// earlier answer never replaces a newer list. The first list the library page asks for may
// already be on its way, asked by the entry module as the window opened (../lib/bridge/early).
import { create } from "zustand";
import { api, type DashboardSummary, type Lecture } from "../lib/api";
import { earlyAnswerAtHand, takeEarly } from "../lib/bridge/early";
import { errorText } from "../lib/errors";

export type SystemView = "all" | "archive";
export const kTrashFolderId = "system:trash";

interface LectureState {
  lectures: Lecture[];
  trash: Lecture[];
  dashboardSummary: DashboardSummary | null;
  isLoading: boolean;
  // The failure of the latest list load (null once one succeeds), and whether any list load
  // has succeeded: an empty library is only shown as empty after a real answer.
  error: string | null;
  listLoaded: boolean;
  systemView: SystemView;
  selectedFolderId: string | null;
  setSystemView: (view: SystemView) => void;
  setSelectedFolderId: (id: string | null) => void;
  fetchLectures: (filter?: string) => Promise<void>;
  showEarlyList: (filter: string) => void;
  fetchDashboardSummary: () => Promise<void>;
  fetchTrash: () => Promise<void>;
  trashLectures: (ids: string[]) => Promise<void>;
  hardDeleteLectures: (ids: string[]) => Promise<void>;
  restoreLectures: (ids: string[]) => Promise<void>;
  emptyTrash: () => Promise<void>;
  setFavorite: (ids: string[], on: boolean) => Promise<void>;
  setPinned: (ids: string[], on: boolean) => Promise<void>;
  setArchived: (ids: string[], on: boolean) => Promise<void>;
  moveLectures: (ids: string[], folderId: string | null) => Promise<void>;
}

let listLoads = 0;
let trashLoads = 0;

export const useLectureStore = create<LectureState>((set, get) => {
  const without = (list: Lecture[], ids: string[]) => list.filter((l) => !ids.includes(l.id));
  const mark = (ids: string[], patch: Partial<Lecture>) =>
    set({ lectures: get().lectures.map((l) => (ids.includes(l.id) ? { ...l, ...patch } : l)) });

  async function flag(
    ids: string[],
    patch: Partial<Lecture>,
    send: () => Promise<unknown>,
    what: string,
  ): Promise<void> {
    mark(ids, patch);
    try {
      await send();
    } catch (e) {
      console.error(`Failed to ${what}:`, errorText(e));
      await get().fetchLectures();
    }
  }

  return {
    lectures: [],
    trash: [],
    dashboardSummary: null,
    isLoading: false,
    error: null,
    listLoaded: false,
    systemView: "all",
    selectedFolderId: null,
    setSystemView: (systemView) => set({ systemView }),
    setSelectedFolderId: (selectedFolderId) => set({ selectedFolderId }),

    fetchLectures: async (filter) => {
      const load = ++listLoads;
      set({ isLoading: true });
      try {
        const early = takeEarly<Lecture[]>("lectures_list", { filterJson: filter });
        const lectures = await (early ?? api.listLectures(filter));
        if (load === listLoads) set({ lectures, isLoading: false, error: null, listLoaded: true });
      } catch (e) {
        if (load === listLoads) set({ error: errorText(e), isLoading: false });
      }
    },

    // The list of this filter, when the entry module asked for it and its answer is already
    // here: the first drawing shows it, and the page's own load takes that same answer, so
    // nothing changes then.
    showEarlyList: (filter) => {
      const lectures = earlyAnswerAtHand<Lecture[]>("lectures_list", { filterJson: filter });
      if (lectures && get().lectures.length === 0) set({ lectures, listLoaded: true });
    },

    fetchDashboardSummary: async () => {
      try {
        set({ dashboardSummary: await api.getDashboardSummary() });
      } catch (e) {
        console.error("Failed to fetch dashboard summary:", errorText(e));
      }
    },

    fetchTrash: async () => {
      const load = ++trashLoads;
      try {
        const trash = await api.listTrash();
        if (load === trashLoads) set({ trash });
      } catch (e) {
        if (load === trashLoads) console.error("Failed to fetch trash:", errorText(e));
      }
    },

    trashLectures: async (ids) => {
      try {
        await api.deleteLectures(ids);
        set({ lectures: without(get().lectures, ids) });
        await get().fetchTrash();
      } catch (e) {
        console.error("Failed to delete lectures:", errorText(e));
      }
    },

    hardDeleteLectures: async (ids) => {
      try {
        await api.hardDeleteLectures(ids);
        set({ trash: without(get().trash, ids) });
      } catch (e) {
        console.error("Failed to delete lectures for good:", errorText(e));
      }
    },

    restoreLectures: async (ids) => {
      try {
        await api.restoreLectures(ids);
        set({ trash: without(get().trash, ids) });
        await get().fetchLectures();
      } catch (e) {
        console.error("Failed to restore lectures:", errorText(e));
      }
    },

    emptyTrash: async () => {
      try {
        await api.emptyTrash();
        set({ trash: [] });
      } catch (e) {
        console.error("Failed to empty the trash:", errorText(e));
      }
    },

    setFavorite: (ids, on) => flag(ids, { isFavorite: on }, () => api.setFavorite(ids, on), "set favorite"),
    setPinned: (ids, on) => flag(ids, { isPinned: on }, () => api.setPinned(ids, on), "set pinned"),
    setArchived: (ids, on) => flag(ids, { isArchived: on }, () => api.setArchived(ids, on), "set archived"),

    moveLectures: async (ids, folderId) => {
      mark(ids, { folderId });
      try {
        await api.moveLectures(ids, folderId);
        await get().fetchLectures();
      } catch (e) {
        console.error("Failed to move lectures:", errorText(e));
        await get().fetchLectures();
        throw e;
      }
    },
  };
});
