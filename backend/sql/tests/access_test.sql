-- Row-level security in the database itself: a second user reads and changes
-- nothing of the first user's through any table or function, viewers change
-- nothing, removed members lose access at once. Runs as the cluster's
-- superuser, acting as each user through SET LOCAL ROLE app_user and the
-- request setting tovira.user_id, exactly as the server's requests do.
BEGIN;
CREATE EXTENSION IF NOT EXISTS pgtap;
SELECT plan(81);
-- pgTAP keeps its bookkeeping in temporary tables; the acting role writes them too.
GRANT ALL ON ALL TABLES IN SCHEMA pg_temp TO app_user;
GRANT ALL ON ALL SEQUENCES IN SCHEMA pg_temp TO app_user;

\set A   '''aaaaaaaa-0000-4000-8000-000000000001'''
\set B   '''bbbbbbbb-0000-4000-8000-000000000002'''
\set V   '''cccccccc-0000-4000-8000-000000000003'''
\set E   '''dddddddd-0000-4000-8000-000000000004'''
\set P   '''10000000-0000-4000-8000-000000000001'''
\set C   '''20000000-0000-4000-8000-000000000001'''
\set T   '''30000000-0000-4000-8000-000000000001'''
\set L   '''40000000-0000-4000-8000-000000000001'''
\set N   '''50000000-0000-4000-8000-000000000001'''
\set M   '''60000000-0000-4000-8000-000000000001'''
\set TE  '''70000000-0000-4000-8000-000000000001'''
\set LNK '''80000000-0000-4000-8000-000000000001'''
SET tovira.now_ms = '1800000000000';

-- One mutation of one operation, as the program sends it.
CREATE FUNCTION pg_temp.mut(cid text, tbl text, rid text, kind text, vals jsonb,
                            hlc text DEFAULT '1800000000000:0000:tap') RETURNS jsonb
LANGUAGE sql AS $$
  SELECT jsonb_build_array(jsonb_build_object('client_id', cid, 'action', 'test.' || kind, 'ops',
    jsonb_build_array(jsonb_build_object('table', tbl, 'id', rid, 'kind', kind, 'hlc', hlc, 'values', vals))))
$$;
-- The status (and code) of the first result of a batch.
CREATE FUNCTION pg_temp.outcome(r jsonb) RETURNS text
LANGUAGE sql AS $$ SELECT (r -> 0 ->> 'status') || coalesce(' ' || (r -> 0 ->> 'code'), '') $$;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA pg_temp TO app_user;

-- A table added later without row-level security would show everything.
SELECT is(array(SELECT c.relname::text FROM pg_class c JOIN pg_namespace ns ON ns.oid = c.relnamespace
                 WHERE ns.nspname = 'public' AND c.relkind = 'r' AND c.relname <> 'schema_migrations'
                   AND NOT (c.relrowsecurity AND c.relforcerowsecurity) ORDER BY 1),
          ARRAY[]::text[], 'every table has row-level security on, also for its owner');
SELECT ok((SELECT NOT rolbypassrls AND NOT rolsuper FROM pg_roles WHERE rolname = 'app_user'),
          'the role of user requests does not bypass row-level security');

