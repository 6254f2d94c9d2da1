// The main window's frame around every page under "/": the sidebar (navigation, folders,
// feedback, the user menu; settings tabs on /settings), the window-wide shortcuts and the
// lecture list kept fresh on focus and on `refresh_lectures`.
import { AnimatePresence, motion } from "framer-motion";
import {
  Archive,
  ArrowLeft,
  Bookmark,
  CheckSquare,
  ChevronDown,
  FileText,
  FolderPlus,
  Home,
  LibraryBig,
  MessageSquare,
  PanelLeftClose,
  PanelLeftOpen,
  Search,
} from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Link, Outlet, useLocation, useNavigate, useSearchParams } from "react-router-dom";
import { api } from "../../lib/api";
import { cn } from "../../lib/cn";
import { dragOnPress } from "../../lib/shell";
import { useAppModeStore } from "../../stores/appMode";
import { useAuthStore } from "../../stores/auth";
import { useFolderStore } from "../../stores/folders";
import { useLectureStore } from "../../stores/lectures";
import { useFeedbackStore } from "../../stores/feedback";
import { useSearchPaletteStore } from "../../stores/overlays";
import { AutoRecordWatcher } from "../calendar/AutoRecordWatcher";
import { CalendarSyncDialog } from "../calendar/CalendarSyncDialog";
import { CommandCenterDock } from "../commandCenter/CommandCenterDock";
import { CompanionWidget } from "../companion/CompanionWidget";
import { SelectionToolbar } from "../commandCenter/SelectionToolbar";
import { FeedbackDialog } from "../feedback/FeedbackDialog";
import { FolderTree } from "../folders/FolderTree";
import { UniversalSearchPalette } from "../search/UniversalSearchPalette";
import { UserMenu } from "./UserMenu";
import { UserAvatar } from "./UserAvatar";

export const kSettingsTabs = [
  ["profile", "Profile"],
  ["general", "General"],
  ["ai", "AI & Intelligence"],
  ["pets", "Pets"],
  ["integrations", "Integrations"],
  ["storage", "Storage"],
  ["feedback", "Feedback & Support"],
] as const;

export function navigationFor(mode: "professional" | "student") {
  return mode === "student"
    ? [
        { path: "/", label: "Home", icon: Home },
        { path: "/lectures", label: "Library", icon: LibraryBig },
        { path: "/notes", label: "Notes", icon: FileText },
        { path: "/tasks", label: "Tasks", icon: CheckSquare },
      ]
    : [
        { path: "/", label: "Home", icon: Home },
        { path: "/lectures", label: "Meetings", icon: LibraryBig },
        { path: "/notes", label: "Notes", icon: FileText },
        { path: "/tasks", label: "Action Items", icon: CheckSquare },
      ];
}

// Whether a navigation entry is the current one.
export function isEntryActive(entry: string, pathname: string, query: URLSearchParams, selectedFolderId: string | null) {
  if (entry === "/") return pathname === "/";
  if (entry === "/notes") return pathname.startsWith("/notes") && !query.get("folderId") && !selectedFolderId;
  if (entry === "/lectures") return pathname.startsWith("/lectures") && !query.get("view") && !selectedFolderId;
  return pathname.startsWith(entry);
}

// Ctrl or Cmd with 1, 2, 3, 4 or N (without Shift) moves between the main pages.
export function shortcutTarget(e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; key: string }): string | null {
  if (!(e.ctrlKey || e.metaKey)) return null;
  switch (e.key) {
    case "1":
      return "/";
    case "2":
      return "/lectures";
    case "3":
      return "/ai";
    case "4":
      return "/notes";
    case "n":
    case "N":
      return e.shiftKey ? null : "/notes";
    default:
      return null;
  }
}

function NavRow({ active, onClick, to, icon, children }: { active: boolean; onClick?: () => void; to: string; icon: ReactNode; children: ReactNode }) {
  return (
    <Link
      to={to}
      onClick={onClick}
      className={cn(
        "nav-item flex items-center gap-2.5 rounded-lg border border-transparent px-3 py-2 text-[13px] font-medium text-[var(--text-secondary)] hover:bg-surface-hover",
        active && "active",
      )}
      aria-current={active ? "page" : undefined}
    >
      {icon}
      {children}
    </Link>
  );
}

