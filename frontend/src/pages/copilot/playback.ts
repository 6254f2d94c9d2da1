// The co-pilot window's own playback position: time buttons in its answers seek here.
import { create } from "zustand";

interface PlaybackState {
  currentTimeMs: number;
  isPlaying: boolean;
  seekTargetMs: number | null;
  setPosition: (ms: number) => void;
  setPlaying: (playing: boolean) => void;
  seekTo: (ms: number) => void;
  clearTarget: () => void;
}

export const usePlaybackStore = create<PlaybackState>((set) => ({
  currentTimeMs: 0,
  isPlaying: false,
  seekTargetMs: null,
  setPosition: (currentTimeMs) => set({ currentTimeMs }),
  setPlaying: (isPlaying) => set({ isPlaying }),
  seekTo: (ms) => set({ seekTargetMs: ms, isPlaying: true }),
  clearTarget: () => set({ seekTargetMs: null }),
}));
