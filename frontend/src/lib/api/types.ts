// The shapes of the program's records that the shell and the core stores read. Pages add
// the records they read beside their own code.

export interface Lecture {
  id: string;
  title: string;
  courseLabel?: string | null;
  folderId?: string | null;
  createdAt: string;
  updatedAt?: string;
  durationMs?: number;
  source?: string;
  isFavorite?: boolean;
  isPinned?: boolean;
  tags?: string[];
  videoPath?: string | null;
  // Milliseconds since the epoch; absent or null while the lecture is live.
  deletedAt?: number | null;
  colorLabel?: string | null;
  course?: string | null;
  semester?: string | null;
  teacher?: string | null;
  subject?: string | null;
  isArchived?: boolean;
  description?: string | null;
  workspaceType?: string | null;
}

export interface AppSettings {
  theme: string;
  accentColor: string;
  language: string;
  storageRootPath: string;
  geminiApiKeySet: boolean;
  smartSearchEnabled: boolean;
  aiProvider: string;
  aiMaxRetries: number;
  workspacePanelSizes: number[];
  speakerMapping: Record<string, string>;
  autoExportMarkdown: boolean;
  markdownExportPath: string;
  // Kept by the front end only: the program neither stores nor returns them.
  spokenLanguage?: string;
  transcriptionEngine?: string;
  autoStartRecording?: boolean;
}

// The front-end-only keys ride along: the program skips keys it does not keep.
export type UpdateSettingsInput = Partial<
  Pick<
    AppSettings,
    | "spokenLanguage"
    | "transcriptionEngine"
    | "autoStartRecording"
    | "theme"
    | "accentColor"
    | "language"
    | "smartSearchEnabled"
    | "aiProvider"
    | "aiMaxRetries"
    | "workspacePanelSizes"
    | "speakerMapping"
    | "autoExportMarkdown"
    | "markdownExportPath"
  >
>;

// A provider's connection test: `ok`, or the cause ("noKey", "invalidKey", "rejected",
// "unreachable", "timeout", "failed") and, either way, a sentence to show.
export interface ProviderKeyCheck {
  ok: boolean;
  problem: string;
  message: string;
}

export interface StorageLayout {
  root: string;
  data: string;
  logs: string;
  settings: string;
  temp: string;
}

export interface DashboardSummary {
  recentLectures: Lecture[];
  pinnedLectures: Lecture[];
  continueLearning: Lecture | null;
  todayActivityCount: number;
  storageUsedBytes: number;
}

export interface Folder {
  id: string;
  name: string;
  parentId?: string | null;
  color?: string | null;
  icon?: string | null;
  description?: string | null;
  isLocked?: boolean;
  [key: string]: unknown;
}

export interface FolderTreeNode {
  folder: Folder;
  children: FolderTreeNode[];
}

export interface Collection {
  id: string;
  name: string;
  color?: string | null;
  icon?: string | null;
  [key: string]: unknown;
}

export interface BatchMoveResult {
  [key: string]: unknown;
}

export interface StorageBreakdown {
  databaseBytes: number;
  videosBytes: number;
  logsBytes: number;
  otherBytes: number;
  totalBytes: number;
}

export interface Tag {
  id: string;
  name: string;
}

export interface Screenshot {
  id: string;
  filePath: string;
  capturedAt: number;
  isKeyFrame: boolean;
  changeReason?: string | null;
}
