// Picks the user's avatar and username; "Save Profile" hands {username, avatarId} on.
import { useState } from "react";
import { cn } from "../../lib/cn";
import { AvatarFace } from "./UserAvatar";
import { kAvatars } from "./avatars";

export interface ProfileResult {
  username: string;
  avatarId: number;
}

export function ProfileEditor({
  onComplete,
  defaultUsername = "",
  defaultAvatarId,
  variant = "inline",
}: {
  onComplete: (result: ProfileResult) => void;
  defaultUsername?: string;
  defaultAvatarId?: number;
  variant?: "standalone" | "inline";
}) {
  const [avatarId, setAvatarId] = useState(kAvatars.some((a) => a.id === defaultAvatarId) ? defaultAvatarId! : 1);
  const [username, setUsername] = useState(defaultUsername.slice(0, 20));
  const avatar = kAvatars[avatarId - 1];
  const trimmed = username.trim();
  const length = username.length;

  return (
    <div className={cn("flex w-full max-w-md flex-col items-center gap-5 p-8", variant === "standalone" && "card shadow-lg")}>
      <div className="text-center">
        <h2 className="text-2xl font-bold">Pick Your Avatar</h2>
        <p className="text-sm text-[var(--text-muted)]">Choose one to get started</p>
      </div>
      <div className="rounded-full p-1.5" style={{ boxShadow: `0 0 0 3px rgb(${avatar.rgb})` }} data-testid="avatar-preview">
        <AvatarFace avatar={avatar} size={96} />
      </div>
      <div className="grid grid-cols-4 gap-3">
        {kAvatars.map((a) => (
          <button
            key={a.id}
            aria-label={`Select ${a.name}`}
            aria-pressed={a.id === avatarId}
            onClick={() => setAvatarId(a.id)}
            className={cn("rounded-full p-0.5 transition", a.id === avatarId && "ring-2 ring-[var(--accent)]")}
          >
            <AvatarFace avatar={a} size={44} />
          </button>
        ))}
      </div>
      <label className="flex w-full flex-col gap-1 text-sm">
        <span className="flex justify-between">
          <span>Username</span>
          <span className={cn("text-xs", length >= 18 ? "text-amber-400" : "text-[var(--text-muted)]")}>{length}/20</span>
        </span>
        <input
          className="input-field"
          placeholder="your_username…"
          maxLength={20}
          value={username}
          onChange={(e) => setUsername(e.target.value.slice(0, 20))}
        />
      </label>
      {length > 0 && length < 3 && <p className="text-xs text-destructive">Username must be at least 3 characters</p>}
      <button
        className="btn btn-primary w-full"
        disabled={trimmed.length < 3}
        onClick={() => onComplete({ username: trimmed, avatarId })}
      >
        Save Profile
      </button>
    </div>
  );
}
