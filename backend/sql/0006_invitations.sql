-- Accepting an invitation: the only way a membership begins. Runs as the
-- definer (the invitee cannot see the invitation or its target before), and
-- checks everything itself.
--
-- Answers {"status": 200, "project_id", "client_id"} or {"status": 400/404/409/410,
-- "error": "invalid_request" | "invalid" | "used" | "expired"}.
CREATE OR REPLACE FUNCTION public.invite_accept(p_token text DEFAULT NULL, p_invite_id text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  me uuid := tovira_private.uid();
  now_ms bigint := tovira_private.now_ms();
  now_iso text := tovira_private.iso_utc(now_ms);
  inv project_invites;
  project boolean;
  target uuid;
  target_name text;
  target_deleted text;
  cur text;
BEGIN
  IF me IS NULL THEN PERFORM tovira_private.refuse('42501', 'No valid access token'); END IF;
  IF (p_token IS NULL) = (p_invite_id IS NULL) THEN
    RETURN jsonb_build_object('status', 400, 'error', 'invalid_request');
  END IF;
  IF p_token IS NOT NULL THEN
    IF p_token !~ '^[0-9a-f]{64}$' THEN RETURN jsonb_build_object('status', 404, 'error', 'invalid'); END IF;
    SELECT * INTO inv FROM project_invites WHERE token_hash = encode(digest(p_token, 'sha256'), 'hex');
  ELSE
    IF NOT tovira_private.is_uuid(p_invite_id) THEN RETURN jsonb_build_object('status', 404, 'error', 'invalid'); END IF;
    SELECT * INTO inv FROM project_invites WHERE id = lower(btrim(p_invite_id))::uuid;
  END IF;
  IF NOT FOUND THEN RETURN jsonb_build_object('status', 404, 'error', 'invalid'); END IF;
  -- Only the invited address may use the invitation; to anyone else a
  -- forwarded link is indistinguishable from an unknown one.
  IF (SELECT email FROM users WHERE id = me) IS DISTINCT FROM inv.email THEN
    RETURN jsonb_build_object('status', 404, 'error', 'invalid');
  END IF;
  IF inv.accepted_at IS NOT NULL THEN RETURN jsonb_build_object('status', 409, 'error', 'used'); END IF;
  IF coalesce(tovira_private.iso_ms(inv.expires_at) <= now_ms, true) THEN
    RETURN jsonb_build_object('status', 410, 'error', 'expired');
  END IF;
  project := inv.project_id IS NOT NULL;
  target := coalesce(inv.project_id, inv.client_id);
  IF project THEN
    SELECT name, deleted_at INTO target_name, target_deleted FROM projects WHERE id = target;
  ELSE
    SELECT name, deleted_at INTO target_name, target_deleted FROM clients WHERE id = target;
  END IF;
  IF NOT FOUND OR target_deleted IS NOT NULL THEN RETURN jsonb_build_object('status', 404, 'error', 'invalid'); END IF;

  IF project THEN
    cur := (SELECT role FROM project_members WHERE project_id = target AND user_id = me);
    IF cur IS DISTINCT FROM 'owner' THEN
      INSERT INTO project_members(project_id, user_id, role, created_at) VALUES (target, me, inv.role, now_iso)
      ON CONFLICT (project_id, user_id) DO UPDATE SET role = excluded.role, server_seq = nextval('public.server_seq');
    END IF;
  ELSE
    cur := (SELECT role FROM client_members WHERE client_id = target AND user_id = me);
    IF cur IS DISTINCT FROM 'owner' THEN
      INSERT INTO client_members(client_id, user_id, role, created_at) VALUES (target, me, inv.role, now_iso)
      ON CONFLICT (client_id, user_id) DO UPDATE SET role = excluded.role, server_seq = nextval('public.server_seq');
    END IF;
  END IF;
  UPDATE project_invites SET accepted_at = now_iso, accepted_by = me WHERE id = inv.id;
  -- The invitation's own notification is done with.
  UPDATE notifications SET read_at = now_iso
   WHERE user_id = me AND kind = 'invite' AND read_at IS NULL AND payload ->> 'invite_id' = inv.id::text;
  IF inv.invited_by <> me THEN
    INSERT INTO notifications(id, user_id, kind, payload, read_at, created_at)
    VALUES (gen_random_uuid(), inv.invited_by, 'invite_accepted',
            jsonb_build_object('invite_id', inv.id::text, CASE WHEN project THEN 'project_id' ELSE 'client_id' END, target::text,
                               'name', coalesce(target_name, ''), 'role', inv.role, 'by', me::text,
                               'by_name', coalesce((SELECT display_name FROM profiles WHERE id = me), '')),
            NULL, now_iso);
  END IF;
  RETURN jsonb_build_object('status', 200, 'project_id', CASE WHEN project THEN target::text END,
                            'client_id', CASE WHEN project THEN NULL ELSE target::text END);
END $$;
REVOKE ALL ON FUNCTION public.invite_accept(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.invite_accept(text, text) TO app_user;
