// Every function of the command client: its program command and the argument object it
// sends. One row per function; `api` (./index.ts) binds each row to `invoke`, and the unit
// test checks every row against the program's own listing of command signatures
// (tests/golden/commands.txt).
//
// Adding a function: one row here, `def(command, (params…) => ({argument object}))`; keys
// whose value is undefined are left out of the message, so an omitted optional parameter
// reaches the program as a missing key. Rows marked `serial` send the saves of one item one
// after another (see ./serial.ts).
import type {
  AppSettings,
  BatchMoveResult,
  Collection,
  DashboardSummary,
  Folder,
  FolderTreeNode,
  Lecture,
  ProviderKeyCheck,
  Screenshot,
  StorageBreakdown,
  StorageLayout,
  Tag,
  UpdateSettingsInput,
} from "./types";

export type Args = Record<string, unknown>;

export interface CommandDef<P extends unknown[] = unknown[], R = unknown> {
  cmd: string;
  build: (...params: P) => Args;
  // Calls with the same key are sent one after another, the last one winning.
  serial?: (...params: P) => string;
  // Phantom: the result type.
  readonly result?: R;
}

function def<P extends unknown[], R = unknown>(
  cmd: string,
  build: (...params: P) => Args,
  options: { serial?: (...params: P) => string; result?: R } = {},
): CommandDef<P, R> {
  return { cmd, build, serial: options.serial };
}

// The result type of a row, for `def(…, …, as<T>())`.
function as<T>(): { result?: T } {
  return {};
}

const none = () => ({});