function SettingsSidebar() {
  const user = useAuthStore((s) => s.user);
  const signOut = useAuthStore((s) => s.signOut);
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const tab = query.get("tab") || "profile";
  return (
    <div className="flex h-full flex-col gap-1 p-3 pt-10">
      <Link to="/" className="btn btn-ghost mb-3 justify-start px-2">
        <ArrowLeft className="size-4" /> Back
      </Link>
      <div className="mb-4 flex items-center gap-2.5 px-2">
        <UserAvatar photoURL={user?.photoURL} email={user?.email} size={32} />
        <div className="min-w-0">
          <div className="truncate text-[13px] font-semibold">{user?.displayName || "User"}</div>
          <div className="truncate text-[11px] text-[var(--text-muted)]">{user?.email}</div>
        </div>
      </div>
      {kSettingsTabs.map(([id, label]) => (
        <NavRow key={id} to={`/settings?tab=${id}`} active={tab === id} icon={null}>
          {label}
        </NavRow>
      ))}
      <button
        className="btn btn-ghost mt-auto justify-start"
        onClick={async () => {
          await signOut();
          navigate("/login");
        }}
      >
        Sign out
      </button>
    </div>
  );
}

function FolderSection() {
  const createFolder = useFolderStore((s) => s.createFolder);
  const selectedFolderId = useLectureStore((s) => s.selectedFolderId);
  const navigate = useNavigate();
  const [open, setOpen] = useState(true);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");

  const finish = () => {
    const trimmed = name.trim();
    setNaming(false);
    setName("");
    if (trimmed) createFolder(trimmed).catch((e) => console.error("Create folder failed", e));
  };

  return (
    <div className="mt-4">
      <div className="flex items-center justify-between px-3 text-[11px] font-semibold tracking-wider text-[var(--text-muted)] uppercase">
        <button className="flex items-center gap-1" onClick={() => setOpen(!open)} aria-expanded={open}>
          <ChevronDown className={cn("size-3 transition", !open && "-rotate-90")} /> Folders
        </button>
        <button aria-label="New Folder" title="New Folder" onClick={() => setNaming(true)}>
          <FolderPlus className="size-3.5" />
        </button>
      </div>
      {naming && (
        <input
          autoFocus
          className="input-field mx-2 mt-2 w-[calc(100%-1rem)] py-1 text-xs"
          placeholder="Folder name…"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={finish}
          onKeyDown={(e) => {
            if (e.key === "Enter") finish();
            if (e.key === "Escape") {
              setNaming(false);
              setName("");
            }
          }}
        />
      )}
      {open && (
        <FolderTree
          selectedFolderId={selectedFolderId}
          onSelectFolder={(id) => {
            const lectures = useLectureStore.getState();
            lectures.setSystemView("all");
            lectures.setSelectedFolderId(id);
            navigate(`/notes?folderId=${encodeURIComponent(id)}`);
          }}
        />
      )}
    </div>
  );
}

function MainSidebar() {
  const appMode = useAppModeStore((s) => s.appMode);
  const { pathname } = useLocation();
  const [query] = useSearchParams();
  const selectedFolderId = useLectureStore((s) => s.selectedFolderId);
  const view = query.get("view");
  const toAll = () => {
    useLectureStore.getState().setSystemView("all");
    useLectureStore.getState().setSelectedFolderId(null);
  };
  return (
    <div className="flex h-full flex-col p-3 pt-10">
      <button
        className="mb-3 flex items-center gap-2.5 rounded-lg border border-[var(--border)] px-3 py-2 text-[13px] text-[var(--text-muted)] hover:bg-surface-hover"
        onClick={() => useSearchPaletteStore.getState().open()}
      >
        <Search className="size-4" /> Search <kbd className="ml-auto text-[10px]">⌘K</kbd>
      </button>
      <nav className="flex flex-col gap-0.5">
        {navigationFor(appMode).map((entry) => (
          <NavRow
            key={entry.path}
            to={entry.path}
            active={isEntryActive(entry.path, pathname, query, selectedFolderId)}
            onClick={toAll}
            icon={<entry.icon className="size-4" />}
          >
            {entry.label}
          </NavRow>
        ))}
        <NavRow
          to="/lectures?view=bookmarks"
          active={pathname === "/lectures" && view === "bookmarks"}
          onClick={toAll}
          icon={<Bookmark className="size-4" />}
        >
          Bookmarks
        </NavRow>
        <NavRow
          to="/lectures?view=archive"
          active={pathname === "/lectures" && view === "archive"}
          onClick={() => {
            useLectureStore.getState().setSelectedFolderId(null);
            useLectureStore.getState().setSystemView("archive");
          }}
          icon={<Archive className="size-4" />}
        >
          Archive
        </NavRow>
      </nav>
      <FolderSection />
      <div className="mt-auto flex flex-col gap-2">
        <button
          className="btn btn-ghost justify-between"
          title="Share feedback or report an issue"
          onClick={() => useFeedbackStore.getState().openModal()}
        >
          <span className="flex items-center gap-2">
            <MessageSquare className="size-4" /> Give Feedback
          </span>
          <span className="text-[10px] text-[var(--text-muted)]">v1.0.0</span>
        </button>
        <UserMenu />
      </div>
    </div>
  );
}

