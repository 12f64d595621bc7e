/** Row types of the replicated tables, as the views see them after
 *  normalisation: every field present, deleted rows and unknown fields gone. */

/** Field name to HLC of its last write. */
export type FieldClock = Readonly<Record<string, string>>;

/** A stored row as the replica and the host keep it: any JSON object with a
 *  text `id`. Only normalisers turn it into one of the typed rows below. */
export interface RawRow {
  id: string;
  [field: string]: unknown;
}

export const TASK_STATUSES = ['todo', 'doing', 'done'] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

export const TASK_SOURCES = ['manual', 'command', 'ai', 'google', 'meeting', 'mail'] as const;
export type TaskSource = (typeof TASK_SOURCES)[number];

export const PROJECT_STATUSES = ['critical', 'at_risk', 'on_track'] as const;
export type ProjectStatus = (typeof PROJECT_STATUSES)[number];

export const TEMPLATE_KEYS = ['empty', 'client', 'launch'] as const;
export type TemplateKey = (typeof TEMPLATE_KEYS)[number];

export const DEFAULT_COLOR = '#8FA8FF';

export interface Task {
  readonly id: string;
  readonly created_by: string | null;
  readonly assignee_id: string | null;
  readonly project_id: string | null;
  readonly list_id: string | null;
  readonly parent_task_id: string | null;
  readonly title: string;
  readonly notes: string | null;
  readonly status: TaskStatus;
  readonly priority: 0 | 1 | 2 | 3;
  readonly due_date: string | null;
  /** "HH:MM" (seconds from the backend are cut off). */
  readonly due_time: string | null;
  readonly duration_min: number | null;
  readonly recurrence_rule: string | null;
  readonly source: TaskSource;
  readonly source_ref?: Readonly<Record<string, unknown>>;
  readonly sort_key: string;
  readonly completed_at: string | null;
  readonly created_at: string;
  readonly deleted_at: null;
  readonly recurrence_origin_id?: string;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export interface Project {
  readonly id: string;
  readonly owner_id: string;
  readonly name: string;
  readonly color: string;
  readonly target_date: string | null;
  readonly status_override: ProjectStatus | null;
  readonly template_key: TemplateKey | null;
  readonly client_id: string | null;
  readonly archived_at: string | null;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

/** An area ("Bereich"). */
export interface Client {
  readonly id: string;
  readonly owner_id: string;
  readonly name: string;
  readonly color: string;
  readonly notes: string | null;
  readonly sort_key: string;
  readonly archived_at: string | null;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export interface Milestone {
  readonly id: string;
  readonly project_id: string;
  readonly title: string;
  readonly due_date: string | null;
  readonly done_at: string | null;
  readonly sort_key: string;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export interface TaskList {
  readonly id: string;
  /** Absent on rows of older data. */
  readonly owner_id?: string;
  readonly name: string;
  readonly sort_key: string;
  readonly client_id: string | null;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export interface Note {
  readonly id: string;
  readonly owner_id: string;
  readonly title: string;
  readonly body: string;
  readonly project_id: string | null;
  readonly client_id: string | null;
  readonly pinned: boolean;
  readonly archived_at: string | null;
  readonly edited_at: string;
  readonly created_at: string;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export interface TimeEntry {
  readonly id: string;
  readonly user_id: string;
  readonly task_id: string;
  readonly started_at: string;
  readonly ended_at: string | null;
  readonly deleted_at: null;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

export const THEMES = ['dark', 'light'] as const;
export type Theme = (typeof THEMES)[number];

/** The synchronised preferences of the profile. Known keys of the wrong type
 *  have been dropped; unknown keys are kept untouched. */
export interface ProfileSettings {
  readonly autoHide?: boolean;
  readonly hideFromCapture?: boolean;
  readonly hideInFullscreen?: boolean;
  readonly notifications?: boolean;
  readonly digestEmail?: boolean;
  readonly popSound?: boolean;
  readonly theme?: Theme;
  readonly [key: string]: unknown;
}

export interface Profile {
  readonly id: string;
  readonly display_name: string;
  readonly locale: 'de' | 'en';
  readonly timezone: string;
  readonly dock_side: 'left' | 'right';
  readonly settings: ProfileSettings;
  readonly analytics_opt_in: boolean;
  readonly onboarding_done: boolean;
  readonly field_clock: FieldClock;
  readonly server_seq?: number;
}

/** The eight replicated tables; the first seven arrive through the change
 *  feed in this order, `profiles` is fetched on its own. */
export const FEED_TABLES = ['clients', 'projects', 'milestones', 'lists', 'tasks', 'time_entries', 'notes'] as const;
export const REPLICATED_TABLES = [...FEED_TABLES, 'profiles'] as const;
export type ReplicatedTable = (typeof REPLICATED_TABLES)[number];

export type MemberRole = 'owner' | 'editor' | 'viewer';

/** A member of a project or area as the views list them. */
export interface Member {
  readonly userId: string;
  readonly role: MemberRole;
  readonly name: string;
}