-- ---------------------------------------------------------------- the first user's data
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :A;
SELECT is(pg_temp.outcome(apply_mutations(
  jsonb_build_array(
    jsonb_build_object('client_id', 'a0000000-0000-4000-8000-000000000001', 'action', 'seed', 'ops', jsonb_build_array(
      jsonb_build_object('table', 'profiles', 'id', :A, 'kind', 'insert', 'hlc', '1800000000000:0000:tap', 'values',
        '{"display_name":"Anna","locale":"de","timezone":"Europe/Vienna","dock_side":"right","settings":{},"analytics_opt_in":false,"onboarding_done":true}'::jsonb),
      jsonb_build_object('table', 'clients', 'id', :C, 'kind', 'insert', 'hlc', '1800000000000:0000:tap', 'values', '{"name":"Acme"}'::jsonb),
      jsonb_build_object('table', 'projects', 'id', :P, 'kind', 'insert', 'hlc', '1800000000000:0000:tap', 'values', '{"name":"Website"}'::jsonb),
      jsonb_build_object('table', 'milestones', 'id', :M, 'kind', 'insert', 'hlc', '1800000000000:0000:tap',
        'values', jsonb_build_object('project_id', :P, 'title', 'Launch')),
      jsonb_build_object('table', 'lists', 'id', :L, 'kind', 'insert', 'hlc', '1800000000000:0000:tap', 'values', '{"name":"Inbox"}'::jsonb),
      jsonb_build_object('table', 'tasks', 'id', :T, 'kind', 'insert', 'hlc', '1800000000000:0000:tap',
        'values', jsonb_build_object('title', 'Draft', 'project_id', :P)),
      jsonb_build_object('table', 'notes', 'id', :N, 'kind', 'insert', 'hlc', '1800000000000:0000:tap',
        'values', jsonb_build_object('title', 'Idea', 'client_id', :C)),
      jsonb_build_object('table', 'time_entries', 'id', :TE, 'kind', 'insert', 'hlc', '1800000000000:0000:tap',
        'values', jsonb_build_object('task_id', :T, 'started_at', '2027-01-15T08:00:00.000Z')),
      jsonb_build_object('table', 'share_links', 'id', :LNK, 'kind', 'insert', 'hlc', '1800000000000:0000:tap',
        'values', jsonb_build_object('entity_type', 'project_status', 'entity_id', :P))),
      'entity_ids', jsonb_build_array(:T, :P))))),
  'applied', 'the owner creates a profile, client, project, milestone, list, task, note, time entry and link');