export function AppLayout() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [sidebarOpen, setSidebarOpen] = useState(() => window.innerWidth >= 900);

  useEffect(() => {
    const refresh = () => void useLectureStore.getState().fetchLectures();
    let off: (() => Promise<void>) | null = null;
    let gone = false;
    api
      .onRefreshLectures(refresh)
      .then((unsubscribe) => {
        off = unsubscribe;
        if (gone) void unsubscribe();
      })
      .catch(() => {});
    window.addEventListener("focus", refresh);
    void useFolderStore.getState().fetchFolders().catch(() => {});
    return () => {
      gone = true;
      void off?.();
      window.removeEventListener("focus", refresh);
    };
  }, []);

  useEffect(() => {
    const onResize = () => {
      if (window.innerWidth < 700) setSidebarOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      const target = shortcutTarget(e);
      if (!target) return;
      e.preventDefault();
      navigate(target);
    };
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKey);
    };
  }, [navigate]);

  const settingsMode = pathname.startsWith("/settings");
  return (
    <div className="relative flex h-full w-full bg-background text-foreground">
      <div className="fixed top-0 right-0 left-0 z-[70] h-8" onMouseDown={dragOnPress} aria-hidden="true" />
      <AnimatePresence initial={false}>
        {sidebarOpen && (
          <motion.aside
            key="sidebar"
            className="relative h-full shrink-0 overflow-hidden border-r border-[var(--border)] bg-[var(--sidebar-bg)]"
            initial={{ width: 0 }}
            animate={{ width: 200 }}
            exit={{ width: 0 }}
            transition={{ type: "spring", stiffness: 350, damping: 38, mass: 0.8 }}
            aria-label="Sidebar"
          >
            <div className="h-full w-[200px] overflow-y-auto scrollbar-hide">
              {settingsMode ? <SettingsSidebar /> : <MainSidebar />}
            </div>
            <button
              aria-label="Close Sidebar"
              title="Close Sidebar"
              className="absolute top-9 right-2 text-[var(--text-muted)] hover:text-foreground"
              onClick={() => setSidebarOpen(false)}
            >
              <PanelLeftClose className="size-4" />
            </button>
          </motion.aside>
        )}
      </AnimatePresence>
      {!sidebarOpen && (
        <button
          aria-label="Open Sidebar"
          title="Open Sidebar"
          className="card fixed top-10 left-3 z-[60] p-2"
          onClick={() => setSidebarOpen(true)}
        >
          <PanelLeftOpen className="size-4" />
        </button>
      )}
      {/* Focusable so that a page with nothing to focus still scrolls from the keyboard. */}
      <main className="relative h-full min-w-0 flex-1 overflow-y-auto pt-8" tabIndex={0}>
        <Outlet />
      </main>
      <CalendarSyncDialog />
      <AutoRecordWatcher />
      <UniversalSearchPalette />
      <FeedbackDialog />
      <CommandCenterDock />
      <SelectionToolbar />
      <CompanionWidget />
      <svg className="pointer-events-none fixed inset-0 z-[1] h-full w-full opacity-[0.03]" aria-hidden="true">
        <filter id="layout-noise">
          <feTurbulence type="fractalNoise" baseFrequency="0.8" numOctaves="3" stitchTiles="stitch" />
        </filter>
        <rect width="100%" height="100%" filter="url(#layout-noise)" />
      </svg>
    </div>
  );
}

