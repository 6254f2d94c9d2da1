import { cn } from "../../lib/cn";
import { avatarFromPhoto, type Avatar } from "./avatars";

// The faces differ by their eyes and mouth; the colour is the avatar's own.
export function AvatarFace({ avatar, size = 32 }: { avatar: Avatar; size?: number }) {
  const eye = 2 + (avatar.id % 3);
  const smile = avatar.id % 2 === 0 ? "M10 20 Q16 25 22 20" : "M11 21 Q16 23 21 21";
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <circle cx="16" cy="16" r="16" fill={`rgb(${avatar.rgb})`} />
      <circle cx="11" cy="13" r={eye} fill="#0A0A0C" />
      <circle cx="21" cy="13" r={eye} fill="#0A0A0C" />
      <path d={smile} stroke="#0A0A0C" strokeWidth="2" fill="none" strokeLinecap="round" />
    </svg>
  );
}

export function UserAvatar({
  photoURL,
  email,
  size = 32,
  className,
}: {
  photoURL?: string | null;
  email?: string | null;
  size?: number;
  className?: string;
}) {
  const avatar = avatarFromPhoto(photoURL);
  if (avatar) return <span className={cn("inline-flex shrink-0", className)}><AvatarFace avatar={avatar} size={size} /></span>;
  if (photoURL)
    return <img src={photoURL} alt="" width={size} height={size} className={cn("shrink-0 rounded-full object-cover", className)} />;
  return (
    <span
      className={cn("inline-flex shrink-0 items-center justify-center rounded-full bg-surface-raised font-semibold text-foreground", className)}
      style={{ width: size, height: size, fontSize: size * 0.45 }}
    >
      {(email?.[0] ?? "U").toUpperCase()}
    </span>
  );
}