export const commands = {
  // Window and log
  close: def("window_close", none),
  getDbHealth: def("db_health_check", none, as<{ ok: boolean; migrationVersion: number }>()),
  maximize: def("window_maximize", none),
  openFilePath: def("open_file_path", (path: string) => ({ path })),
  minimize: def("window_minimize", none),
  writeLog: def("logger_write", (level: string, module: string, message: string) => ({
    input: { level, module, message },
  })),

  // Settings and AI providers
  getSettings: def("settings_get", none, as<AppSettings>()),
  listProviders: def("list_providers", none, as<unknown[]>()),
  saveProviderConfig: def("save_provider_config", (payload: Args) => ({ payload })),
  setApiKey: def("settings_set_api_key", (key: string) => ({ input: { key } })),
  // Integration credentials in the credential store, one per plug-in id.
  getProviderToken: def(
    "settings_get_provider_token",
    (providerId: string) => ({ input: { provider_id: providerId } }),
    as<string | null>(),
  ),
  removeProviderToken: def("settings_remove_provider_token", (providerId: string) => ({
    input: { provider_id: providerId },
  })),
  setProviderToken: def("settings_set_provider_token", (providerId: string, token: string) => ({
    input: { provider_id: providerId, token },
  })),
  // Asks the provider whether it takes the key: the one given, else the stored one.
  testProviderToken: def(
    "settings_test_provider_token",
    (providerId: string, token?: string) => ({ input: { provider_id: providerId, token } }),
    as<ProviderKeyCheck>(),
  ),
  updateSettings: def("settings_update", (input: UpdateSettingsInput) => ({ input }), as<AppSettings>()),

  // Storage
  backupDatabase: def("storage_backup_database", (destinationPath: string) => ({ input: { destinationPath } })),
  changeStorageLocation: def(
    "storage_change_location",
    (newPath: string) => ({ input: { newPath } }),
    as<StorageLayout>(),
  ),
  deleteScreenshot: def("storage_delete_screenshot", (id: string) => ({ id })),
  deleteVideoAsset: def("storage_delete_video", (id: string) => ({ id })),
  getStorageBreakdown: def("storage_get_breakdown", none, as<StorageBreakdown>()),
  getStorageLayout: def("storage_get_layout", none, as<StorageLayout>()),

  // Capture and browser extension
  checkNativeStatus: def("native_messaging_status", none, as<string>()),
  fetchIcalFeed: def("fetch_ical_feed", (url: string) => ({ url }), as<string>()),
  fetchUrlWithAuth: def("fetch_url_with_auth", (url: string, token: string) => ({ url, token }), as<string>()),
  isExtensionConnected: def("is_extension_connected", none, as<boolean>()),
  saveKeyframe: def("save_keyframe", (input: Args) => ({ input })),
  saveVideoChunk: def("save_video_chunk", (input: Args) => ({ input })),
  startNativeRecording: def("start_native_recording", none),
  stopNativeRecording: def("stop_native_recording", none, as<boolean>()),

  // Lectures and library
  addTagToLecture: def("lecture_add_tag", (lectureId: string, tagName: string) => ({ lectureId, tagName })),
  deleteLectures: def("lectures_delete", (ids: string[]) => ({ ids })),
  duplicateLecture: def("lectures_duplicate", (id: string) => ({ id })),
  emptyTrash: def("lectures_empty_trash", none),
  getDashboardSummary: def("dashboard_summary", none, as<DashboardSummary>()),
  getLecture: def("lectures_get", (id: string) => ({ id }), as<Lecture>()),
  hardDeleteLectures: def("lectures_hard_delete", (ids: string[]) => ({ ids })),
  listLectures: def("lectures_list", (filterJson?: string) => ({ filterJson }), as<Lecture[]>()),
  listTags: def("tags_list", none, as<Tag[]>()),
  listTrash: def("lectures_list_trash", none, as<Lecture[]>()),
  mergeLectures: def("lectures_merge", (primaryId: string, secondaryId: string) => ({ primaryId, secondaryId })),
  moveLectures: def(
    "move_lectures",
    (lectureIds: string[], targetFolderId: string | null) => ({ lectureIds, targetFolderId }),
    as<BatchMoveResult>(),
  ),
  removeTagFromLecture: def("lecture_remove_tag", (lectureId: string, tagName: string) => ({ lectureId, tagName })),
  restoreLectures: def("lectures_restore", (ids: string[]) => ({ ids })),
  setArchived: def("set_archived", (lectureIds: string[], archived: boolean) => ({ lectureIds, archived })),
  setFavorite: def("set_favorite", (lectureIds: string[], favorite: boolean) => ({ lectureIds, favorite })),
  setPinned: def("set_pinned", (lectureIds: string[], pinned: boolean) => ({ lectureIds, pinned })),
  updateLecture: def("lectures_update", (input: Args) => ({ input }), {
    serial: (input: Args) => String(input?.id ?? ""),
  }),

  // Transcripts, notes, screenshots and timeline
  addBookmark: def("timeline_add_bookmark", (lectureId: string, timestampMs: number, label: string) => ({
    lectureId,
    timestampMs,
    label,
  })),
  getNotes: def("notes_get", (lectureId: string) => ({ lectureId }), as<string | null>()),
  getNoteVersions: def("note_versions_list", (lectureId: string) => ({ lectureId })),
  getScreenshots: def("screenshots_get", (lectureId: string) => ({ lectureId }), as<Screenshot[]>()),
  getSummary: def("summary_get", (lectureId: string) => ({ lectureId }), as<string | null>()),
  getTimeline: def("timeline_get", (lectureId: string) => ({ lectureId })),
  getTranscript: def("transcript_get", (lectureId: string) => ({ lectureId }), as<string>()),
  readFileAsBase64: def("read_file_as_base64", (path: string) => ({ path }), as<string>()),
  restoreNoteVersion: def("note_versions_restore", (versionId: string, lectureId: string) => ({
    versionId,
    lectureId,
  })),
  saveTranscriptChunk: def("transcript_append", (lectureId: string, text: string) => ({ lectureId, text })),
  updateNotes: def("notes_update", (lectureId: string, content: string) => ({ lectureId, content }), {
    serial: (lectureId: string) => lectureId,
  }),

  // Lecture intelligence
  generateIntelligence: def("lecture_intelligence_generate", (lectureId: string) => ({ lectureId })),
  generateMultimodalSummary: def(
    "generate_multimodal_summary",
    (lectureId: string, prompt: string, systemInstruction: string) => ({ lectureId, prompt, systemInstruction }),
    as<string>(),
  ),
  generateSummary: def("summary_generate", (lectureId: string, transcript: string) => ({ lectureId, transcript })),

  // Live co-pilot
  analyzeInterviewLive: def("analyze_interview_live", (input: Args) => ({ input })),
  confirmLiveDecision: def("confirm_live_decision", (input: Args) => ({ input })),
  detectDecisionsLive: def("detect_decisions_live", (input: Args) => ({ input })),
  enhanceNotesLive: def("enhance_notes_live", (input: Args) => ({ input })),
  saveLiveScratchpad: def("save_live_scratchpad", (lectureId: string, notes: string) => ({
    input: { lectureId, notes },
  })),
  transcribeLiveAudioChunk: def(
    "transcribe_live_audio_chunk",
    (audioBase64: string, mimeType: string, languageHint?: string) => ({
      input: { audioBase64, mimeType, languageHint },
    }),
  ),

  // AI chat and conversations
  archiveConversation: def("archive_conversation", (id: string) => ({ id })),
  changeConversationScope: def("change_conversation_scope", (id: string, scope: unknown) => ({ id, scope })),
  chatTeachingMode: def("chat_teaching_mode", (lectureId: string, prompt: string, persona: string) => ({
    lectureId,
    prompt,
    persona,
  })),
  createConversation: def("create_conversation", (scope: unknown, title: string) => ({ scope, title })),
  deleteConversation: def("delete_conversation", (id: string) => ({ id })),
  getConversationHistory: def("get_conversation_history", (conversationId: string) => ({ conversationId })),
  getOrCreateLectureConversation: def("get_or_create_lecture_conversation", (lectureId: string) => ({ lectureId })),
  globalAskAi: def("global_ask_ai", (query: string) => ({ query }), as<string>()),
  listConversations: def("list_conversations", (filter: Args) => ({ filter })),
  notesAiAugment: def("notes_ai_augment", (lectureId: string, userDraft: string) => ({ lectureId, userDraft })),
  renameConversation: def("rename_conversation", (id: string, title: string) => ({ id, title })),
  sendAiChat: def("ai_chat_send", (prompt: string, history: unknown[], lectureId?: string) => ({
    input: { prompt, history, lectureId },
  })),
  sendFolderChat: def("folder_chat_send", (folderId: string, prompt: string, history: unknown[]) => ({
    input: { folderId, prompt, history },
  })),
  sendGlobalMemoryChat: def("send_global_memory_chat", (prompt: string, history: unknown[]) => ({ prompt, history })),
  sendMessage: def("send_message", (conversationId: string, content: string) => ({ conversationId, content })),
  toggleConversationFavorite: def("toggle_conversation_favorite", (id: string) => ({ id })),

  // Saved prompts
  createPrompt: def("create_prompt", (name: string, body: string, category?: string) => ({
    input: { name, body, category },
  })),
  deletePrompt: def("delete_prompt", (id: string) => ({ id })),
  listPrompts: def("list_prompts", none),
  togglePromptFavorite: def("toggle_prompt_favorite", (id: string, favorite: boolean) => ({ id, favorite })),
  updatePrompt: def("update_prompt", (id: string, name?: string, body?: string, category?: string) => ({
    input: { id, name, body, category },
  })),

  // Study tools and learning progress
  completeQuizSession: def("quiz_sessions_complete", (sessionId: string, answers: unknown[]) => ({
    sessionId,
    answers,
  })),
  createFlashcard: def(
    "flashcards_create",
    (lectureId: string, question: string, answer: string, difficulty?: string) => ({
      lectureId,
      question,
      answer,
      difficulty,
    }),
  ),
  createQuizSession: def(
    "quiz_sessions_create",
    (lectureId: string, mode: string, timeLimitSeconds?: number) => ({ lectureId, mode, timeLimitSeconds }),
  ),
  deleteFlashcard: def("flashcards_delete", (id: string) => ({ id })),
  enqueueOcr: def("ocr_enqueue", (lectureId: string, imagePath: string) => ({ lectureId, imagePath })),
  generateFlashcards: def("flashcards_generate", (lectureId: string, transcript: string) => ({
    lectureId,
    transcript,
  })),
  generateNightBeforePlan: def("generate_night_before_plan", (windowMinutes: number) => ({ windowMinutes })),
  generateOnePageCheatSheet: def("generate_one_page_cheat_sheet", (lectureId: string) => ({ lectureId })),
  generateQuiz: def("quiz_generate", (lectureId: string, transcript: string) => ({ lectureId, transcript })),
  getAiStudyCoachSuggestions: def("get_ai_study_coach_suggestions", none),
  getAutoBookmarks: def("get_auto_bookmarks", (lectureId: string, durationMs: number) => ({ lectureId, durationMs })),
  getDailyLearningPlan: def("get_daily_learning_plan", none),
  getDueFlashcards: def("flashcards_due", (lectureId?: string) => ({ lectureId })),
  getLearningAnalytics: def("get_learning_analytics", none),
  getLectureSkipSegments: def("get_lecture_skip_segments", (lectureId: string, durationMs: number) => ({
    lectureId,
    durationMs,
  })),
  getOcrStatus: def("ocr_status", (lectureId: string) => ({ lectureId })),
  getSessionState: def("get_session_state", (lectureId: string) => ({ lectureId })),
  getSpacedRepetitionQueue: def("get_spaced_repetition_queue", none),
  getStudyActionStatus: def("get_study_action_status", (runId: string) => ({ runId })),
  listFlashcards: def("flashcards_list", (lectureId: string) => ({ lectureId })),
  listQuizQuestions: def("quiz_list", (lectureId: string) => ({ lectureId })),
  listQuizSessions: def("quiz_sessions_list", (lectureId: string) => ({ lectureId })),
  matchAssignmentHelper: def("match_assignment_helper", (assignmentText: string) => ({ assignmentText })),
  predictExamQuestions: def("predict_exam_questions", (lectureId: string) => ({ lectureId })),
  recordQuizAttempt: def("record_quiz_attempt", (topicName: string, isCorrect: boolean) => ({
    topicName,
    isCorrect,
  })),
  resetLearningHistory: def("reset_learning_history", none),
  reviewFlashcard: def("flashcards_review", (id: string, rating: number) => ({ id, rating })),
  reviewSpacedRepetitionItem: def(
    "review_spaced_repetition_item",
    (itemType: string, itemId: string, lectureId: string, rating: number) => ({ itemType, itemId, lectureId, rating }),
  ),
  runStudyAction: def("run_study_action", (action: string, scope: unknown) => ({ action, scope })),
  saveSessionState: def("save_session_state", (session: Args) => ({ session })),
  updateFlashcard: def("flashcards_update", (id: string, question: string, answer: string) => ({
    id,
    question,
    answer,
  })),

  // Folders and folder notes
  archiveFolder: def("archive_folder", (id: string, archived: boolean) => ({ id, archived })),
  createFolder: def(
    "create_folder",
    (
      name: string,
      parentId?: string | null,
      color?: string,
      icon?: string,
      coverImagePath?: string,
      description?: string,
      subject?: string,
      semester?: string,
    ) => ({ input: { name, parentId, color, icon, coverImagePath, description, subject, semester } }),
    as<Folder>(),
  ),
  createFolderNote: def("create_folder_note", (folderId: string, kind: string, title: string) => ({
    folderId,
    kind,
    title,
  })),
  deleteFolderNote: def("delete_folder_note", (id: string) => ({ id })),
  deleteFolderPermanently: def("delete_folder_permanently", (id: string) => ({ id })),
  duplicateFolder: def("duplicate_folder", (id: string, deep: boolean) => ({ id, deep }), as<Folder>()),
  getFolderDashboard: def("get_folder_dashboard", (id: string) => ({ id })),
  getFolderNotes: def("get_folder_notes", (folderId: string) => ({ folderId })),
  getFolderTree: def("get_folder_tree", none, as<FolderTreeNode[]>()),
  listFolders: def("folders_list", none, as<Folder[]>()),
  lockFolder: def("lock_folder", (id: string, password: string) => ({ id, password })),
  moveFolder: def("move_folder", (id: string, newParentId: string | null) => ({ id, newParentId })),
  recomputeFolderStatistics: def("recompute_folder_statistics", (id: string) => ({ id })),
  removeFolderLock: def("remove_folder_lock", (id: string, password: string) => ({ id, password })),
  renameFolder: def("rename_folder", (id: string, name: string) => ({ id, name })),
  reorderFolders: def("reorder_folders", (parentId: string | null, orderedIds: string[]) => ({
    parentId,
    orderedIds,
  })),
  restoreFolder: def("restore_folder", (id: string) => ({ id })),
  setFolderFavorite: def("set_folder_favorite", (id: string, favorite: boolean) => ({ id, favorite })),
  setFolderPinned: def("set_folder_pinned", (id: string, pinned: boolean) => ({ id, pinned })),
  suggestFoldersForLecture: def("suggest_folders_for_lecture", (lectureId: string) => ({ lectureId })),
  trashFolder: def("trash_folder", (id: string) => ({ id })),
  unlockFolder: def("unlock_folder", (id: string, password: string) => ({ id, password }), as<boolean>()),
  updateFolder: def(
    "update_folder",
    (
      id: string,
      name?: string,
      color?: string,
      icon?: string,
      coverImagePath?: string,
      description?: string,
      subject?: string,
      semester?: string,
    ) => ({ id, input: { name, color, icon, coverImagePath, description, subject, semester } }),
    as<Folder>(),
  ),
  updateFolderNote: def("update_folder_note", (id: string, title: string, bodyMd: string) => ({ id, title, bodyMd }), {
    serial: (id: string) => id,
  }),

  // Collections
  addLecturesToCollection: def("add_lectures_to_collection", (collectionId: string, lectureIds: string[]) => ({
    collectionId,
    lectureIds,
  })),
  createCollection: def("create_collection", (input: Args) => ({ input }), as<Collection>()),
  deleteCollection: def("delete_collection", (id: string) => ({ id })),
  listCollections: def("list_collections", none, as<Collection[]>()),
  removeLecturesFromAllCollections: def("remove_lectures_from_all_collections", (lectureIds: string[]) => ({
    lectureIds,
  })),
  removeLecturesFromCollection: def(
    "remove_lectures_from_collection",
    (collectionId: string, lectureIds: string[]) => ({ collectionId, lectureIds }),
  ),

  // Workspace notes
  createWorkspaceNote: def("create_workspace_note", (title: string, content: string) => ({ title, content })),
  deleteWorkspaceNote: def("delete_workspace_note", (id: string) => ({ id })),
  getWorkspaceNotes: def("get_workspace_notes", none, as<unknown[]>()),
  updateWorkspaceNote: def<[id: string, title?: string, content?: string, isPinned?: boolean, tags?: string[]]>(
    "update_workspace_note",
    (id: string, title?: string, content?: string, isPinned?: boolean, tags?: string[]) => ({
      id,
      title,
      content,
      isPinned,
      tags,
    }),
    { serial: (id: string) => id },
  ),

  // Search
  addRecentlyViewed: def("recently_viewed_add", (lectureId: string) => ({ lectureId })),
  clearSearchHistory: def("clear_search_history", (entryId?: string) => ({ entryId })),
  folderSearch: def("folder_search", (folderId: string, query: string) => ({ folderId, query })),
  getIndexStatus: def("get_index_status", none),
  getRecentlyViewed: def("recently_viewed_list", none),
  getSearchSuggestions: def("get_search_suggestions", (partialQuery: string) => ({ partialQuery })),
  listSearchHistory: def("list_search_history", (limit: number) => ({ limit })),
  pinSearch: def("pin_search", (query: string, pinned: boolean) => ({ query, pinned })),
  rebuildSearchIndex: def("rebuild_search_index", (full: boolean) => ({ full })),
  recordSearchHistory: def("record_search_history", (query: string, resultCount: number) => ({ query, resultCount })),
  search: def("search_query", (query: string, mode: string) => ({ query, mode })),
  semanticSearch: def("semantic_search", (query: string) => ({ query })),
  summarizeSearchResults: def("summarize_search_results", (query: string, results: unknown) => ({ query, results })),
  universalSearch: def(
    "universal_search",
    (query: string, filters: Args, sort: string, limitPerType: number, cursor?: string) => ({
      query,
      filters,
      sort,
      limitPerType,
      cursor,
    }),
  ),

  // Study materials and meeting artifacts
  analyzeConversation: def("analyze_conversation", (lectureId: string) => ({ lectureId })),
  compareLectures: def("compare_lectures", (lectureIds: string[]) => ({ lectureIds })),
  detectPatterns: def("detect_patterns", (scope: unknown) => ({ scope })),
  generateHighlightReel: def("generate_highlight_reel", (lectureId: string) => ({ lectureId })),
  generateKnowledgeGraph: def("generate_knowledge_graph", none),
  generatePodcastScript: def("generate_podcast_script", (lectureId: string) => ({ lectureId })),
  generatePreMeetingBrief: def("generate_pre_meeting_brief", (attendees: string[], meetingTitle: string) => ({
    attendees,
    meetingTitle,
  })),
  getAllActionItems: def("get_all_action_items", none),
  getArtifact: def("artifacts_get", (lectureId: string, artifactType: string) => ({ lectureId, artifactType })),
  getCrossLectureInsights: def("get_cross_lecture_insights", (courseLabel: string) => ({ courseLabel })),
  listArtifacts: def("artifacts_list", (lectureId: string) => ({ lectureId })),
  regenerateArtifact: def("artifacts_regenerate", (lectureId: string, artifactType: string) => ({
    lectureId,
    artifactType,
  })),
  soundbitesCreate: def(
    "soundbites_create",
    (lectureId: string, title: string, startMs: number, endMs: number, transcriptExcerpt?: string, color?: string) => ({
      lectureId,
      title,
      startMs,
      endMs,
      transcriptExcerpt,
      color,
    }),
  ),
  transcriptCommentsAdd: def(
    "transcript_comments_add",
    (lectureId: string, timestampMs: number, blockIndex: number, text: string, author: string) => ({
      lectureId,
      timestampMs,
      blockIndex,
      text,
      author,
    }),
  ),
  transcriptCommentsDelete: def("transcript_comments_delete", (id: string) => ({ id })),
  transcriptCommentsList: def("transcript_comments_list", (lectureId: string) => ({ lectureId })),
  translateTranscript: def("translate_transcript", (lectureId: string, targetLanguage: string) => ({
    lectureId,
    targetLanguage,
  })),
  updateActionItemStatus: def("update_action_item_status", (lectureId: string, task: string, status: string) => ({
    lectureId,
    task,
    status,
  })),

  // Export and integrations
  exportFolder: def("folder_export", (id: string, dest: string, options: Args) => ({ id, dest, options })),
  exportFolderCramSheet: def("export_folder_cram_sheet", (folderId: string, dest: string) => ({ folderId, dest })),
  exportLecture: def("export_lecture", (lectureId: string, format: string, dest: string) => ({
    lectureId,
    format,
    dest,
  })),
  generateMagicLinkHtml: def("generate_magic_link_html", (lectureId: string, dest?: string) => ({ lectureId, dest }), as<string>()),
  importFolder: def("folder_import", (src: string) => ({ src })),
  executeIntegration: def("execute_integration", (input: Args) => ({ input })),
  // Both take absolute paths only and answer the written path.
  savePdfBase64: def("save_pdf_base64", (path: string, base64Content: string) => ({ path, base64Content }), as<string>()),
  saveTextFile: def("save_text_file", (path: string, content: string) => ({ path, content }), as<string>()),
  pushTaskToNotion: def("push_task_to_notion", (input: Args) => ({ input })),
  pushToComposio: def("push_to_composio", (task: string, owner: string, priority: string, destination: string) => ({
    input: { task, owner, priority, destination },
  })),
  syncMeetingToMarkdown: def("sync_meeting_to_markdown", (lectureId: string) => ({ lectureId })),

  // Google sign-in: the authorization address (with a single-use state and a PKCE
  // challenge) comes from the program.
  getGoogleAuthUrl: def("google_auth_url", (purpose: string) => ({ purpose }), as<string>()),
};

export type Commands = typeof commands;

// Rows whose program command does not exist yet (pages that use them degrade).
export const kCommandsWithoutBackEnd: readonly string[] = [];
