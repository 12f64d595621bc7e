-- apply_mutations: one result per mutation, in order; a bad mutation is
-- refused alone (its own savepoint), the others of the batch still apply.
-- It runs with the caller's rights, so the policies of 0003 hold for every
-- row it writes; the checks below come first to answer with the exact codes.

CREATE EXTENSION IF NOT EXISTS pgcrypto;

-- A refusal: raises SQLSTATE `code` with `message`.
CREATE OR REPLACE FUNCTION tovira_private.refuse(code text, message text) RETURNS void
LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION USING ERRCODE = code, MESSAGE = message; END $$;

-- The writable columns of a replicated table and their types
-- (text, int, bool, json, uuid, timestamp).
CREATE OR REPLACE FUNCTION tovira_private.writable_columns(tbl text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE tbl
    WHEN 'clients' THEN '{"owner_id":"uuid","name":"text","color":"text","notes":"text","sort_key":"text","archived_at":"timestamp","deleted_at":"timestamp"}'
    WHEN 'projects' THEN '{"owner_id":"uuid","name":"text","color":"text","target_date":"text","status_override":"text","template_key":"text","client_id":"uuid","archived_at":"timestamp","deleted_at":"timestamp"}'
    WHEN 'milestones' THEN '{"project_id":"uuid","title":"text","due_date":"text","done_at":"timestamp","sort_key":"text","deleted_at":"timestamp"}'
    WHEN 'lists' THEN '{"owner_id":"uuid","name":"text","sort_key":"text","client_id":"uuid","deleted_at":"timestamp"}'
    WHEN 'tasks' THEN '{"created_by":"uuid","assignee_id":"uuid","project_id":"uuid","list_id":"uuid","parent_task_id":"uuid","title":"text","notes":"text","status":"text","priority":"int","due_date":"text","due_time":"text","duration_min":"int","recurrence_rule":"text","source":"text","source_ref":"json","sort_key":"text","completed_at":"timestamp","created_at":"timestamp","deleted_at":"timestamp","recurrence_origin_id":"uuid"}'
    WHEN 'time_entries' THEN '{"user_id":"uuid","task_id":"uuid","started_at":"timestamp","ended_at":"timestamp","deleted_at":"timestamp"}'
    WHEN 'notes' THEN '{"owner_id":"uuid","title":"text","body":"text","project_id":"uuid","client_id":"uuid","pinned":"bool","archived_at":"timestamp","edited_at":"timestamp","created_at":"timestamp","deleted_at":"timestamp"}'
    WHEN 'profiles' THEN '{"display_name":"text","locale":"text","timezone":"text","dock_side":"text","settings":"json","analytics_opt_in":"bool","onboarding_done":"bool","deleted_at":"timestamp"}'
  END::jsonb
$$;

CREATE OR REPLACE FUNCTION tovira_private.is_json_integer(v jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT jsonb_typeof(v) = 'number' AND v::text ~ '^-?[0-9]+$' $$;

CREATE OR REPLACE FUNCTION tovira_private.type_ok(typ text, v jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_typeof(v) = 'null' OR CASE typ
    WHEN 'text' THEN jsonb_typeof(v) = 'string'
    WHEN 'timestamp' THEN jsonb_typeof(v) = 'string' AND tovira_private.is_iso_timestamp(v #>> '{}')
    WHEN 'uuid' THEN jsonb_typeof(v) = 'string' AND tovira_private.is_uuid(v #>> '{}')
    WHEN 'int' THEN tovira_private.is_json_integer(v)
    WHEN 'bool' THEN jsonb_typeof(v) = 'boolean'
    ELSE true END
$$;

-- The value rules by table and field: null when `v` may be written, else
-- the refusal as {code, message}.
CREATE OR REPLACE FUNCTION tovira_private.check_value(tbl text, field text, v jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  rule jsonb;
  kind text;
  s text;
  n numeric;
  rules CONSTANT jsonb := '{
    "tasks": {"title": ["text", false, 1, 500], "notes": ["text", true, 0, 20000],
              "status": ["enum", false, ["todo", "doing", "done"]], "priority": ["int", true, 0, 3],
              "due_date": ["date", true], "due_time": ["time", true], "duration_min": ["int", true, 5, 1440],
              "recurrence_rule": ["text", true, 0, 500],
              "source": ["enum", false, ["manual", "command", "ai", "google", "meeting", "mail"]],
              "source_ref": ["object", true], "sort_key": ["sort_key", true]},
    "projects": {"name": ["text", false, 1, 120], "color": ["color", true], "target_date": ["date", true],
                 "status_override": ["enum", true, ["critical", "at_risk", "on_track"]],
                 "template_key": ["enum", true, ["empty", "client", "launch"]]},
    "clients": {"name": ["text", false, 1, 120], "color": ["color", true], "notes": ["text", true, 0, 2000],
                "sort_key": ["sort_key", true]},
    "milestones": {"project_id": ["not_null", false], "title": ["text", false, 1, 200], "due_date": ["date", true],
                   "sort_key": ["sort_key", true]},
    "lists": {"name": ["text", false, 1, 60], "sort_key": ["sort_key", true]},
    "notes": {"title": ["text", false, 0, 200], "body": ["text", false, 0, 20000], "pinned": ["not_null", false]},
    "time_entries": {"task_id": ["not_null", false], "started_at": ["not_null", false]},
    "profiles": {"display_name": ["text", false, 0, 80], "locale": ["enum", false, ["de", "en"]],
                 "timezone": ["text", false, 1, 64], "dock_side": ["enum", false, ["left", "right"]],
                 "settings": ["object", false], "analytics_opt_in": ["not_null", false],
                 "onboarding_done": ["not_null", false]}
  }';
BEGIN
  rule := rules -> tbl -> field;
  IF rule IS NULL THEN RETURN NULL; END IF;
  kind := rule ->> 0;
  IF jsonb_typeof(v) = 'null' THEN
    IF (rule -> 1)::boolean THEN RETURN NULL; END IF;
    RETURN jsonb_build_object('code', '23514', 'message',
      format('new row for relation "%s" violates check constraint on "%s": must not be null', tbl, field));
  END IF;
  s := CASE WHEN jsonb_typeof(v) = 'string' THEN v #>> '{}' END;
  CASE kind
    WHEN 'not_null' THEN RETURN NULL;
    WHEN 'text' THEN
      IF s IS NULL THEN RETURN jsonb_build_object('code', '22023', 'message', format('invalid text in "%s"', field)); END IF;
      IF tovira_private.trimmed_length(s) < (rule ->> 2)::int THEN
        RETURN jsonb_build_object('code', '23514', 'message',
          format('new row for relation "%s" violates check constraint on "%s": must not be empty', tbl, field));
      END IF;
      IF tovira_private.trimmed_length(s) > (rule ->> 3)::int THEN
        RETURN jsonb_build_object('code', '23514', 'message',
          format('new row for relation "%s" violates check constraint on "%s": longer than %s characters', tbl, field, rule ->> 3));
      END IF;
      RETURN NULL;
    WHEN 'enum' THEN
      IF s IS NOT NULL AND (rule -> 2) ? s THEN RETURN NULL; END IF;
      RETURN jsonb_build_object('code', '23514', 'message',
        format('new row for relation "%s" violates check constraint on "%s": not one of the allowed values', tbl, field));
    WHEN 'int' THEN
      IF NOT tovira_private.is_json_integer(v) THEN
        RETURN jsonb_build_object('code', '22023', 'message', format('invalid integer in "%s"', field));
      END IF;
      n := (v #>> '{}')::numeric;
      -- (A positive number too large reads as "out of range", as the JSON
      -- reader of the embedded store keeps positive numbers unsigned.)
      IF n > (rule ->> 3)::numeric AND n >= 0 THEN
        RETURN jsonb_build_object('code', '23514', 'message',
          format('new row for relation "%s" violates check constraint on "%s": out of range', tbl, field));
      END IF;
      IF n < (rule ->> 2)::numeric OR n > (rule ->> 3)::numeric THEN
        RETURN jsonb_build_object('code', '23514', 'message',
          format('new row for relation "%s" violates check constraint on "%s": must lie between %s and %s', tbl, field, rule ->> 2, rule ->> 3));
      END IF;
      RETURN NULL;
    WHEN 'date' THEN
      IF s IS NOT NULL AND tovira_private.is_date(s) THEN RETURN NULL; END IF;
      RETURN jsonb_build_object('code', '22023', 'message', format('invalid date (YYYY-MM-DD) in "%s"', field));
    WHEN 'time' THEN
      IF s IS NOT NULL AND tovira_private.is_time(s) THEN RETURN NULL; END IF;
      RETURN jsonb_build_object('code', '22023', 'message', format('invalid time (HH:MM) in "%s"', field));
    WHEN 'color' THEN
      IF s IS NOT NULL AND tovira_private.is_color(s) THEN RETURN NULL; END IF;
      RETURN jsonb_build_object('code', '22023', 'message', format('invalid colour (#RRGGBB) in "%s"', field));
    WHEN 'sort_key' THEN
      IF s IS NOT NULL AND tovira_private.is_sort_key(s) THEN RETURN NULL; END IF;
      RETURN jsonb_build_object('code', '22023', 'message', format('invalid sort key in "%s"', field));
    WHEN 'object' THEN
      IF jsonb_typeof(v) <> 'object' THEN
        RETURN jsonb_build_object('code', '22023', 'message', format('invalid object in "%s"', field));
      END IF;
      -- A task's origin names the note it was made from by its id.
      IF field = 'source_ref' AND v ? 'note_id' AND NOT (jsonb_typeof(v -> 'note_id') = 'string' AND
                                                         tovira_private.is_uuid(v ->> 'note_id')) THEN
        RETURN jsonb_build_object('code', '22023', 'message', 'invalid uuid in "source_ref.note_id"');
      END IF;
      RETURN NULL;
  END CASE;
  RETURN NULL;
END $$;

-- Fields a new row must carry because no default exists.
CREATE OR REPLACE FUNCTION tovira_private.required_fields(tbl text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE tbl
    WHEN 'tasks' THEN ARRAY['title'] WHEN 'projects' THEN ARRAY['name'] WHEN 'clients' THEN ARRAY['name']
    WHEN 'milestones' THEN ARRAY['project_id', 'title'] WHEN 'lists' THEN ARRAY['name']
    WHEN 'time_entries' THEN ARRAY['task_id', 'started_at']
    WHEN 'profiles' THEN ARRAY['display_name', 'locale', 'timezone', 'dock_side', 'settings', 'analytics_opt_in', 'onboarding_done']
    ELSE ARRAY[]::text[] END
$$;

-- Values a new row gets for the fields its insert does not name.
CREATE OR REPLACE FUNCTION tovira_private.with_defaults(tbl text, r jsonb, now_iso text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT (CASE tbl
    WHEN 'tasks' THEN jsonb_build_object('status', 'todo', 'priority', 0, 'source', 'manual', 'sort_key', 'a0',
      'created_at', now_iso, 'assignee_id', NULL, 'project_id', NULL, 'list_id', NULL, 'parent_task_id', NULL,
      'notes', NULL, 'due_date', NULL, 'due_time', NULL, 'duration_min', NULL, 'recurrence_rule', NULL,
      'completed_at', NULL)
    WHEN 'projects' THEN jsonb_build_object('color', '#8FA8FF', 'target_date', NULL, 'status_override', NULL,
      'template_key', NULL, 'client_id', NULL, 'archived_at', NULL)
    WHEN 'clients' THEN jsonb_build_object('color', '#8FA8FF', 'sort_key', 'a0', 'notes', NULL, 'archived_at', NULL)
    WHEN 'milestones' THEN jsonb_build_object('sort_key', 'a0', 'due_date', NULL, 'done_at', NULL)
    WHEN 'lists' THEN jsonb_build_object('sort_key', 'a0', 'client_id', NULL)
    WHEN 'notes' THEN jsonb_build_object('title', '', 'body', '', 'pinned', false, 'created_at', now_iso,
      'edited_at', now_iso, 'project_id', NULL, 'client_id', NULL, 'archived_at', NULL)
    WHEN 'time_entries' THEN jsonb_build_object('ended_at', NULL)
    ELSE '{}'::jsonb END) || jsonb_build_object('deleted_at', NULL) || r
$$;

-- The per-field last-writer-wins rule: the row after the operation, or null
-- when the operation changes nothing. Clock stamps compare byte-wise.
CREATE OR REPLACE FUNCTION tovira_private.merge_op(cur jsonb, rid text, kind text, vals jsonb, hlc text, now_iso text)
RETURNS jsonb LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  r jsonb;
  k text;
  v jsonb;
  deleted boolean;
BEGIN
  IF cur IS NULL THEN
    IF kind <> 'insert' THEN RETURN NULL; END IF;
    r := jsonb_build_object('id', rid, 'field_clock', '{}'::jsonb);
    FOR k, v IN SELECT * FROM jsonb_each(vals) LOOP
      CONTINUE WHEN k = 'id';
      r := jsonb_set(r || jsonb_build_object(k, v), '{field_clock}', (r -> 'field_clock') || jsonb_build_object(k, hlc));
    END LOOP;
    RETURN r;
  END IF;
  r := cur;
  IF jsonb_typeof(r -> 'field_clock') IS DISTINCT FROM 'object' THEN r := r || '{"field_clock": {}}'; END IF;
  deleted := coalesce(jsonb_typeof(r -> 'deleted_at'), 'null') <> 'null';
  IF kind = 'delete' THEN
    IF NOT deleted THEN r := r || jsonb_build_object('deleted_at', now_iso); END IF;
    r := jsonb_set(r, '{field_clock,deleted_at}', to_jsonb(hlc));
  ELSIF kind = 'restore' THEN
    IF NOT deleted OR coalesce(r -> 'field_clock' ->> 'deleted_at', '') COLLATE "C" > hlc COLLATE "C" THEN RETURN NULL; END IF;
    r := jsonb_set(r || '{"deleted_at": null}', '{field_clock,deleted_at}', to_jsonb(hlc));
  ELSE
    IF deleted THEN RETURN NULL; END IF;
    FOR k, v IN SELECT * FROM jsonb_each(vals) LOOP
      CONTINUE WHEN k = 'id';
      IF coalesce(CASE WHEN jsonb_typeof(r -> 'field_clock' -> k) = 'string' THEN r -> 'field_clock' ->> k END, '')
           COLLATE "C" < hlc COLLATE "C" THEN
        r := jsonb_set(r || jsonb_build_object(k, v), ARRAY['field_clock', k], to_jsonb(hlc));
      END IF;
    END LOOP;
  END IF;
  IF r = cur THEN RETURN NULL; END IF;
  RETURN r;
END $$;

-- A clock stamp later than `prior` and not earlier than `now_ms`, for a
-- change the server makes on its own to a replicated row.
CREATE OR REPLACE FUNCTION tovira_private.server_stamp(now_ms bigint, prior text) RETURNS text
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE mine text := lpad(now_ms::text, 13, '0') || ':0000:server'; counter int;
BEGIN
  IF length(coalesce(prior, '')) >= 18 AND prior COLLATE "C" >= mine COLLATE "C" THEN
    counter := CASE WHEN substr(prior, 15, 4) ~ '^[0-9]+$' THEN substr(prior, 15, 4)::int ELSE 0 END;
    IF counter < 9999 THEN RETURN substr(prior, 1, 13) || ':' || lpad((counter + 1)::text, 4, '0') || ':server'; END IF;
    RETURN lpad((substr(prior, 1, 13)::bigint + 1)::text, 13, '0') || ':0000:server';
  END IF;
  RETURN mine;
END $$;

-- Writes the row `r` (jsonb of the table's columns) with a new server_seq.
CREATE OR REPLACE FUNCTION tovira_private.put_row(tbl text, r jsonb, is_new boolean) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE sets text; n bigint;
BEGIN
  IF tovira_private.writable_columns(tbl) IS NULL THEN PERFORM tovira_private.refuse('42P01', 'not a replicated table'); END IF;
  r := r || jsonb_build_object('server_seq', nextval('public.server_seq'));
  IF is_new THEN
    EXECUTE format('INSERT INTO public.%I SELECT * FROM jsonb_populate_record(NULL::public.%I, $1)', tbl, tbl) USING r;
    RETURN;
  END IF;
  SELECT string_agg(format('%I = n.%I', a.attname, a.attname), ', ') INTO sets
    FROM pg_attribute a WHERE a.attrelid = format('public.%I', tbl)::regclass AND a.attnum > 0
     AND NOT a.attisdropped AND a.attname <> 'id';
  EXECUTE format('UPDATE public.%I t SET %s FROM jsonb_populate_record(NULL::public.%I, $1) n WHERE t.id = n.id', tbl, sets, tbl)
    USING r;
  GET DIAGNOSTICS n = ROW_COUNT;
  IF n <> 1 THEN
    PERFORM tovira_private.refuse('42501', format('new row violates row-level security policy for table "%s"', tbl));
  END IF;
END $$;

-- The row with this id as the caller sees it (jsonb of its columns), or null.
CREATE OR REPLACE FUNCTION tovira_private.get_row(tbl text, rid uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE AS $$
DECLARE r jsonb;
BEGIN
  EXECUTE format('SELECT to_jsonb(t) - ''server_seq'' FROM public.%I t WHERE t.id = $1', tbl) INTO r USING rid;
  RETURN r;
END $$;

-- Tells the new assignee of a task, when the caller may change that task.
CREATE OR REPLACE FUNCTION tovira_private.notify_assignee(task uuid) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE me uuid := tovira_private.uid(); t tasks; payload jsonb;
BEGIN
  SELECT * INTO t FROM tasks WHERE id = task;
  IF NOT FOUND OR t.assignee_id IS NULL OR t.assignee_id = me OR t.deleted_at IS NOT NULL
     OR NOT tovira_private.can_write_row('tasks', to_jsonb(t)) THEN
    RETURN;
  END IF;
  payload := jsonb_build_object('task_id', t.id::text, 'by', me::text,
    'by_name', coalesce((SELECT display_name FROM profiles WHERE id = me), ''));
  IF t.project_id IS NOT NULL THEN payload := payload || jsonb_build_object('project_id', t.project_id::text); END IF;
  INSERT INTO notifications(id, user_id, kind, payload, read_at, created_at)
  VALUES (gen_random_uuid(), t.assignee_id, 'task_assigned', payload, NULL, tovira_private.iso_utc(tovira_private.now_ms()));
END $$;
REVOKE ALL ON FUNCTION tovira_private.notify_assignee(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tovira_private.notify_assignee(uuid) TO app_user;

-- The values of a sharing operation may name only `allowed` keys (and the row id).
CREATE OR REPLACE FUNCTION tovira_private.only_keys(vals jsonb, allowed text[], tbl text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE k text;
BEGIN
  FOR k IN SELECT key FROM jsonb_object_keys(vals) AS x(key) ORDER BY key COLLATE "C" LOOP
    IF k <> 'id' AND NOT k = ANY(allowed) THEN
      PERFORM tovira_private.refuse('42501', format('column "%s" of %s is set by the server', k, tbl));
    END IF;
  END LOOP;
END $$;

-- The online sharing actions: member.set_role / member.remove, invite.cancel,
-- share.create / share.revoke, notification.read.
CREATE OR REPLACE FUNCTION tovira_private.sharing_op(op jsonb, now_ms bigint) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  me uuid := tovira_private.uid();
  tbl text := op ->> 'table';
  kind text := op ->> 'kind';
  rid text := op ->> 'id';
  vals jsonb := CASE WHEN jsonb_typeof(op -> 'values') = 'object' THEN op -> 'values' ELSE '{}' END;
  now_iso text := tovira_private.iso_utc(now_ms);
  target uuid; member uuid; cur text; key text; project boolean; ent text; t record; prior text; after jsonb;
  n bigint;
BEGIN
  IF NOT tovira_private.is_uuid(rid) THEN PERFORM tovira_private.refuse('22P02', 'invalid input syntax for type uuid'); END IF;
  IF tbl IN ('project_members', 'client_members') THEN
    project := tbl = 'project_members';
    target := rid::uuid;
    -- Memberships begin only by accepting an invitation.
    IF kind NOT IN ('update', 'delete') THEN PERFORM tovira_private.refuse('42501', 'permission denied for table ' || tbl); END IF;
    IF NOT (CASE WHEN project THEN tovira_private.owns_project(target) ELSE tovira_private.owns_client(target) END) THEN
      PERFORM tovira_private.refuse('42501', 'only the owner manages members');
    END IF;
    IF NOT (jsonb_typeof(vals -> 'user_id') = 'string' AND tovira_private.is_uuid(vals ->> 'user_id')) THEN
      PERFORM tovira_private.refuse('22P02', 'user_id must be a uuid');
    END IF;
    member := (vals ->> 'user_id')::uuid;
    cur := CASE WHEN project THEN (SELECT role FROM project_members WHERE project_id = target AND user_id = member)
                ELSE (SELECT role FROM client_members WHERE client_id = target AND user_id = member) END;
    IF cur IS NULL THEN PERFORM tovira_private.refuse('42501', 'not a member'); END IF;
    IF cur = 'owner' OR member = me THEN PERFORM tovira_private.refuse('42501', 'the owner''s membership cannot change'); END IF;
    key := CASE WHEN project THEN 'project_id' ELSE 'client_id' END;
    IF kind = 'update' THEN
      PERFORM tovira_private.only_keys(vals, ARRAY['user_id', 'role', key], tbl);
      IF coalesce(vals ->> 'role', '') NOT IN ('editor', 'viewer') OR jsonb_typeof(vals -> 'role') <> 'string' THEN
        PERFORM tovira_private.refuse('23514', 'role must be editor or viewer');
      END IF;
      IF project THEN
        UPDATE project_members SET role = vals ->> 'role', server_seq = nextval('public.server_seq')
         WHERE project_id = target AND user_id = member;
      ELSE
        UPDATE client_members SET role = vals ->> 'role', server_seq = nextval('public.server_seq')
         WHERE client_id = target AND user_id = member;
      END IF;
      RETURN;
    END IF;
    PERFORM tovira_private.only_keys(vals, ARRAY['user_id', key], tbl);
    -- The member's assignments in the target are dropped.
    FOR t IN SELECT * FROM tasks WHERE assignee_id = member AND ((project AND project_id = target) OR
             (NOT project AND project_id IN (SELECT id FROM projects WHERE client_id = target))) LOOP
      prior := to_jsonb(t) -> 'field_clock' ->> 'assignee_id';
      after := tovira_private.merge_op(to_jsonb(t) - 'server_seq', t.id::text, 'update', '{"assignee_id": null}',
                                       tovira_private.server_stamp(now_ms, prior), now_iso);
      IF after IS NOT NULL THEN PERFORM tovira_private.put_row('tasks', after, false); END IF;
    END LOOP;
    IF project THEN DELETE FROM project_members WHERE project_id = target AND user_id = member;
    ELSE DELETE FROM client_members WHERE client_id = target AND user_id = member; END IF;
    RETURN;
  END IF;

  IF tbl = 'project_invites' THEN
    -- New invitations go through the project-invite function, which sends the mail.
    IF kind <> 'delete' THEN PERFORM tovira_private.refuse('42501', 'invitations are made by the project-invite function'); END IF;
    DELETE FROM project_invites WHERE id = rid::uuid AND accepted_at IS NULL;
    GET DIAGNOSTICS n = ROW_COUNT;
    IF n = 0 THEN PERFORM tovira_private.refuse('42501', 'no open invitation of yours'); END IF;
    RETURN;
  END IF;

  IF tbl = 'share_links' THEN
    IF kind = 'insert' THEN
      PERFORM tovira_private.only_keys(vals, ARRAY['entity_type', 'entity_id', 'created_by'], 'share_links');
      IF vals ? 'entity_type' AND vals -> 'entity_type' <> '"project_status"' THEN
        PERFORM tovira_private.refuse('23514', 'entity_type must be project_status');
      END IF;
      IF vals ? 'created_by' AND vals -> 'created_by' <> to_jsonb(me::text) THEN
        PERFORM tovira_private.refuse('42501', 'new row violates row-level security policy for table "share_links"');
      END IF;
      ent := CASE WHEN jsonb_typeof(vals -> 'entity_id') = 'string' THEN vals ->> 'entity_id' END;
      IF ent IS NULL OR NOT tovira_private.is_uuid(ent) THEN PERFORM tovira_private.refuse('23514', 'entity_id must be a project id'); END IF;
      IF NOT tovira_private.row_exists('projects', ent::uuid) THEN
        PERFORM tovira_private.refuse('23503', 'referenced projects row does not exist');
      END IF;
      IF NOT tovira_private.writes_project(ent::uuid) OR EXISTS (SELECT 1 FROM projects WHERE id = ent::uuid AND deleted_at IS NOT NULL) THEN
        PERFORM tovira_private.refuse('42501', 'new row violates row-level security policy for table "share_links"');
      END IF;
      IF tovira_private.row_exists('share_links', rid::uuid) THEN
        PERFORM tovira_private.refuse('23505', 'duplicate key value violates unique constraint "share_links_pkey"');
      END IF;
      INSERT INTO share_links(id, entity_type, entity_id, token, expires_at, revoked_at, created_at, created_by)
      VALUES (rid::uuid, 'project_status', ent::uuid, encode(gen_random_bytes(32), 'hex'),
              tovira_private.iso_utc(now_ms + 14 * 86400000::bigint), NULL, now_iso, me);
      RETURN;
    END IF;
    IF kind <> 'update' THEN PERFORM tovira_private.refuse('42501', 'permission denied for table share_links'); END IF;
    PERFORM tovira_private.only_keys(vals, ARRAY['revoked_at'], 'share_links');
    IF coalesce(jsonb_typeof(vals -> 'revoked_at'), 'null') = 'null' THEN
      PERFORM tovira_private.refuse('42501', 'a revoked link stays revoked');
    END IF;
    IF NOT EXISTS (SELECT 1 FROM share_links WHERE id = rid::uuid) THEN
      PERFORM tovira_private.refuse('42501', 'permission denied for table share_links');
    END IF;
    UPDATE share_links SET revoked_at = now_iso WHERE id = rid::uuid AND revoked_at IS NULL;
    RETURN;
  END IF;

  -- notifications
  IF kind <> 'update' THEN PERFORM tovira_private.refuse('42501', 'permission denied for table notifications'); END IF;
  PERFORM tovira_private.only_keys(vals, ARRAY['read_at'], 'notifications');
  IF NOT EXISTS (SELECT 1 FROM notifications WHERE id = rid::uuid AND user_id = me) THEN
    PERFORM tovira_private.refuse('42501', 'permission denied for table notifications');
  END IF;
  UPDATE notifications SET read_at = now_iso WHERE id = rid::uuid AND read_at IS NULL;
END $$;

-- Online actions of connections, on the caller's own connection only.
CREATE OR REPLACE FUNCTION tovira_private.integration_op(op jsonb) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE rid text := op ->> 'id'; n bigint;
BEGIN
  IF NOT tovira_private.is_uuid(rid) THEN PERFORM tovira_private.refuse('22P02', 'invalid input syntax for type uuid'); END IF;
  -- Someone else's connection is answered like a missing one.
  IF NOT EXISTS (SELECT 1 FROM integrations WHERE id = rid::uuid) THEN
    PERFORM tovira_private.refuse('42501', 'no such connection');
  END IF;
  IF op ->> 'kind' = 'delete' THEN
    DELETE FROM calendar_events WHERE integration_id = rid::uuid;
    DELETE FROM integrations WHERE id = rid::uuid;
    RETURN;
  END IF;
  IF op ->> 'kind' <> 'update' THEN PERFORM tovira_private.refuse('42501', 'permission denied for table integrations'); END IF;
  -- Changing a connection's settings is not yet part of this store.
  PERFORM tovira_private.refuse('0A000', 'changing a connection is not supported on this store');
END $$;

-- Checks the parts of a mutation record that need no rows.
CREATE OR REPLACE FUNCTION tovira_private.check_record(m jsonb, now_ms bigint) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE op jsonb; k text; hlc text; e jsonb;
BEGIN
  IF jsonb_typeof(m -> 'action') IS DISTINCT FROM 'string' THEN PERFORM tovira_private.refuse('22023', 'action must be text'); END IF;
  IF octet_length(m ->> 'action') NOT BETWEEN 1 AND 200 THEN
    PERFORM tovira_private.refuse('22023', 'action must be 1 to 200 characters');
  END IF;
  IF m ? 'actor' AND jsonb_typeof(m -> 'actor') <> 'string' THEN PERFORM tovira_private.refuse('22023', 'actor must be text'); END IF;
  IF m ? 'undoes' AND jsonb_typeof(m -> 'undoes') <> 'null' AND
     NOT (jsonb_typeof(m -> 'undoes') = 'string' AND tovira_private.is_uuid(m ->> 'undoes')) THEN
    PERFORM tovira_private.refuse('22P02', 'undoes must be a uuid');
  END IF;
  IF jsonb_typeof(m -> 'ops') IS DISTINCT FROM 'array' THEN PERFORM tovira_private.refuse('22023', 'ops must be an array'); END IF;
  IF jsonb_array_length(m -> 'ops') > 5000 THEN
    PERFORM tovira_private.refuse('54000', 'a mutation holds more than 5000 operations');
  END IF;
  FOR op IN SELECT * FROM jsonb_array_elements(m -> 'ops') LOOP
    IF jsonb_typeof(op) <> 'object' THEN PERFORM tovira_private.refuse('22023', 'each operation must be an object'); END IF;
    FOREACH k IN ARRAY ARRAY['table', 'id', 'kind', 'hlc'] LOOP
      IF jsonb_typeof(op -> k) IS DISTINCT FROM 'string' THEN
        PERFORM tovira_private.refuse('22023', 'operation ' || k || ' must be text');
      END IF;
    END LOOP;
    IF op ? 'values' AND jsonb_typeof(op -> 'values') <> 'object' THEN
      PERFORM tovira_private.refuse('22023', 'operation values must be an object');
    END IF;
    hlc := op ->> 'hlc';
    IF NOT tovira_private.is_hlc(hlc) THEN PERFORM tovira_private.refuse('22023', 'invalid hlc'); END IF;
    -- A stamp far ahead of real time would be adopted by every device that
    -- receives the row and win every later write, so it is refused.
    IF substr(hlc, 1, 13)::bigint > now_ms + 86400000 THEN
      PERFORM tovira_private.refuse('22008', 'clock stamp lies more than 24 hours ahead of the server''s time');
    END IF;
  END LOOP;
  IF m ? 'entity_ids' THEN
    IF jsonb_typeof(m -> 'entity_ids') <> 'array' THEN PERFORM tovira_private.refuse('22023', 'entity_ids must be an array'); END IF;
    IF jsonb_array_length(m -> 'entity_ids') > 5000 THEN
      PERFORM tovira_private.refuse('54000', 'entity_ids holds more than 5000 ids');
    END IF;
    FOR e IN SELECT * FROM jsonb_array_elements(m -> 'entity_ids') LOOP
      IF NOT (jsonb_typeof(e) = 'string' AND tovira_private.is_uuid(e #>> '{}')) THEN
        PERFORM tovira_private.refuse('22P02', 'entity_ids must hold uuids');
      END IF;
    END LOOP;
  END IF;
END $$;

-- Applies one mutation record for the caller; raises the refusal otherwise.
-- Answers the ids of the rows it wrote or linked to, by table.
CREATE OR REPLACE FUNCTION tovira_private.apply_one(m jsonb, now_ms bigint) RETURNS jsonb
LANGUAGE plpgsql AS $$
DECLARE
  me uuid := tovira_private.uid();
  now_iso text := tovira_private.iso_utc(now_ms);
  touched jsonb := '{}';
  op jsonb; tbl text; rid text; kind text; hlc text; vals jsonb; cols jsonb;
  k text; v jsonb; bad jsonb; owner text; before jsonb; after jsonb; req text; ref text; ref_tbl text;
  refs CONSTANT jsonb := '{"project_id":"projects","client_id":"clients","list_id":"lists","parent_task_id":"tasks","task_id":"tasks","recurrence_origin_id":"tasks"}';
  f text; project text;
BEGIN
  FOR op IN SELECT * FROM jsonb_array_elements(m -> 'ops') LOOP
    tbl := op ->> 'table';
    IF tbl IN ('integrations') THEN
      PERFORM tovira_private.integration_op(op);
      touched := jsonb_set(touched, ARRAY[tbl], coalesce(touched -> tbl, '{}') || jsonb_build_object(op ->> 'id', true));
      CONTINUE;
    END IF;
    IF tbl IN ('project_members', 'client_members', 'project_invites', 'share_links', 'notifications') THEN
      PERFORM tovira_private.sharing_op(op, now_ms);
      CONTINUE;
    END IF;
    cols := tovira_private.writable_columns(tbl);
    IF cols IS NULL THEN
      IF tbl IN ('action_log', 'public_profiles', 'calendar_events', 'account_deletions') THEN
        PERFORM tovira_private.refuse('42501', 'permission denied for table ' || tbl);
      END IF;
      PERFORM tovira_private.refuse('42P01', format('relation "%s" does not exist', tbl));
    END IF;
    rid := op ->> 'id';
    IF NOT tovira_private.is_uuid(rid) THEN PERFORM tovira_private.refuse('22P02', 'invalid input syntax for type uuid'); END IF;
    kind := op ->> 'kind';
    IF kind NOT IN ('insert', 'update', 'delete', 'restore') THEN PERFORM tovira_private.refuse('22023', 'unknown operation kind'); END IF;
    hlc := op ->> 'hlc';
    vals := coalesce(op -> 'values', '{}');
    touched := jsonb_set(touched, ARRAY[tbl], coalesce(touched -> tbl, '{}') || jsonb_build_object(rid, true));
    -- Fields in byte order of their names: the first bad one is the one named.
    FOR k, v IN SELECT key, value FROM jsonb_each(vals) ORDER BY key COLLATE "C" LOOP
      IF k = 'id' THEN
        IF v <> to_jsonb(rid) THEN PERFORM tovira_private.refuse('22023', 'values.id differs from the operation id'); END IF;
        CONTINUE;
      END IF;
      IF NOT cols ? k THEN
        PERFORM tovira_private.refuse('42703', format('column "%s" of relation "%s" does not exist', k, tbl));
      END IF;
      IF NOT tovira_private.type_ok(cols ->> k, v) THEN
        PERFORM tovira_private.refuse('22P02', format('invalid value for column "%s"', k));
      END IF;
      bad := tovira_private.check_value(tbl, k, v);
      IF bad IS NOT NULL THEN PERFORM tovira_private.refuse(bad ->> 'code', bad ->> 'message'); END IF;
      ref_tbl := refs ->> k;
      IF ref_tbl IS NOT NULL AND jsonb_typeof(v) = 'string' THEN
        touched := jsonb_set(touched, ARRAY[ref_tbl], coalesce(touched -> ref_tbl, '{}') || jsonb_build_object(v #>> '{}', true));
      END IF;
    END LOOP;
    IF tbl = 'profiles' AND (rid <> me::text OR kind IN ('delete', 'restore')) THEN
      PERFORM tovira_private.refuse('42501', 'permission denied for table profiles');
    END IF;

    owner := CASE tbl WHEN 'tasks' THEN 'created_by' WHEN 'time_entries' THEN 'user_id' WHEN 'profiles' THEN 'id'
                      WHEN 'milestones' THEN NULL ELSE 'owner_id' END;
    before := tovira_private.get_row(tbl, rid::uuid);
    IF before IS NULL AND tovira_private.row_exists(tbl, rid::uuid) THEN
      PERFORM tovira_private.refuse('42501', format('new row violates row-level security policy for table "%s"', tbl));
    END IF;
    IF before IS NOT NULL THEN
      -- rows read back from the table carry every column; the write-only ones
      -- were never part of the row the client knows unless it wrote them
      IF tbl = 'tasks' AND NOT (before -> 'field_clock') ? 'recurrence_origin_id' THEN
        before := before - 'recurrence_origin_id';
      END IF;
      IF NOT tovira_private.can_write_row(tbl, before) THEN
        PERFORM tovira_private.refuse('42501', format('new row violates row-level security policy for table "%s"', tbl));
      END IF;
      IF kind = 'delete' AND tbl = 'projects' AND NOT tovira_private.owns_project(rid::uuid) THEN
        PERFORM tovira_private.refuse('42501', 'only the owner may delete a project');
      END IF;
      IF owner IS NOT NULL AND vals ? owner AND vals -> owner <> coalesce(before -> owner, 'null') THEN
        PERFORM tovira_private.refuse('42501', 'the owner of a row cannot change');
      END IF;
    ELSIF kind = 'insert' AND owner IS NOT NULL THEN
      IF coalesce(jsonb_typeof(vals -> owner), 'null') = 'null' THEN
        vals := vals || jsonb_build_object(owner, me::text);
      ELSIF vals -> owner <> to_jsonb(me::text) THEN
        PERFORM tovira_private.refuse('42501', format('new row violates row-level security policy for table "%s"', tbl));
      END IF;
    END IF;

    after := tovira_private.merge_op(before, rid, kind, vals, hlc, now_iso);
    CONTINUE WHEN after IS NULL;
    IF before IS NULL THEN
      after := tovira_private.with_defaults(tbl, after, now_iso);
      FOREACH req IN ARRAY tovira_private.required_fields(tbl) LOOP
        IF coalesce(jsonb_typeof(after -> req), 'null') = 'null' THEN
          PERFORM tovira_private.refuse('23514',
            format('new row for relation "%s" violates check constraint on "%s": is required', tbl, req));
        END IF;
      END LOOP;
    END IF;
    IF NOT tovira_private.can_write_row(tbl, after) THEN
      PERFORM tovira_private.refuse('42501', format('new row violates row-level security policy for table "%s"', tbl));
    END IF;

    -- Rows a changed reference points to must exist and be the user's to use.
    FOREACH f IN ARRAY ARRAY['project_id', 'client_id', 'list_id', 'parent_task_id', 'task_id'] LOOP
      ref := CASE WHEN jsonb_typeof(after -> f) = 'string' THEN after ->> f END;
      CONTINUE WHEN coalesce(ref, '') = '' OR (before IS NOT NULL AND before ->> f IS NOT DISTINCT FROM ref);
      ref_tbl := refs ->> f;
      IF NOT tovira_private.row_exists(ref_tbl, ref::uuid) THEN
        PERFORM tovira_private.refuse('23503', format('referenced %s row does not exist', ref_tbl));
      END IF;
      IF NOT (CASE f
          WHEN 'project_id' THEN tovira_private.writes_project(ref::uuid)
          WHEN 'client_id' THEN CASE WHEN tbl = 'lists' THEN tovira_private.reads_client(ref::uuid)
                                     ELSE tovira_private.writes_client(ref::uuid) END
          WHEN 'list_id' THEN EXISTS (SELECT 1 FROM lists WHERE id = ref::uuid AND owner_id = me)
          ELSE EXISTS (SELECT 1 FROM tasks WHERE id = ref::uuid) END) THEN
        PERFORM tovira_private.refuse('42501', format('permission denied for referenced %s row', ref_tbl));
      END IF;
    END LOOP;
    -- An assignee sees the task, so only the user or a member of the task's project can be one.
    ref := CASE WHEN jsonb_typeof(after -> 'assignee_id') = 'string' THEN after ->> 'assignee_id' END;
    IF coalesce(ref, '') <> '' AND (before IS NULL OR before ->> 'assignee_id' IS DISTINCT FROM ref) AND ref <> me::text THEN
      project := after ->> 'project_id';
      IF coalesce(project, '') = '' OR NOT tovira_private.member_reads_project(ref::uuid, project::uuid) THEN
        PERFORM tovira_private.refuse('42501', 'the assignee is not a member of the task''s project');
      END IF;
    END IF;

    PERFORM tovira_private.put_row(tbl, after, before IS NULL);
    IF tbl = 'tasks' AND coalesce(after ->> 'assignee_id', '') NOT IN ('', me::text)
       AND (before IS NULL OR before ->> 'assignee_id' IS DISTINCT FROM after ->> 'assignee_id') THEN
      PERFORM tovira_private.notify_assignee(rid::uuid);
    END IF;
    IF before IS NULL AND tbl = 'projects' THEN
      INSERT INTO project_members(project_id, user_id, role, created_at) VALUES (rid::uuid, me, 'owner', now_iso)
      ON CONFLICT (project_id, user_id) DO UPDATE SET role = excluded.role, server_seq = nextval('public.server_seq');
    ELSIF before IS NULL AND tbl = 'clients' THEN
      INSERT INTO client_members(client_id, user_id, role, created_at) VALUES (rid::uuid, me, 'owner', now_iso)
      ON CONFLICT (client_id, user_id) DO UPDATE SET role = excluded.role, server_seq = nextval('public.server_seq');
    END IF;
  END LOOP;
  RETURN touched;
END $$;

CREATE OR REPLACE FUNCTION public.apply_mutations(batch jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
  me uuid := tovira_private.uid();
  results jsonb := '[]';
  m jsonb; cid jsonb; touched jsonb; now_ms bigint; entity_ids jsonb; e text; t text; log_id bigint;
  total bigint;
BEGIN
  IF me IS NULL THEN PERFORM tovira_private.refuse('42501', 'No valid access token'); END IF;
  IF jsonb_typeof(batch) IS DISTINCT FROM 'array' THEN
    PERFORM tovira_private.refuse('22023', 'batch must be an array of mutations');
  END IF;
  IF jsonb_array_length(batch) > 1000 THEN
    PERFORM tovira_private.refuse('54000', 'a batch holds more than 1000 mutations');
  END IF;
  SELECT coalesce(sum(jsonb_array_length(x -> 'ops')), 0) INTO total FROM jsonb_array_elements(batch) x
   WHERE jsonb_typeof(x) = 'object' AND jsonb_typeof(x -> 'ops') = 'array';
  IF total > 50000 THEN PERFORM tovira_private.refuse('54000', 'a batch holds more than 50000 operations'); END IF;
  -- Writers take turns, so server_seq grows in the order the changes commit
  -- and a reader's cursor never skips a row committed later with a lower seq.
  PERFORM pg_advisory_xact_lock(7316001);

  FOR m IN SELECT * FROM jsonb_array_elements(batch) LOOP
    -- The answer names the mutation by the client_id it came with, so the
    -- sender can drop even a record it built wrongly.
    cid := CASE WHEN jsonb_typeof(m) = 'object' AND jsonb_typeof(m -> 'client_id') = 'string' THEN m -> 'client_id'
                ELSE 'null' END;
    IF jsonb_typeof(m) <> 'object' THEN
      results := results || jsonb_build_array(jsonb_build_object('client_id', cid, 'status', 'rejected',
                   'code', '22023', 'message', 'each mutation must be an object'));
      CONTINUE;
    END IF;
    IF jsonb_typeof(cid) <> 'string' OR NOT tovira_private.is_uuid(cid #>> '{}') THEN
      results := results || jsonb_build_array(jsonb_build_object('client_id', cid, 'status', 'rejected',
                   'code', '22P02', 'message', 'client_id must be a uuid'));
      CONTINUE;
    END IF;
    -- Each user's client_ids are their own: the same id from someone else is a new mutation.
    IF EXISTS (SELECT 1 FROM applied_mutations WHERE user_id = me AND client_id = (cid #>> '{}')::uuid) THEN
      results := results || jsonb_build_array(jsonb_build_object('client_id', cid, 'status', 'duplicate'));
      CONTINUE;
    END IF;
    BEGIN
      now_ms := tovira_private.now_ms();
      PERFORM tovira_private.check_record(m, now_ms);
      IF coalesce(m ->> 'actor', 'user') NOT IN ('user', 'ai', 'agent', 'system', 'meeting') THEN
        PERFORM tovira_private.refuse('22023', 'unknown actor');
      END IF;
      touched := tovira_private.apply_one(m, now_ms);

      -- The history names only rows this mutation wrote or linked to and that
      -- the user may see; other ids are left out, so nobody can place entries
      -- in the history of rows they cannot see.
      entity_ids := '[]';
      FOR e IN SELECT x #>> '{}' FROM jsonb_array_elements(coalesce(m -> 'entity_ids', '[]')) WITH ORDINALITY AS a(x, i) ORDER BY i LOOP
        CONTINUE WHEN entity_ids ? e;
        FOR t IN SELECT key FROM jsonb_each(touched) WHERE value ? e LOOP
          IF tovira_private.writable_columns(t) IS NOT NULL AND tovira_private.get_row(t, e::uuid) IS NOT NULL THEN
            entity_ids := entity_ids || to_jsonb(e);
            EXIT;
          END IF;
        END LOOP;
      END LOOP;
      INSERT INTO applied_mutations(user_id, client_id, applied_at) VALUES (me, (cid #>> '{}')::uuid, now_ms);
      INSERT INTO action_log(client_id, user_id, actor, action, payload, entity_ids, created_at)
      VALUES ((cid #>> '{}')::uuid, me, coalesce(m ->> 'actor', 'user'), m ->> 'action',
              CASE WHEN m ? 'payload' THEN m -> 'payload' ELSE '{}' END, entity_ids, tovira_private.iso_utc(now_ms))
      RETURNING id INTO log_id;
      INSERT INTO action_log_entities(log_id, entity_id) SELECT log_id, (x #>> '{}')::uuid FROM jsonb_array_elements(entity_ids) x;
      IF jsonb_typeof(m -> 'undoes') = 'string' THEN
        UPDATE action_log SET undone_at = tovira_private.iso_utc(now_ms)
         WHERE client_id = (m ->> 'undoes')::uuid AND user_id = me AND undone_at IS NULL;
      END IF;
      results := results || jsonb_build_array(jsonb_build_object('client_id', cid, 'status', 'applied'));
    EXCEPTION WHEN others THEN
      results := results || jsonb_build_array(jsonb_build_object('client_id', cid, 'status', 'rejected',
                   'code', SQLSTATE, 'message', SQLERRM));
    END;
  END LOOP;
  RETURN results;
END $$;

REVOKE ALL ON FUNCTION public.apply_mutations(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.apply_mutations(jsonb) TO app_user;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tovira_private TO tovira_service;