SELECT is((SELECT count(*) FROM tasks), 1::bigint, 'the owner sees their task');
SELECT is((SELECT role FROM project_members WHERE project_id = :P::uuid), 'owner', 'a new project comes with its owner row');
SELECT is(export_my_data() -> 'tasks' -> 0 ->> 'title', 'Draft', 'the owner''s export holds their task');
RESET ROLE;
-- Memberships begin by accepting an invitation (the server's own function).
INSERT INTO project_members(project_id, user_id, role, created_at) VALUES
  (:P, :V, 'viewer', '2027-01-15T08:00:00.000Z'), (:P, :E, 'editor', '2027-01-15T08:00:00.000Z');
INSERT INTO project_invites(id, project_id, email, role, token_hash, invited_by, expires_at, created_at) VALUES
  ('90000000-0000-4000-8000-000000000001', :P, 'x@example.com', 'viewer', 'hash', :A,
   '2027-02-01T00:00:00.000Z', '2027-01-15T08:00:00.000Z');
INSERT INTO notifications(id, user_id, kind, payload, created_at) VALUES
  ('91000000-0000-4000-8000-000000000001', :A, 'invite_accepted', '{}', '2027-01-15T08:00:00.000Z');
INSERT INTO users(id, email, created_at) VALUES (:A, 'anna@example.com', 0);
INSERT INTO sessions(id, user_id, aal, created_at) VALUES ('s1', :A, 'aal1', 0);
INSERT INTO account_deletions(user_id, requested_at, due_at) VALUES (:A, '2027-01-15T08:00:00.000Z', '2027-01-22T08:00:00.000Z');
INSERT INTO integrations(id, user_id, data) VALUES ('92000000-0000-4000-8000-000000000001', :A, '{"provider":"google"}');
INSERT INTO calendar_events(id, user_id, integration_id, calendar_id, shown, data) VALUES
  ('93000000-0000-4000-8000-000000000001', :A, '92000000-0000-4000-8000-000000000001', 'c', true, '{}');

-- ---------------------------------------------------------------- a stranger reads nothing
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :B;
SELECT is((SELECT count(*) FROM clients), 0::bigint, 'a stranger sees no clients');
SELECT is((SELECT count(*) FROM projects), 0::bigint, 'a stranger sees no projects');
SELECT is((SELECT count(*) FROM milestones), 0::bigint, 'a stranger sees no milestones');
SELECT is((SELECT count(*) FROM lists), 0::bigint, 'a stranger sees no lists');
SELECT is((SELECT count(*) FROM tasks), 0::bigint, 'a stranger sees no tasks');
SELECT is((SELECT count(*) FROM time_entries), 0::bigint, 'a stranger sees no time entries');
SELECT is((SELECT count(*) FROM notes), 0::bigint, 'a stranger sees no notes');
SELECT is((SELECT count(*) FROM profiles), 0::bigint, 'a stranger sees no profiles');
SELECT is((SELECT count(*) FROM public_profiles), 0::bigint, 'a stranger sees no display names');
SELECT is((SELECT count(*) FROM project_members), 0::bigint, 'a stranger sees no project members');
SELECT is((SELECT count(*) FROM client_members), 0::bigint, 'a stranger sees no client members');
SELECT is((SELECT count(*) FROM action_log), 0::bigint, 'a stranger sees no history');
SELECT is((SELECT count(*) FROM action_log_entities), 0::bigint, 'a stranger sees no history entries');
SELECT is((SELECT count(*) FROM share_links), 0::bigint, 'a stranger sees no status links');
SELECT is((SELECT count(*) FROM project_invites), 0::bigint, 'a stranger sees no invitations');
SELECT is((SELECT count(*) FROM notifications), 0::bigint, 'a stranger sees no notifications');
SELECT is((SELECT count(*) FROM applied_mutations), 0::bigint, 'a stranger sees no applied client ids');
SELECT is((SELECT count(*) FROM account_deletions), 0::bigint, 'a stranger sees no scheduled deletion');
SELECT is((SELECT count(*) FROM integrations), 0::bigint, 'a stranger sees no connections');
SELECT is((SELECT count(*) FROM calendar_events), 0::bigint, 'a stranger sees no calendar events');
SELECT throws_ok('SELECT * FROM users', '42501', NULL, 'accounts are not readable');
SELECT throws_ok('SELECT * FROM sessions', '42501', NULL, 'sessions are not readable');
SELECT throws_ok('SELECT * FROM refresh_tokens', '42501', NULL, 'refresh tokens are not readable');
SELECT throws_ok('SELECT * FROM factors', '42501', NULL, 'second factors are not readable');
SELECT throws_ok('SELECT * FROM game_sessions', '42501', NULL, 'game rounds are not readable');
SELECT throws_ok(format('SELECT tovira_private.project_access_of(%L, %L, true)', :A, :P), '42501', NULL,
  'the rights of other users cannot be asked');
SELECT is(tovira_private.member_reads_project(:A::uuid, :P::uuid), false,
  'membership of others is answered only for projects the caller may read');
SELECT throws_ok(format('SELECT * FROM project_time_totals(%L)', :P), '42501', NULL,
  'time totals of a stranger''s project are refused');

SELECT ok(position(:T IN export_my_data()::text) = 0 AND position(:P IN export_my_data()::text) = 0
          AND position('anna@example.com' IN export_my_data()::text) = 0,
          'a stranger''s export names none of the owner''s rows or address');
SELECT is(account_delete('cancel'), '{"status":"none"}'::jsonb, 'a stranger cannot cancel the owner''s deletion');

-- ---------------------------------------------------------------- a stranger changes nothing
UPDATE tasks SET title = 'taken' WHERE id = :T::uuid;
UPDATE projects SET name = 'taken' WHERE id = :P::uuid;
UPDATE profiles SET display_name = 'taken' WHERE id = :A::uuid;
SELECT throws_ok(format('INSERT INTO tasks(id, created_by, title, status, source, project_id) VALUES (gen_random_uuid(), %L, %L, %L, %L, %L)',
                        :B, 'x', 'todo', 'manual', :P), '42501', NULL, 'a stranger cannot add a task to the project');
SELECT throws_ok(format('INSERT INTO tasks(id, created_by, title, status, source) VALUES (gen_random_uuid(), %L, %L, %L, %L)',
                        :A, 'x', 'todo', 'manual'), '42501', NULL, 'a stranger cannot create rows in the owner''s name');
SELECT throws_ok(format('DELETE FROM tasks WHERE id = %L', :T), '42501', NULL, 'rows are never deleted directly');
SELECT throws_ok(format('INSERT INTO project_members(project_id, user_id, role, created_at) VALUES (%L, %L, %L, %L)',
                        :P, :B, 'editor', '2027-01-15T08:00:00.000Z'), '42501', NULL, 'a stranger cannot make themselves a member');
SELECT throws_ok(format('UPDATE share_links SET token = %L', repeat('0', 64)), '42501', NULL, 'link tokens are drawn by the server');
DELETE FROM project_invites;
DELETE FROM project_members;
UPDATE notifications SET read_at = '2027-01-15T09:00:00.000Z';
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000001', 'tasks', :T, 'update', '{"title":"taken"}'))),
  'rejected 42501', 'apply_mutations refuses an update of the owner''s task');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000002', 'tasks', :T, 'insert', '{"title":"taken"}'))),
  'rejected 42501', 'an insert with the id of the owner''s task is refused, not taken for a new row');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000003', 'tasks', gen_random_uuid()::text, 'insert',
  jsonb_build_object('title', 'spam', 'project_id', :P)))), 'rejected 42501', 'apply_mutations refuses a task in a stranger''s project');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000004', 'projects', :P, 'delete', '{}'))),
  'rejected 42501', 'apply_mutations refuses deleting a stranger''s project');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000005', 'profiles', :A, 'update', '{"display_name":"x"}'))),
  'rejected 42501', 'apply_mutations refuses changing another profile');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000006', 'project_members', :P, 'update',
  jsonb_build_object('user_id', :V, 'role', 'editor')))), 'rejected 42501', 'a stranger cannot change roles');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000007', 'share_links', gen_random_uuid()::text, 'insert',
  jsonb_build_object('entity_id', :P)))), 'rejected 42501', 'a stranger cannot make a status link');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000008', 'notifications',
  '91000000-0000-4000-8000-000000000001', 'update', '{"read_at":"2027-01-15T09:00:00.000Z"}'))), 'rejected 42501',
  'a stranger cannot mark another''s notification');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('b0000000-0000-4000-8000-000000000009', 'integrations',
  '92000000-0000-4000-8000-000000000001', 'delete', '{}'))), 'rejected 42501', 'a stranger cannot remove a connection');
