-- The caller's own data as one object, and the scheduled deletion of the
-- account. Both run as the definer and read nothing but the caller's rows.

-- A stored row as the caller wrote it: without the synchronisation
-- bookkeeping, and without the task fields that have no default and were
-- never written (a written field has a clock stamp).
CREATE OR REPLACE FUNCTION tovira_private.export_row(r jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT (SELECT jsonb_object_agg(key, value) FROM jsonb_each(r)
           WHERE NOT (key IN ('source_ref', 'recurrence_origin_id') AND NOT (r -> 'field_clock') ? key))
         - 'field_clock' - 'server_seq'
$$;

CREATE OR REPLACE FUNCTION public.export_my_data() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  me uuid := tovira_private.uid();
  out jsonb;
BEGIN
  IF me IS NULL THEN PERFORM tovira_private.refuse('42501', 'No valid access token'); END IF;
  out := jsonb_build_object(
    'exported_at', tovira_private.iso_utc(tovira_private.now_ms()),
    'account', (SELECT jsonb_build_object('id', id::text, 'email', email, 'created_at', tovira_private.iso_utc(created_at))
                  FROM users WHERE id = me),
    'profile', (SELECT tovira_private.export_row(to_jsonb(p)) FROM profiles p WHERE id = me),
    -- Rows whose owner field (owner_id, created_by, user_id) is the caller.
    'clients', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM clients t WHERE owner_id = me),
    'projects', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM projects t WHERE owner_id = me),
    'lists', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM lists t WHERE owner_id = me),
    'tasks', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM tasks t WHERE created_by = me),
    'time_entries', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM time_entries t WHERE user_id = me),
    'notes', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(t)) ORDER BY server_seq), '[]') FROM notes t WHERE owner_id = me),
    -- Milestones have no owner of their own: those of the caller's projects.
    'milestones', (SELECT coalesce(jsonb_agg(tovira_private.export_row(to_jsonb(m)) ORDER BY m.server_seq), '[]') FROM milestones m
                    WHERE m.project_id IN (SELECT id FROM projects WHERE owner_id = me)),
    -- Only the caller's own membership rows: who else is a member is theirs.
    'project_members', (SELECT coalesce(jsonb_agg(jsonb_build_object('project_id', project_id::text, 'role', role, 'created_at', created_at)
                                                  ORDER BY server_seq), '[]') FROM project_members WHERE user_id = me),
    'client_members', (SELECT coalesce(jsonb_agg(jsonb_build_object('client_id', client_id::text, 'role', role, 'created_at', created_at)
                                                 ORDER BY server_seq), '[]') FROM client_members WHERE user_id = me),
    'action_log', (SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'actor', actor, 'action', action, 'payload', payload,
                     'created_at', created_at, 'undone_at', undone_at, 'entity_ids', entity_ids, 'client_id', client_id::text)
                     ORDER BY id), '[]') FROM action_log WHERE user_id = me),
    'account_deletion', (SELECT jsonb_build_object('due_at', due_at, 'requested_at', requested_at) FROM account_deletions WHERE user_id = me),
    'game_sessions', (SELECT coalesce(jsonb_agg(jsonb_build_object('id', id, 'game_key', game_key, 'bundle_version', bundle_version,
                        'week_start', week_start, 'day', day, 'seed', seed, 'started_at', tovira_private.iso_utc(started_at),
                        'scored', scored = 1, 'challenge', challenge,
                        'finished_at', CASE WHEN finished_at IS NOT NULL THEN tovira_private.iso_utc(finished_at) END,
                        'score', score, 'valid', CASE WHEN valid IS NOT NULL THEN valid = 1 END, 'counted', counted = 1)
                        ORDER BY started_at, id), '[]') FROM game_sessions WHERE user_id = me),
    'game_challenges', (SELECT coalesce(jsonb_agg(jsonb_build_object('code', c.code, 'session_id', c.session_id,
                          'created_at', tovira_private.iso_utc(c.created_at)) ORDER BY c.created_at, c.code), '[]')
                          FROM game_challenges c JOIN game_sessions s ON s.id = c.session_id WHERE s.user_id = me),
    'game_team', (SELECT jsonb_build_object('id', t.id, 'name', t.name, 'by_domain', t.domain IS NOT NULL,
                    'joined_at', tovira_private.iso_utc(m.joined_at), 'created_by_you', coalesce(t.created_by = me, false))
                    FROM game_team_members m JOIN game_teams t ON t.id = m.team_id WHERE m.user_id = me));
  -- jsonb_build_object keeps SQL nulls as JSON null, as the answer wants.
  RETURN out;
END $$;
REVOKE ALL ON FUNCTION public.export_my_data() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.export_my_data() TO app_user;

-- "request" schedules the deletion 7 days ahead (asking again keeps the
-- first date); "cancel" drops it. Answers the function's body.
CREATE OR REPLACE FUNCTION public.account_delete(p_action text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  me uuid := tovira_private.uid();
  now_ms bigint := tovira_private.now_ms();
  n bigint;
BEGIN
  IF me IS NULL THEN PERFORM tovira_private.refuse('42501', 'No valid access token'); END IF;
  IF p_action IS NULL OR p_action NOT IN ('request', 'cancel') THEN
    RETURN jsonb_build_object('error', 'invalid_action', 'message', 'action must be request or cancel');
  END IF;
  IF p_action = 'cancel' THEN
    DELETE FROM account_deletions WHERE user_id = me;
    GET DIAGNOSTICS n = ROW_COUNT;
    RETURN jsonb_build_object('status', CASE WHEN n > 0 THEN 'canceled' ELSE 'none' END);
  END IF;
  INSERT INTO account_deletions(user_id, requested_at, due_at)
  VALUES (me, tovira_private.iso_utc(now_ms), tovira_private.iso_utc(now_ms + 7 * 86400000::bigint))
  ON CONFLICT (user_id) DO NOTHING;
  RETURN jsonb_build_object('status', 'scheduled', 'dueAt', (SELECT due_at FROM account_deletions WHERE user_id = me));
END $$;
REVOKE ALL ON FUNCTION public.account_delete(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.account_delete(text) TO app_user;
