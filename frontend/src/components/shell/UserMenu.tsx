// The signed-in user at the bottom of the sidebar and the account menu it opens.
import { Bot, FileText, LogOut, Moon, Settings, Sun, Trash2, User } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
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
  const cls = "flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-[13px] hover:bg-surface-hover focus:bg-surface-hover";
  return to ? (
    <Link role="menuitem" tabIndex={-1} className={cls} to={to} onClick={onClick}>
      {icon}
      {children}
    </Link>
  ) : (
    <button role="menuitem" tabIndex={-1} className={cls} onClick={onClick}>
      {icon}
      {children}
    </button>
  );
}

const kMenuWidth = 224;
const kMargin = 8;

// Where the menu goes: above the button, 12 pixels away, its end aligned with the button's
// end but kept inside the window (the sidebar is narrower than the menu).
function menuPlace(button: HTMLElement) {
  const r = button.getBoundingClientRect();
  const left = Math.min(Math.max(kMargin, r.right - kMenuWidth), window.innerWidth - kMenuWidth - kMargin);
  return { left: Math.max(kMargin, left), bottom: window.innerHeight - r.top + 12 };
}

// A menu button: hovering, a click, Enter, Space or Arrow Down opens the menu (the keyboard
// puts focus on its first entry); Arrow keys, Home and End move between entries; Escape
// closes it and gives focus back to the button, as does Tab leaving it.
export function UserMenu() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const theme = useSettingsStore((s) => s.settings.theme);
  const updateSettings = useSettingsStore((s) => s.updateSettings);
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState({ left: kMargin, bottom: 0 });
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const menu = useRef<HTMLDivElement | null>(null);
  const focusFirst = useRef(false);
  const menuId = useId();

  const show = (withKeyboard: boolean) => {
    if (closing.current) clearTimeout(closing.current);
    closing.current = null;
    if (button.current) setPlace(menuPlace(button.current));
    focusFirst.current = withKeyboard;
    setOpen(true);
  };
  const leave = () => {
    closing.current = setTimeout(() => setOpen(false), 150);
  };
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };
  const items = () => [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];

  useEffect(() => {
    if (open && focusFirst.current) items()[0]?.focus();
  }, [open]);

  // A press anywhere outside the menu and its button closes it.
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !button.current?.contains(t)) setOpen(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [open]);

  useEffect(() => () => {
    if (closing.current) clearTimeout(closing.current);
  }, []);

  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => {
      e.preventDefault();
      list[(i + list.length) % list.length]?.focus();
    };
    if (e.key === "ArrowDown") go(at + 1);
    else if (e.key === "ArrowUp") go(at < 0 ? list.length - 1 : at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(list.length - 1);
    else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") {
      e.preventDefault();
      close(true);
    }
  };
  const dark = isDark(theme);
  const done = () => close(false);

  return (
    <div className="relative" onMouseEnter={() => show(false)} onMouseLeave={leave}>
      {open &&
        createPortal(
          <div
            ref={menu}
            id={menuId}
            role="menu"
            aria-label="Account"
            className="card fixed z-[85] p-1.5 shadow-lg"
            style={{ left: place.left, bottom: place.bottom, width: kMenuWidth }}
            onMouseEnter={() => show(false)}
            onMouseLeave={leave}
            onKeyDown={onMenuKey}
          >
            <Item icon={<User className="size-4" />} to="/settings?tab=profile" onClick={done}>
              Profile
            </Item>
            <Item icon={<Bot className="size-4" />} to="/settings?tab=general" onClick={done}>
              Model <span className="badge ml-auto bg-[var(--accent-dim)] text-[var(--accent)]">Gemini 2.0 Flash</span>
            </Item>
            <Item icon={<Settings className="size-4" />} to="/settings?tab=general" onClick={done}>
              Settings
            </Item>
            <Item icon={<FileText className="size-4" />} to="/terms" onClick={done}>
              Terms &amp; Policies
            </Item>
            <button
              role="menuitem"
              tabIndex={-1}
              className="flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-[13px] hover:bg-surface-hover focus:bg-surface-hover"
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
                done();
              }}
            >
              Trash
            </Item>
            <div className="my-1 h-px bg-[var(--border)]" role="separator" />
            <Item
              icon={<LogOut className="size-4" />}
              onClick={() => {
                done();
                void signOut();
              }}
            >
              Sign Out
            </Item>
          </div>,
          document.body,
        )}
      <button
        ref={button}
        className="flex w-full items-center gap-2.5 rounded-xl p-2 text-left hover:bg-surface-hover"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={(e) => (open ? close(false) : show(e.detail === 0))}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") {
            e.preventDefault();
            show(true);
          } else if (e.key === "Escape" && open) {
            e.preventDefault();
            close(true);
          }
        }}
      >
        <UserAvatar photoURL={user?.photoURL} email={user?.email} size={30} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-[13px] font-semibold">{displayNameOf(user)}</span>
          <span className="block truncate text-[11px] text-[var(--text-muted)]">{user?.email || kGuestEmail}</span>
        </span>
      </button>
    </div>
  );
}
