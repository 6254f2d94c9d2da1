// The signed-in user at the bottom of the sidebar; hovering opens the account menu.
import { Bot, FileText, LogOut, Moon, Settings, Sun, Trash2, User } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { Link } from "react-router-dom";
import { kGuestEmail } from "../../lib/accounts";
import { errorText } from "../../lib/errors";
import { isDark, switchTheme } from "../../lib/theme";
import { useAuthStore } from "../../stores/auth";
import { kTrashFolderId, useLectureStore } from "../../stores/lectures";
import { useSettingsStore } from "../../stores/settings";
import { UserAvatar } from "./UserAvatar";

export function displayNameOf(user: { displayName?: string | null; email?: string | null } | null): string {
  return user?.displayName || user?.email?.split("@")[0] || "Guest User";
}

function Item({ icon, children, onClick, to }: { icon: ReactNode; children: ReactNode; onClick?: () => void; to?: string }) {
  const cls = "flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-[13px] hover:bg-surface-hover";
  return to ? (
    <Link role="menuitem" className={cls} to={to} onClick={onClick}>
      {icon}
      {children}
    </Link>
  ) : (
    <button role="menuitem" className={cls} onClick={onClick}>
      {icon}
      {children}
    </button>
  );
}

export function UserMenu() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const theme = useSettingsStore((s) => s.settings.theme);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const [open, setOpen] = useState(false);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);

  const enter = () => {
    if (closing.current) clearTimeout(closing.current);
    closing.current = null;
    setOpen(true);
  };
  const leave = () => {
    closing.current = setTimeout(() => setOpen(false), 150);
  };
  const dark = isDark(theme);

  return (
    <div className="relative" onMouseEnter={enter} onMouseLeave={leave}>
      {open && (
        <div role="menu" className="card absolute right-0 bottom-full mb-3 w-56 p-1.5 shadow-lg">
          <Item icon={<User className="size-4" />} to="/settings?tab=profile">
            Profile
          </Item>
          <Item icon={<Bot className="size-4" />} to="/settings?tab=general">
            Model <span className="badge ml-auto bg-[var(--accent-dim)] text-[var(--accent)]">Gemini 2.0 Flash</span>
          </Item>
          <Item icon={<Settings className="size-4" />} to="/settings?tab=general">
            Settings
          </Item>
          <Item icon={<FileText className="size-4" />} to="/terms">
            Terms &amp; Policies
          </Item>
          <button
            role="menuitem"
            className="flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-[13px] hover:bg-surface-hover"
            onClick={(e) =>
              switchTheme(
                dark ? "light" : "dark",
                (next) =>
                  void updateSettings({ theme: next }).catch((err) => console.error("Theme change failed:", errorText(err))),
                { element: e.currentTarget },
              )
            }
          >
            {dark ? <Sun className="size-4" /> : <Moon className="size-4" />}
            {dark ? "Light Mode" : "Dark Mode"}
          </button>
          <Item
            icon={<Trash2 className="size-4" />}
            to="/notes"
            onClick={() => {
              useLectureStore.getState().setSelectedFolderId(kTrashFolderId);
              useLectureStore.getState().setSystemView("all");
            }}
          >
            Trash
          </Item>
          <div className="my-1 h-px bg-[var(--border)]" role="separator" />
          <Item
            icon={<LogOut className="size-4" />}
            onClick={() => void signOut()}
          >
            Sign Out
          </Item>
        </div>
      )}
      <button className="flex w-full items-center gap-2.5 rounded-xl p-2 text-left hover:bg-surface-hover" aria-haspopup="menu">
        <UserAvatar photoURL={user?.photoURL} email={user?.email} size={30} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-[13px] font-semibold">{displayNameOf(user)}</span>
          <span className="block truncate text-[11px] text-[var(--text-muted)]">{user?.email || kGuestEmail}</span>
        </span>
      </button>
    </div>
  );
}
