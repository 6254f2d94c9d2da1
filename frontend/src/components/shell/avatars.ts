// The eight built-in avatars: a photo address "avatar:{n}" names one. Each is drawn by the
// page (a face on a disc of its colour).
export interface Avatar {
  id: number;
  name: string;
  rgb: string;
}

const rgb = ["255, 0, 91", "255, 125, 16", "255, 0, 91", "137, 252, 179", "45, 170, 255", "170, 45, 255", "255, 220, 0", "0, 255, 170"];
export const kAvatars: Avatar[] = rgb.map((c, i) => ({ id: i + 1, name: `Avatar ${i + 1}`, rgb: c }));

export function avatarFromPhoto(photoURL: string | null | undefined): Avatar | null {
  const m = /^avatar:(\d+)$/.exec(photoURL ?? "");
  if (!m) return null;
  return kAvatars.find((a) => a.id === Number(m[1])) ?? null;
}