SELECT is(pg_temp.outcome(apply_mutations(jsonb_build_array(jsonb_build_object('client_id', 'b0000000-0000-4000-8000-00000000000a',
  'action', 'task.create', 'entity_ids', jsonb_build_array(:T, :P), 'ops', jsonb_build_array())))), 'applied',
  'a mutation naming a stranger''s rows applies');
SELECT is((SELECT entity_ids FROM action_log WHERE client_id = 'b0000000-0000-4000-8000-00000000000a'), '[]'::jsonb,
  '... but its history names none of them');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('a0000000-0000-4000-8000-000000000001', 'lists', gen_random_uuid()::text, 'insert',
  '{"name":"Mine"}'))), 'applied', 'the owner''s client_id from another user is a new mutation');
RESET ROLE;
SELECT is((SELECT title FROM tasks WHERE id = :T::uuid), 'Draft', 'the owner''s task is unchanged');
SELECT is((SELECT name FROM projects WHERE id = :P::uuid), 'Website', 'the owner''s project is unchanged');
SELECT is((SELECT deleted_at FROM projects WHERE id = :P::uuid), NULL, 'the owner''s project is not deleted');
SELECT is((SELECT display_name FROM profiles WHERE id = :A::uuid), 'Anna', 'the owner''s profile is unchanged');
SELECT is((SELECT count(*) FROM project_members WHERE project_id = :P::uuid), 3::bigint, 'the memberships are unchanged');
SELECT is((SELECT count(*) FROM project_invites), 1::bigint, 'the invitation is unchanged');
SELECT is((SELECT count(*) FROM tasks), 1::bigint, 'no task was added');
SELECT is((SELECT read_at FROM notifications), NULL, 'the notification is unread');
SELECT is((SELECT count(*) FROM integrations), 1::bigint, 'the connection is kept');

