-- apply_mutations on PostgreSQL: one result per mutation with the same codes
-- as the embedded store, per-field last-writer-wins by clock stamp,
-- duplicates per user, defaults of new rows, and the batch bounds.
BEGIN;
CREATE EXTENSION IF NOT EXISTS pgtap;
SELECT plan(47);
GRANT ALL ON ALL TABLES IN SCHEMA pg_temp TO app_user;
GRANT ALL ON ALL SEQUENCES IN SCHEMA pg_temp TO app_user;
-- The server's clock: 2027-01-15T08:00:00.000Z.
SET tovira.now_ms = '1800000000000';

CREATE FUNCTION pg_temp.op(tbl text, rid text, kind text, vals jsonb, hlc text DEFAULT '1800000000000:0000:tap') RETURNS jsonb
LANGUAGE sql AS $$ SELECT jsonb_build_object('table', tbl, 'id', rid, 'kind', kind, 'hlc', hlc, 'values', vals) $$;
CREATE FUNCTION pg_temp.mut(cid text, VARIADIC ops jsonb[]) RETURNS jsonb
LANGUAGE sql AS $$ SELECT jsonb_build_object('client_id', cid, 'action', 'test', 'ops', to_jsonb(ops)) $$;
CREATE FUNCTION pg_temp.outcome(r jsonb) RETURNS text
LANGUAGE sql AS $$ SELECT string_agg((x ->> 'status') || coalesce(' ' || (x ->> 'code'), ''), ', ' ORDER BY i)
                    FROM jsonb_array_elements(r) WITH ORDINALITY a(x, i) $$;
CREATE FUNCTION pg_temp.cid(n int) RETURNS text
LANGUAGE sql AS $$ SELECT 'e0000000-0000-4000-8000-' || lpad(n::text, 12, '0') $$;

