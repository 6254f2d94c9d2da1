// The universal search palette's store. Typing searches (and asks for suggestions) once the
// user pauses for `kSearchPauseMs`; a filter chip or a sort order searches at once.
//
// Searches, suggestions and history loads each carry a sequence number of their kind, and
// only the latest one's answer or failure is applied: a slow earlier answer never replaces
// newer results. Clearing, closing and a new filter make every outstanding answer stale.
import { create } from "zustand";
import { api } from "../lib/api";
import { errorText } from "../lib/errors";
import { navigateIndex, type UniversalSearchResponse } from "../lib/searchPalette";

export const kSearchPauseMs = 150;

export interface SearchFilters {
  entityTypes?: string[];
  [key: string]: unknown;
}

export interface SearchSuggestion {
  text: string;
  suggestionType?: string;
}

export interface SearchHistoryEntry {
  id: string;
  query: string;
}

interface SearchPaletteState {
  isOpen: boolean;
  query: string;
  selectedResultIndex: number;
  results: UniversalSearchResponse | null;
  suggestions: SearchSuggestion[];
  history: SearchHistoryEntry[];
  isLoading: boolean;
  error: string | null;
  filters: SearchFilters;
  sort: string;
  open: () => void;
  close: () => void;
  toggle: () => void;
  setQuery: (text: string) => void;
  executeSearch: () => Promise<void>;
  fetchSuggestions: (text: string) => Promise<void>;
  loadHistory: () => Promise<void>;
  clear: () => void;
  navigateResults: (direction: "up" | "down") => void;
  setFilters: (partial: SearchFilters) => void;
  setSort: (sort: string) => void;
}

const seq = { search: 0, suggest: 0, history: 0 };
let pause: ReturnType<typeof setTimeout> | null = null;

function cancelPause() {
  if (pause !== null) clearTimeout(pause);
  pause = null;
}

// Every answer still on its way is dropped when it arrives.
function staleAll() {
  cancelPause();
  seq.search++;
  seq.suggest++;
  seq.history++;
}

export const useSearchPaletteStore = create<SearchPaletteState>((set, get) => ({
  isOpen: false,
  query: "",
  selectedResultIndex: -1,
  results: null,
  suggestions: [],
  history: [],
  isLoading: false,
  error: null,
  filters: {},
  sort: "relevance",

  open: () => {
    set({ isOpen: true });
    void get().loadHistory();
  },

  close: () => {
    staleAll();
    set({ isOpen: false, query: "", results: null, selectedResultIndex: -1, isLoading: false });
  },

  toggle: () => (get().isOpen ? get().close() : get().open()),

  setQuery: (text) => {
    cancelPause();
    set({ query: text, selectedResultIndex: -1 });
    if (text.trim()) {
      pause = setTimeout(() => {
        pause = null;
        void get().executeSearch();
        void get().fetchSuggestions(text);
      }, kSearchPauseMs);
    } else {
      seq.search++;
      seq.suggest++;
      set({ results: null, suggestions: [], isLoading: false, error: null });
      void get().loadHistory();
    }
  },

  executeSearch: async () => {
    const { query, filters, sort } = get();
    if (!query.trim()) return;
    const mine = ++seq.search;
    try {
      // The request leaves before the spinner is drawn: a change of the store renders the
      // palette before the next awaited step, and the search would wait behind that render.
      const answer = api.universalSearch(query, filters, sort, 10);
      set({ isLoading: true, error: null });
      const results = (await answer) as UniversalSearchResponse;
      if (mine === seq.search) set({ results, isLoading: false });
    } catch (e) {
      if (mine !== seq.search) return;
      console.error("Search failed:", e);
      set({ error: errorText(e) || "Search failed", results: null, isLoading: false });
    }
  },

  fetchSuggestions: async (text) => {
    const mine = ++seq.suggest;
    try {
      const suggestions = await api.getSearchSuggestions(text);
      if (mine === seq.suggest) set({ suggestions: Array.isArray(suggestions) ? (suggestions as SearchSuggestion[]) : [] });
    } catch (e) {
      if (mine === seq.suggest) console.error("Failed to fetch suggestions:", e);
    }
  },

  loadHistory: async () => {
    const mine = ++seq.history;
    try {
      const history = await api.listSearchHistory(10);
      if (mine === seq.history) set({ history: Array.isArray(history) ? (history as SearchHistoryEntry[]) : [] });
    } catch (e) {
      if (mine === seq.history) console.error("Failed to load search history:", e);
    }
  },

  clear: () => {
    staleAll();
    set({ query: "", results: null, suggestions: [], selectedResultIndex: -1, isLoading: false, error: null });
  },

  navigateResults: (direction) => {
    const { results, selectedResultIndex } = get();
    const count = results === null ? null : (results.bestOverall?.length ?? 0);
    set({ selectedResultIndex: navigateIndex(selectedResultIndex, count, direction) });
  },

  setFilters: (partial) => {
    const filters: SearchFilters = { ...get().filters, ...partial };
    // "All" is no entity filter at all, never an empty list.
    if ("entityTypes" in partial && !partial.entityTypes) delete filters.entityTypes;
    staleAll();
    set({ filters, isLoading: false });
    if (get().query.trim()) void get().executeSearch();
  },

  setSort: (sort) => {
    cancelPause();
    set({ sort });
    if (get().query.trim()) void get().executeSearch();
  },
}));