-- ---------------------------------------------------------------- viewers read and change nothing
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :V;
SELECT is((SELECT count(*) FROM tasks), 1::bigint, 'a viewer sees the project''s task');
UPDATE tasks SET title = 'viewed' WHERE id = :T::uuid;
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000001', 'tasks', :T, 'update', '{"title":"viewed"}'))),
  'rejected 42501', 'a viewer cannot change a task');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000002', 'milestones', gen_random_uuid()::text, 'insert',
  jsonb_build_object('project_id', :P, 'title', 'x')))), 'rejected 42501', 'a viewer cannot add a milestone');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000003', 'share_links', :LNK, 'update',
  '{"revoked_at":"2027-01-15T09:00:00.000Z"}'))), 'rejected 42501', 'a viewer cannot revoke a status link');
SELECT is((SELECT count(*) FROM share_links), 0::bigint, 'a viewer sees no status links');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000005', 'projects', :P, 'update',
  '{"name":"viewed"}', '1800000000000:0009:tap'))), 'rejected 42501', 'a viewer cannot rename the project');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000006', 'notes', gen_random_uuid()::text, 'insert',
  jsonb_build_object('title', 'x', 'project_id', :P)))), 'rejected 42501', 'a viewer cannot add a note to the project');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000007', 'milestones', :M, 'delete', '{}',
  '1800000000000:0009:tap'))), 'rejected 42501', 'a viewer cannot delete a milestone');
UPDATE milestones SET title = 'viewed';
UPDATE projects SET name = 'viewed';
RESET ROLE;
SELECT is((SELECT title FROM tasks WHERE id = :T::uuid), 'Draft', 'the task is unchanged by the viewer');
SELECT is((SELECT name || '/' || (SELECT title FROM milestones WHERE id = :M::uuid) FROM projects WHERE id = :P::uuid),
  'Website/Launch', 'the project and milestone are unchanged by the viewer');

-- ---------------------------------------------------------------- members of an area
-- A viewer of the client (area) reads its notes, changes none, and loses them when removed.
INSERT INTO client_members(client_id, user_id, role, created_at) VALUES (:C, :V, 'viewer', '2027-01-15T08:00:00.000Z');
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :V;
SELECT is((SELECT count(*) FROM notes WHERE client_id = :C::uuid), 1::bigint, 'a viewer of the area reads its note');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000008', 'notes', :N, 'update',
  '{"title":"viewed"}', '1800000000000:0009:tap'))), 'rejected 42501', 'a viewer of the area cannot change its note');
SET LOCAL tovira.user_id = :A;
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('a0000000-0000-4000-8000-000000000003', 'client_members', :C, 'delete',
  jsonb_build_object('user_id', :V)))), 'applied', 'the owner removes the area''s viewer');
SET LOCAL tovira.user_id = :V;
SELECT is((SELECT count(*) FROM notes) + (SELECT count(*) FROM clients) + (SELECT count(*) FROM client_members), 0::bigint,
  'the removed area member sees nothing of it in the next statement');
RESET ROLE;

-- ---------------------------------------------------------------- editors change
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :E;
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('d0000000-0000-4000-8000-000000000001', 'tasks', :T, 'update', '{"title":"Edited"}',
  '1800000000000:0001:tap'))), 'applied', 'an editor changes a task');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('d0000000-0000-4000-8000-000000000002', 'projects', :P, 'delete', '{}'))),
  'rejected 42501', 'only the owner deletes a project');

-- ---------------------------------------------------------------- removed members lose access at once
SET LOCAL tovira.user_id = :A;
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('a0000000-0000-4000-8000-000000000002', 'project_members', :P, 'delete',
  jsonb_build_object('user_id', :V)))), 'applied', 'the owner removes the viewer');
SET LOCAL tovira.user_id = :V;
SELECT is((SELECT count(*) FROM tasks) + (SELECT count(*) FROM projects) + (SELECT count(*) FROM milestones)
          + (SELECT count(*) FROM public_profiles WHERE id <> :V::uuid), 0::bigint,
  'the removed member sees nothing of the project in the next statement');
SELECT is(pg_temp.outcome(apply_mutations(pg_temp.mut('c0000000-0000-4000-8000-000000000004', 'tasks', gen_random_uuid()::text, 'insert',
  jsonb_build_object('title', 'late', 'project_id', :P)))), 'rejected 42501', 'and can no longer add to it');
RESET ROLE;

SELECT * FROM finish();
ROLLBACK;
