import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AnswerMarkdown } from "../../components/markdown/AnswerMarkdown";
import { usePlaybackStore } from "./playback";
import { linkTimes } from "./times";

describe("co-pilot time buttons", () => {
  it.each([
    ["[12:34]", 754_000],
    ["[1:02:03]", 3_723_000],
    ["[0:07]", 7_000],
  ])("%s seeks to %i ms and starts playing", (time, ms) => {
    usePlaybackStore.setState({ seekTargetMs: null, isPlaying: false });
    const { unmount } = render(
      <AnswerMarkdown content={linkTimes(`Look at ${time} here`)} look="copilot" onSeek={usePlaybackStore.getState().seekTo} />,
    );
    fireEvent.click(screen.getByRole("button", { name: time.slice(1, -1) }));
    expect(usePlaybackStore.getState()).toMatchObject({ seekTargetMs: ms, isPlaying: true });
    unmount();
  });

  it("draws raw HTML as text and leaves other links inert unless openable", () => {
    const { container } = render(
      <AnswerMarkdown content={'<img src=x onerror="alert(1)"> [a](javascript:alert(1)) [b](https://example.org)'} />,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector('a[href^="javascript"]')).toBeNull();
    expect(container.querySelector("[data-inert-link]")?.textContent).toBe("a");
    expect(container.querySelector("a")?.getAttribute("href")).toBe("https://example.org");
  });
});