-- Cases in order: each batch, the results it must give.
CREATE TEMP TABLE cases(n serial, label text, batch jsonb, want text);
INSERT INTO cases(label, batch, want) VALUES
  ('a new task applies',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(1), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000001', 'insert', '{"title":"Write"}'))),
   'applied'),
  ('the same client_id again is a duplicate',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(1), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000001', 'update', '{"title":"Other"}', '1800000000000:0009:tap'))),
   'duplicate'),
  ('an older stamp applies without changing the field',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(2), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000001', 'update', '{"title":"Old"}', '1799999999999:0000:tap'))),
   'applied'),
  ('a newer stamp changes the field',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(3), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000001', 'update', '{"title":"New","priority":2}', '1800000000000:0001:tap'))),
   'applied'),
  ('a stamp 24 hours ahead is still taken',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(4), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000002', 'insert', '{"title":"Edge"}', '1800086400000:0000:tap'))),
   'applied'),
  ('a stamp more than 24 hours ahead is refused',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(5), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"Far"}', '1800086400001:0000:tap'))),
   'rejected 22008'),
  ('a malformed stamp',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(6), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x"}', '18000:0000:tap'))),
   'rejected 22023'),
  ('an operation id that is not a uuid',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(7), pg_temp.op('tasks', 'nope', 'insert', '{"title":"x"}'))), 'rejected 22P02'),
  ('a client_id that is not a uuid',
   '[{"client_id":"nope","action":"x","ops":[]}]', 'rejected 22P02'),
  ('a mutation that is not an object', '[42]', 'rejected 22023'),
  ('a mutation without action', jsonb_build_array(jsonb_build_object('client_id', pg_temp.cid(8), 'ops', '[]'::jsonb)), 'rejected 22023'),
  ('ops that are not an array', jsonb_build_array(jsonb_build_object('client_id', pg_temp.cid(9), 'action', 'x', 'ops', '{}'::jsonb)), 'rejected 22023'),
  ('an unknown actor', jsonb_build_array(jsonb_build_object('client_id', pg_temp.cid(10), 'action', 'x', 'actor', 'robot', 'ops', '[]'::jsonb)), 'rejected 22023'),
  ('an unknown table',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(11), pg_temp.op('secrets', '31000000-0000-4000-8000-000000000003', 'insert', '{}'))), 'rejected 42P01'),
  ('an unknown column',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(12), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","secret":1}'))), 'rejected 42703'),
  ('a value of the wrong type',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(13), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","priority":"high"}'))), 'rejected 22P02'),
  ('a priority out of range',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(14), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","priority":4}'))), 'rejected 23514'),
  ('a title of white space only',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(15), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"  "}'))), 'rejected 23514'),
  ('a title of 501 characters',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(16), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', jsonb_build_object('title', repeat('ä', 501))))), 'rejected 23514'),
  ('a new task without title',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(17), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"notes":"x"}'))), 'rejected 23514'),
  ('a status outside its list',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(18), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","status":"later"}'))), 'rejected 23514'),
  ('a date that does not exist',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(19), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","due_date":"2027-02-29"}'))), 'rejected 22023'),
  ('a time out of range',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(20), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","due_time":"24:00"}'))), 'rejected 22023'),
  ('a sort key ending in 0',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(21), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","sort_key":"a0V0"}'))), 'rejected 22023'),
  ('a colour without #',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(22), pg_temp.op('projects', '32000000-0000-4000-8000-000000000001', 'insert', '{"name":"x","color":"FF0000"}'))), 'rejected 22023'),
  ('a task in a missing project is not the user''s to change',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(23), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000003', 'insert', '{"title":"x","project_id":"32000000-0000-4000-8000-0000000000ff"}'))), 'rejected 42501'),
  ('a time entry of a missing task',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(34), pg_temp.op('time_entries', '34000000-0000-4000-8000-000000000001', 'insert', '{"task_id":"31000000-0000-4000-8000-0000000000ff","started_at":"2027-01-15T07:00:00+01:00"}'))), 'rejected 23503'),
  ('a row in someone else''s name',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(24), pg_temp.op('lists', '33000000-0000-4000-8000-000000000001', 'insert', '{"name":"x","owner_id":"bbbbbbbb-0000-4000-8000-000000000002"}'))), 'rejected 42501'),
  ('a changed owner',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(25), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000001', 'update', '{"created_by":"bbbbbbbb-0000-4000-8000-000000000002"}', '1800000000000:0005:tap'))), 'rejected 42501'),
  ('a bad mutation is refused alone',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(26), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000004', 'insert', '{"title":""}')),
                     pg_temp.mut(pg_temp.cid(27), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000005', 'insert', '{"title":"Fine"}'))),
   'rejected 23514, applied'),
  ('a refused operation takes the mutation''s other operations with it',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(28), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000006', 'insert', '{"title":"Kept?"}'),
                                 pg_temp.op('tasks', '31000000-0000-4000-8000-000000000007', 'insert', '{"title":"x","priority":9}'))),
   'rejected 23514'),
  ('delete', jsonb_build_array(pg_temp.mut(pg_temp.cid(29), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000005', 'delete', '{}', '1800000000000:0002:tap'))), 'applied'),
  ('an update of a deleted row is ignored',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(30), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000005', 'update', '{"title":"Ghost"}', '1800000000000:0003:tap'))), 'applied'),
  ('a restore older than the delete is ignored',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(31), pg_temp.op('tasks', '31000000-0000-4000-8000-000000000005', 'restore', '{}', '1800000000000:0001:tap'))), 'applied'),
  ('a project with its owner row',
   jsonb_build_array(pg_temp.mut(pg_temp.cid(32), pg_temp.op('projects', '32000000-0000-4000-8000-000000000002', 'insert', '{"name":"Site"}'))), 'applied'),
  ('too many operations in one mutation',
   jsonb_build_array(jsonb_build_object('client_id', pg_temp.cid(33), 'action', 'x', 'ops',
     (SELECT jsonb_agg(pg_temp.op('tasks', gen_random_uuid()::text, 'insert', '{"title":"x"}')) FROM generate_series(1, 5001)))),
   'rejected 54000');

GRANT SELECT ON cases TO app_user;
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = 'aaaaaaaa-0000-4000-8000-000000000001';
CREATE FUNCTION pg_temp.run_cases() RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE c record;
BEGIN
  FOR c IN SELECT * FROM cases ORDER BY n LOOP
    RETURN NEXT is(pg_temp.outcome(apply_mutations(c.batch)), c.want, c.label);
  END LOOP;
END $$;
SELECT * FROM pg_temp.run_cases();

SELECT is((SELECT title FROM tasks WHERE id = '31000000-0000-4000-8000-000000000001'), 'New', 'the newest stamp''s title is kept');
SELECT is((SELECT field_clock FROM tasks WHERE id = '31000000-0000-4000-8000-000000000001'),
  '{"title":"1800000000000:0001:tap","priority":"1800000000000:0001:tap","created_by":"1800000000000:0000:tap"}'::jsonb,
  'field_clock holds the stamp of each written field (the creator filled in by the server too)');
SELECT is((SELECT jsonb_build_array(status, priority, source, sort_key, created_by::text, created_at, deleted_at)
             FROM tasks WHERE id = '31000000-0000-4000-8000-000000000002'),
  '["todo", 0, "manual", "a0", "aaaaaaaa-0000-4000-8000-000000000001", "2027-01-15T08:00:00.000Z", null]'::jsonb,
  'a new task gets the defaults and its creator');
SELECT is((SELECT count(*) FROM tasks WHERE id IN ('31000000-0000-4000-8000-000000000004', '31000000-0000-4000-8000-000000000006')),
  0::bigint, 'refused mutations leave no rows');
SELECT is((SELECT jsonb_build_array(title, deleted_at) FROM tasks WHERE id = '31000000-0000-4000-8000-000000000005'),
  '["Fine", "2027-01-15T08:00:00.000Z"]'::jsonb, 'a deleted row stays deleted and unchanged');
SELECT is((SELECT role FROM project_members WHERE project_id = '32000000-0000-4000-8000-000000000002'), 'owner',
  'a new project comes with its owner row');
SELECT ok((SELECT bool_and(server_seq > 0) AND count(DISTINCT server_seq) = count(*) FROM
           (SELECT server_seq FROM tasks UNION ALL SELECT server_seq FROM projects UNION ALL SELECT server_seq FROM project_members) s),
  'server_seq is one sequence over all tables');
SELECT is((SELECT count(*) FROM action_log), 9::bigint, 'one history entry per applied mutation');
SELECT throws_ok($$SELECT apply_mutations('{}')$$, '22023', NULL, 'a batch that is not an array is refused whole');
SELECT throws_ok($$SELECT apply_mutations((SELECT jsonb_agg('{}'::jsonb) FROM generate_series(1, 1001)))$$, '54000', NULL,
  'more than 1000 mutations are refused whole');
RESET ROLE;
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = 'bbbbbbbb-0000-4000-8000-000000000002';
SELECT is(pg_temp.outcome(apply_mutations(jsonb_build_array(pg_temp.mut(pg_temp.cid(1),
  pg_temp.op('tasks', '31000000-0000-4000-8000-0000000000b1', 'insert', '{"title":"Mine"}'))))), 'applied',
  'another user''s mutation with the same client_id is new');
RESET ROLE;
SELECT * FROM finish();
ROLLBACK;
