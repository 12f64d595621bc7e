-- Every table of the server. The replicated tables carry `server_seq` (from the
-- one sequence) and `field_clock` (field name → clock stamp of its last write);
-- their CHECK constraints state the value rules that apply_mutations answers
-- with 23514 / 22023 before a row is written.

-- ---------------------------------------------------------------- replicated
CREATE TABLE IF NOT EXISTS public.clients(
  id uuid PRIMARY KEY,
  owner_id uuid,
  name text NOT NULL CHECK (tovira_private.trimmed_length(name) BETWEEN 1 AND 120),
  color text CHECK (tovira_private.is_color(color)),
  notes text CHECK (tovira_private.trimmed_length(notes) <= 2000),
  sort_key text CHECK (tovira_private.is_sort_key(sort_key)),
  archived_at iso_timestamp,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));

CREATE TABLE IF NOT EXISTS public.projects(
  id uuid PRIMARY KEY,
  owner_id uuid,
  name text NOT NULL CHECK (tovira_private.trimmed_length(name) BETWEEN 1 AND 120),
  color text CHECK (tovira_private.is_color(color)),
  target_date text CHECK (tovira_private.is_date(target_date)),
  status_override text CHECK (status_override IN ('critical', 'at_risk', 'on_track')),
  template_key text CHECK (template_key IN ('empty', 'client', 'launch')),
  client_id uuid,
  archived_at iso_timestamp,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS projects_client ON public.projects(client_id);
CREATE INDEX IF NOT EXISTS projects_owner ON public.projects(owner_id);

CREATE TABLE IF NOT EXISTS public.milestones(
  id uuid PRIMARY KEY,
  project_id uuid NOT NULL,
  title text NOT NULL CHECK (tovira_private.trimmed_length(title) BETWEEN 1 AND 200),
  due_date text CHECK (tovira_private.is_date(due_date)),
  done_at iso_timestamp,
  sort_key text CHECK (tovira_private.is_sort_key(sort_key)),
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS milestones_project ON public.milestones(project_id);

CREATE TABLE IF NOT EXISTS public.lists(
  id uuid PRIMARY KEY,
  owner_id uuid,
  name text NOT NULL CHECK (tovira_private.trimmed_length(name) BETWEEN 1 AND 60),
  sort_key text CHECK (tovira_private.is_sort_key(sort_key)),
  client_id uuid,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS lists_owner ON public.lists(owner_id);

CREATE TABLE IF NOT EXISTS public.tasks(
  id uuid PRIMARY KEY,
  created_by uuid,
  assignee_id uuid,
  project_id uuid,
  list_id uuid,
  parent_task_id uuid,
  title text NOT NULL CHECK (tovira_private.trimmed_length(title) BETWEEN 1 AND 500),
  notes text CHECK (tovira_private.trimmed_length(notes) <= 20000),
  status text NOT NULL CHECK (status IN ('todo', 'doing', 'done')),
  priority integer CHECK (priority BETWEEN 0 AND 3),
  due_date text CHECK (tovira_private.is_date(due_date)),
  due_time text CHECK (tovira_private.is_time(due_time)),
  duration_min integer CHECK (duration_min BETWEEN 5 AND 1440),
  recurrence_rule text CHECK (tovira_private.trimmed_length(recurrence_rule) <= 500),
  source text NOT NULL CHECK (source IN ('manual', 'command', 'ai', 'google', 'meeting', 'mail')),
  source_ref jsonb CHECK (source_ref IS NULL OR jsonb_typeof(source_ref) = 'object' AND
                          (NOT source_ref ? 'note_id' OR jsonb_typeof(source_ref -> 'note_id') = 'string' AND
                           tovira_private.is_uuid(source_ref ->> 'note_id'))),
  sort_key text CHECK (tovira_private.is_sort_key(sort_key)),
  completed_at iso_timestamp,
  created_at iso_timestamp,
  deleted_at iso_timestamp,
  -- written by the client, never read back
  recurrence_origin_id uuid,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS tasks_project ON public.tasks(project_id);
CREATE INDEX IF NOT EXISTS tasks_created_by ON public.tasks(created_by);
CREATE INDEX IF NOT EXISTS tasks_assignee ON public.tasks(assignee_id);

CREATE TABLE IF NOT EXISTS public.time_entries(
  id uuid PRIMARY KEY,
  user_id uuid,
  task_id uuid NOT NULL,
  started_at iso_timestamp NOT NULL,
  ended_at iso_timestamp,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS time_entries_user ON public.time_entries(user_id);
CREATE INDEX IF NOT EXISTS time_entries_task ON public.time_entries(task_id);

CREATE TABLE IF NOT EXISTS public.notes(
  id uuid PRIMARY KEY,
  owner_id uuid,
  title text NOT NULL CHECK (tovira_private.trimmed_length(title) <= 200),
  body text NOT NULL CHECK (tovira_private.trimmed_length(body) <= 20000),
  project_id uuid,
  client_id uuid,
  pinned boolean NOT NULL,
  archived_at iso_timestamp,
  edited_at iso_timestamp,
  created_at iso_timestamp,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));
CREATE INDEX IF NOT EXISTS notes_owner ON public.notes(owner_id);

CREATE TABLE IF NOT EXISTS public.profiles(
  id uuid PRIMARY KEY,
  display_name text NOT NULL CHECK (tovira_private.trimmed_length(display_name) <= 80),
  locale text NOT NULL CHECK (locale IN ('de', 'en')),
  timezone text NOT NULL CHECK (tovira_private.trimmed_length(timezone) BETWEEN 1 AND 64),
  dock_side text NOT NULL CHECK (dock_side IN ('left', 'right')),
  settings jsonb NOT NULL CHECK (jsonb_typeof(settings) = 'object'),
  analytics_opt_in boolean NOT NULL,
  onboarding_done boolean NOT NULL,
  deleted_at iso_timestamp,
  field_clock jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(field_clock) = 'object'),
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'));

-- ---------------------------------------------------------------- sharing
CREATE TABLE IF NOT EXISTS public.project_members(
  project_id uuid NOT NULL,
  user_id uuid NOT NULL,
  role text NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  created_at iso_timestamp NOT NULL,
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'),
  PRIMARY KEY(project_id, user_id));
CREATE INDEX IF NOT EXISTS project_members_user ON public.project_members(user_id);

CREATE TABLE IF NOT EXISTS public.client_members(
  client_id uuid NOT NULL,
  user_id uuid NOT NULL,
  role text NOT NULL CHECK (role IN ('owner', 'editor', 'viewer')),
  created_at iso_timestamp NOT NULL,
  server_seq bigint NOT NULL DEFAULT nextval('public.server_seq'),
  PRIMARY KEY(client_id, user_id));
CREATE INDEX IF NOT EXISTS client_members_user ON public.client_members(user_id);

-- The token is kept only as its hash, and that column is never granted.
CREATE TABLE IF NOT EXISTS public.project_invites(
  id uuid PRIMARY KEY,
  project_id uuid,
  client_id uuid,
  email text NOT NULL,
  role text NOT NULL CHECK (role IN ('editor', 'viewer')),
  token_hash text NOT NULL UNIQUE,
  invited_by uuid NOT NULL,
  expires_at iso_timestamp NOT NULL,
  accepted_at iso_timestamp,
  accepted_by uuid,
  created_at iso_timestamp NOT NULL,
  CHECK ((project_id IS NULL) <> (client_id IS NULL)));
CREATE INDEX IF NOT EXISTS project_invites_project ON public.project_invites(project_id);
CREATE INDEX IF NOT EXISTS project_invites_client ON public.project_invites(client_id);

CREATE TABLE IF NOT EXISTS public.share_links(
  id uuid PRIMARY KEY,
  entity_type text NOT NULL CHECK (entity_type = 'project_status'),
  entity_id uuid NOT NULL,
  token text NOT NULL UNIQUE CHECK (token ~ '^[0-9a-f]{64}$'),
  expires_at iso_timestamp NOT NULL,
  revoked_at iso_timestamp,
  created_at iso_timestamp NOT NULL,
  created_by uuid NOT NULL);
CREATE INDEX IF NOT EXISTS share_links_entity ON public.share_links(entity_id);

CREATE TABLE IF NOT EXISTS public.notifications(
  id uuid PRIMARY KEY,
  user_id uuid NOT NULL,
  kind text NOT NULL CHECK (kind IN ('invite', 'invite_accepted', 'task_assigned')),
  payload jsonb NOT NULL CHECK (jsonb_typeof(payload) = 'object'),
  read_at iso_timestamp,
  created_at iso_timestamp NOT NULL);
CREATE INDEX IF NOT EXISTS notifications_user ON public.notifications(user_id);

-- ---------------------------------------------------------------- history
CREATE TABLE IF NOT EXISTS public.applied_mutations(
  user_id uuid NOT NULL,
  client_id uuid NOT NULL,
  applied_at bigint NOT NULL,
  PRIMARY KEY(user_id, client_id));

CREATE TABLE IF NOT EXISTS public.action_log(
  id bigserial PRIMARY KEY,
  client_id uuid NOT NULL,
  user_id uuid NOT NULL,
  actor text NOT NULL CHECK (actor IN ('user', 'ai', 'agent', 'system', 'meeting')),
  action text NOT NULL CHECK (length(action) BETWEEN 1 AND 200),
  payload jsonb NOT NULL,
  entity_ids jsonb NOT NULL CHECK (jsonb_typeof(entity_ids) = 'array'),
  created_at iso_timestamp NOT NULL,
  undone_at iso_timestamp);
CREATE INDEX IF NOT EXISTS action_log_client ON public.action_log(client_id);
CREATE INDEX IF NOT EXISTS action_log_user ON public.action_log(user_id);

CREATE TABLE IF NOT EXISTS public.action_log_entities(
  log_id bigint NOT NULL REFERENCES public.action_log(id) ON DELETE CASCADE,
  entity_id uuid NOT NULL);
CREATE INDEX IF NOT EXISTS action_log_entities_id ON public.action_log_entities(entity_id);
CREATE INDEX IF NOT EXISTS action_log_entities_log ON public.action_log_entities(log_id);

-- ---------------------------------------------------------------- accounts
CREATE TABLE IF NOT EXISTS public.users(
  id uuid PRIMARY KEY, email text NOT NULL UNIQUE, created_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS public.auth_codes(
  code_hash text PRIMARY KEY, user_id uuid NOT NULL, challenge text NOT NULL, created_at bigint NOT NULL,
  used integer NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS public.sessions(
  id text PRIMARY KEY, user_id uuid NOT NULL, aal text NOT NULL CHECK (aal IN ('aal1', 'aal2')),
  created_at bigint NOT NULL, revoked integer NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS public.refresh_tokens(
  token_hash text PRIMARY KEY, session_id text NOT NULL, user_id uuid NOT NULL, created_at bigint NOT NULL,
  revoked_at bigint);
CREATE TABLE IF NOT EXISTS public.factors(
  id text PRIMARY KEY, user_id uuid NOT NULL, friendly_name text, factor_type text NOT NULL, status text NOT NULL,
  secret text NOT NULL, created_at bigint NOT NULL, updated_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS public.challenges(
  id text PRIMARY KEY, factor_id text NOT NULL, user_id uuid NOT NULL, created_at bigint NOT NULL,
  used integer NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS public.client_reports(
  user_id uuid PRIMARY KEY, platform text NOT NULL CHECK (length(platform) <= 32), version text,
  reported_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS public.funnel_counts(
  step text NOT NULL, platform text NOT NULL, version text NOT NULL, count bigint NOT NULL,
  PRIMARY KEY(step, platform, version));
CREATE TABLE IF NOT EXISTS public.account_deletions(
  user_id uuid PRIMARY KEY, requested_at iso_timestamp NOT NULL, due_at iso_timestamp NOT NULL);

-- ---------------------------------------------------------------- connections
CREATE TABLE IF NOT EXISTS public.integrations(
  id uuid PRIMARY KEY, user_id uuid NOT NULL, data jsonb NOT NULL CHECK (jsonb_typeof(data) = 'object'));
CREATE INDEX IF NOT EXISTS integrations_user ON public.integrations(user_id);
CREATE TABLE IF NOT EXISTS public.calendar_events(
  id uuid PRIMARY KEY, user_id uuid NOT NULL, integration_id uuid NOT NULL, calendar_id text NOT NULL,
  shown boolean NOT NULL, data jsonb NOT NULL CHECK (jsonb_typeof(data) = 'object'));
CREATE INDEX IF NOT EXISTS calendar_events_user ON public.calendar_events(user_id, shown);
CREATE INDEX IF NOT EXISTS calendar_events_integration ON public.calendar_events(integration_id, calendar_id);

-- ---------------------------------------------------------------- weekly game
CREATE TABLE IF NOT EXISTS public.game_sessions(
  id text PRIMARY KEY, user_id uuid NOT NULL, token_hash text NOT NULL, seed bigint NOT NULL
    CHECK (seed BETWEEN 0 AND 2147483647),
  game_key text NOT NULL, bundle_version text NOT NULL, week_start text NOT NULL, day text NOT NULL,
  started_at bigint NOT NULL, scored integer NOT NULL, challenge text,
  finished_at bigint, score bigint, valid integer, counted integer NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS game_sessions_day ON public.game_sessions(user_id, day);
CREATE INDEX IF NOT EXISTS game_sessions_week ON public.game_sessions(user_id, week_start);
CREATE TABLE IF NOT EXISTS public.game_challenges(
  code text PRIMARY KEY, session_id text NOT NULL UNIQUE, created_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS public.game_teams(
  id text PRIMARY KEY, name text NOT NULL CHECK (tovira_private.trimmed_length(name) BETWEEN 1 AND 60),
  invite_token text NOT NULL UNIQUE, domain text UNIQUE, created_by uuid, created_at bigint NOT NULL);
CREATE TABLE IF NOT EXISTS public.game_team_members(
  user_id uuid PRIMARY KEY, team_id text NOT NULL, joined_at bigint NOT NULL);
CREATE INDEX IF NOT EXISTS game_team_members_team ON public.game_team_members(team_id);
