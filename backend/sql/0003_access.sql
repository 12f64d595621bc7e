-- Who may see and change what: owners, members and their roles.
--
-- The helpers that read memberships run as the definer, so a policy on one
-- table can ask about another without the policies calling each other; the
-- ones taking a user id stay private, the ones app_user may call answer only
-- about the acting user.

CREATE OR REPLACE FUNCTION tovira_private.project_role_of(u uuid, p uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT role FROM project_members WHERE project_id = p AND user_id = u
$$;

CREATE OR REPLACE FUNCTION tovira_private.client_role_of(u uuid, c uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT role FROM client_members WHERE client_id = c AND user_id = u
$$;

-- May `u` read (write = false) or change (write = true) the client `c`?
CREATE OR REPLACE FUNCTION tovira_private.client_access_of(u uuid, c uuid, write boolean) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE owner uuid; r text;
BEGIN
  IF u IS NULL OR c IS NULL THEN RETURN false; END IF;
  SELECT owner_id INTO owner FROM clients WHERE id = c;
  IF NOT FOUND THEN RETURN false; END IF;
  IF owner = u THEN RETURN true; END IF;
  r := tovira_private.client_role_of(u, c);
  RETURN CASE WHEN write THEN coalesce(r IN ('owner', 'editor'), false) ELSE r IS NOT NULL END;
END $$;

-- May `u` read or change the project `p` (directly, or through its client)?
CREATE OR REPLACE FUNCTION tovira_private.project_access_of(u uuid, p uuid, write boolean) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE owner uuid; client uuid; r text;
BEGIN
  IF u IS NULL OR p IS NULL THEN RETURN false; END IF;
  SELECT owner_id, client_id INTO owner, client FROM projects WHERE id = p;
  IF NOT FOUND THEN RETURN false; END IF;
  IF owner = u THEN RETURN true; END IF;
  r := tovira_private.project_role_of(u, p);
  IF (CASE WHEN write THEN coalesce(r IN ('owner', 'editor'), false) ELSE r IS NOT NULL END) THEN RETURN true; END IF;
  IF client IS NULL THEN RETURN false; END IF;
  r := tovira_private.client_role_of(u, client);
  RETURN CASE WHEN write THEN coalesce(r IN ('owner', 'editor'), false) ELSE r IS NOT NULL END;
END $$;

REVOKE ALL ON FUNCTION tovira_private.project_role_of(uuid, uuid), tovira_private.client_role_of(uuid, uuid),
  tovira_private.client_access_of(uuid, uuid, boolean), tovira_private.project_access_of(uuid, uuid, boolean)
  FROM PUBLIC, app_user;

-- The acting user's side of the same questions.
CREATE OR REPLACE FUNCTION tovira_private.reads_project(p uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.project_access_of(tovira_private.uid(), p, false) $$;
CREATE OR REPLACE FUNCTION tovira_private.writes_project(p uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.project_access_of(tovira_private.uid(), p, true) $$;
CREATE OR REPLACE FUNCTION tovira_private.reads_client(c uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.client_access_of(tovira_private.uid(), c, false) $$;
CREATE OR REPLACE FUNCTION tovira_private.writes_client(c uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.client_access_of(tovira_private.uid(), c, true) $$;
-- The acting user's role as a member ('owner', 'editor', 'viewer' or null).
CREATE OR REPLACE FUNCTION tovira_private.project_role(p uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.project_role_of(tovira_private.uid(), p) $$;
CREATE OR REPLACE FUNCTION tovira_private.client_role(c uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.client_role_of(tovira_private.uid(), c) $$;
CREATE OR REPLACE FUNCTION tovira_private.owns_project(p uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM projects WHERE id = p AND owner_id = tovira_private.uid())
      OR tovira_private.project_role(p) IS NOT DISTINCT FROM 'owner' $$;
CREATE OR REPLACE FUNCTION tovira_private.owns_client(c uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM clients WHERE id = c AND owner_id = tovira_private.uid())
      OR tovira_private.client_role(c) IS NOT DISTINCT FROM 'owner' $$;
-- Whether `u` may read the project `p`, asked only by someone who may read it too.
CREATE OR REPLACE FUNCTION tovira_private.member_reads_project(u uuid, p uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT tovira_private.reads_project(p) AND tovira_private.project_access_of(u, p, false) $$;

-- Whether a row with this id exists at all, seen or not: a write to a row
-- of someone else is refused (42501) rather than taken for a new row, and a
-- reference to a missing row is told apart (23503).
CREATE OR REPLACE FUNCTION tovira_private.row_exists(tbl text, rid uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE found boolean;
BEGIN
  IF tbl NOT IN ('clients', 'projects', 'milestones', 'lists', 'tasks', 'time_entries', 'notes', 'profiles',
                 'share_links') THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I WHERE id = $1)', tbl) INTO found USING rid;
  RETURN found;
END $$;

-- The rules of a change, on the row as it is before or after it (jsonb of the
-- table's columns): who may write a row of each replicated table.
CREATE OR REPLACE FUNCTION tovira_private.can_write_row(tbl text, r jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE AS $$
DECLARE me uuid := tovira_private.uid();
BEGIN
  IF me IS NULL THEN RETURN false; END IF;
  CASE tbl
    WHEN 'clients' THEN
      RETURN r ->> 'owner_id' = me::text OR coalesce(tovira_private.client_role((r ->> 'id')::uuid) IN ('owner', 'editor'), false);
    WHEN 'projects' THEN
      RETURN r ->> 'owner_id' = me::text
          OR coalesce(tovira_private.project_role((r ->> 'id')::uuid) IN ('owner', 'editor'), false)
          OR coalesce(tovira_private.client_role((r ->> 'client_id')::uuid) IN ('owner', 'editor'), false);
    WHEN 'milestones' THEN
      RETURN tovira_private.writes_project((r ->> 'project_id')::uuid);
    WHEN 'tasks' THEN
      IF coalesce(r ->> 'project_id', '') <> '' THEN RETURN tovira_private.writes_project((r ->> 'project_id')::uuid); END IF;
      RETURN r ->> 'created_by' = me::text OR r ->> 'assignee_id' = me::text;
    WHEN 'notes' THEN
      IF r ->> 'owner_id' = me::text THEN RETURN true; END IF;
      IF coalesce(r ->> 'project_id', '') <> '' THEN RETURN tovira_private.writes_project((r ->> 'project_id')::uuid); END IF;
      RETURN coalesce(r ->> 'client_id', '') <> '' AND tovira_private.writes_client((r ->> 'client_id')::uuid);
    WHEN 'lists' THEN RETURN r ->> 'owner_id' = me::text;
    WHEN 'time_entries' THEN RETURN r ->> 'user_id' = me::text;
    WHEN 'profiles' THEN RETURN r ->> 'id' = me::text;
    ELSE RETURN false;
  END CASE;
END $$;

GRANT EXECUTE ON FUNCTION tovira_private.reads_project(uuid), tovira_private.writes_project(uuid),
  tovira_private.reads_client(uuid), tovira_private.writes_client(uuid), tovira_private.project_role(uuid),
  tovira_private.client_role(uuid), tovira_private.owns_project(uuid), tovira_private.owns_client(uuid),
  tovira_private.member_reads_project(uuid, uuid), tovira_private.row_exists(text, uuid),
  tovira_private.can_write_row(text, jsonb) TO app_user;

-- ---------------------------------------------------------------- policies
-- Every table has row-level security on; a table without a policy for
-- app_user shows it nothing. Replicated rows are soft-deleted, so app_user is
-- granted no DELETE on them.
DO $$
DECLARE t text;
BEGIN
  FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE public.%I FORCE ROW LEVEL SECURITY', t);
    EXECUTE format('REVOKE ALL ON public.%I FROM PUBLIC, app_user', t);
  END LOOP;
  FOR t IN SELECT policyname || ' ON public.' || tablename FROM pg_policies WHERE schemaname = 'public' LOOP
    EXECUTE 'DROP POLICY ' || t;
  END LOOP;
END $$;

-- The visibility rules of the replicated tables.
CREATE POLICY read ON public.clients FOR SELECT TO app_user
  USING (owner_id = tovira_private.uid() OR tovira_private.client_role(id) IS NOT NULL);
CREATE POLICY read ON public.projects FOR SELECT TO app_user
  USING (tovira_private.reads_project(id));
CREATE POLICY read ON public.milestones FOR SELECT TO app_user
  USING (tovira_private.reads_project(project_id));
CREATE POLICY read ON public.lists FOR SELECT TO app_user
  USING (owner_id = tovira_private.uid());
CREATE POLICY read ON public.tasks FOR SELECT TO app_user
  USING (created_by = tovira_private.uid() OR assignee_id = tovira_private.uid() OR tovira_private.reads_project(project_id));
CREATE POLICY read ON public.time_entries FOR SELECT TO app_user
  USING (user_id = tovira_private.uid());
CREATE POLICY read ON public.notes FOR SELECT TO app_user
  USING (owner_id = tovira_private.uid() OR tovira_private.reads_project(project_id) OR tovira_private.reads_client(client_id));
CREATE POLICY read ON public.profiles FOR SELECT TO app_user
  USING (id = tovira_private.uid());

-- Writes: owners and editors; the owner field of a new row is the acting user.
DO $$
DECLARE t text; owner text;
BEGIN
  FOREACH t IN ARRAY ARRAY['clients', 'projects', 'milestones', 'lists', 'tasks', 'time_entries', 'notes', 'profiles'] LOOP
    owner := CASE t WHEN 'tasks' THEN 'created_by' WHEN 'time_entries' THEN 'user_id' WHEN 'profiles' THEN 'id'
                    WHEN 'milestones' THEN NULL ELSE 'owner_id' END;
    EXECUTE format('CREATE POLICY write_new ON public.%I FOR INSERT TO app_user WITH CHECK (%s tovira_private.can_write_row(%L, to_jsonb(%I.*)))',
                   t, CASE WHEN owner IS NULL THEN '' ELSE format('%I = tovira_private.uid() AND', owner) END, t, t);
    EXECUTE format('CREATE POLICY write ON public.%I FOR UPDATE TO app_user USING (tovira_private.can_write_row(%L, to_jsonb(%I.*)))'
                   ' WITH CHECK (tovira_private.can_write_row(%L, to_jsonb(%I.*)))', t, t, t, t, t);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE ON public.%I TO app_user', t);
  END LOOP;
END $$;

-- Memberships: visible with their target; the owner row comes with a new
-- project or client; the owner changes and removes the other members.
CREATE POLICY read ON public.project_members FOR SELECT TO app_user USING (tovira_private.reads_project(project_id));
CREATE POLICY owner_row ON public.project_members FOR INSERT TO app_user
  WITH CHECK (user_id = tovira_private.uid() AND role = 'owner' AND
              EXISTS (SELECT 1 FROM public.projects p WHERE p.id = project_id AND p.owner_id = tovira_private.uid()));
CREATE POLICY manage ON public.project_members FOR UPDATE TO app_user
  USING (tovira_private.owns_project(project_id) AND role <> 'owner' AND user_id <> tovira_private.uid())
  WITH CHECK (role IN ('editor', 'viewer'));
CREATE POLICY remove ON public.project_members FOR DELETE TO app_user
  USING (tovira_private.owns_project(project_id) AND role <> 'owner' AND user_id <> tovira_private.uid());
CREATE POLICY read ON public.client_members FOR SELECT TO app_user USING (tovira_private.reads_client(client_id));
CREATE POLICY owner_row ON public.client_members FOR INSERT TO app_user
  WITH CHECK (user_id = tovira_private.uid() AND role = 'owner' AND
              EXISTS (SELECT 1 FROM public.clients c WHERE c.id = client_id AND c.owner_id = tovira_private.uid()));
CREATE POLICY manage ON public.client_members FOR UPDATE TO app_user
  USING (tovira_private.owns_client(client_id) AND role <> 'owner' AND user_id <> tovira_private.uid())
  WITH CHECK (role IN ('editor', 'viewer'));
CREATE POLICY remove ON public.client_members FOR DELETE TO app_user
  USING (tovira_private.owns_client(client_id) AND role <> 'owner' AND user_id <> tovira_private.uid());
GRANT SELECT, INSERT, UPDATE, DELETE ON public.project_members, public.client_members TO app_user;

-- Invitations of targets the caller owns; the token hash is never granted.
CREATE POLICY read ON public.project_invites FOR SELECT TO app_user
  USING (tovira_private.owns_project(project_id) OR tovira_private.owns_client(client_id));
CREATE POLICY cancel ON public.project_invites FOR DELETE TO app_user
  USING (accepted_at IS NULL AND (tovira_private.owns_project(project_id) OR tovira_private.owns_client(client_id)));
GRANT SELECT (id, project_id, client_id, email, role, invited_by, expires_at, accepted_at, accepted_by, created_at),
  DELETE ON public.project_invites TO app_user;

-- Status links of projects the caller may change.
CREATE POLICY read ON public.share_links FOR SELECT TO app_user USING (tovira_private.writes_project(entity_id));
CREATE POLICY make ON public.share_links FOR INSERT TO app_user
  WITH CHECK (created_by = tovira_private.uid() AND tovira_private.writes_project(entity_id));
CREATE POLICY take_back ON public.share_links FOR UPDATE TO app_user
  USING (tovira_private.writes_project(entity_id)) WITH CHECK (revoked_at IS NOT NULL);
GRANT SELECT, INSERT, UPDATE (revoked_at) ON public.share_links TO app_user;

-- The caller's own notifications; others' are written by the server's functions.
CREATE POLICY read ON public.notifications FOR SELECT TO app_user USING (user_id = tovira_private.uid());
CREATE POLICY mark_read ON public.notifications FOR UPDATE TO app_user USING (user_id = tovira_private.uid());
GRANT SELECT, UPDATE (read_at) ON public.notifications TO app_user;

-- History: the caller's own mutations, and entries that name a row the
-- caller may see (the read rules of the replicated tables above, restated
-- for a bare id so the two history tables' policies need not ask each other).
CREATE OR REPLACE FUNCTION tovira_private.sees_entity(e uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM clients WHERE id = e AND (owner_id = tovira_private.uid() OR tovira_private.client_role(id) IS NOT NULL))
      OR EXISTS (SELECT 1 FROM projects WHERE id = e AND tovira_private.reads_project(id))
      OR EXISTS (SELECT 1 FROM milestones WHERE id = e AND tovira_private.reads_project(project_id))
      OR EXISTS (SELECT 1 FROM lists WHERE id = e AND owner_id = tovira_private.uid())
      OR EXISTS (SELECT 1 FROM tasks WHERE id = e AND (created_by = tovira_private.uid() OR assignee_id = tovira_private.uid()
                                                       OR tovira_private.reads_project(project_id)))
      OR EXISTS (SELECT 1 FROM time_entries WHERE id = e AND user_id = tovira_private.uid())
      OR EXISTS (SELECT 1 FROM notes WHERE id = e AND (owner_id = tovira_private.uid() OR tovira_private.reads_project(project_id)
                                                       OR tovira_private.reads_client(client_id)))
      OR e = tovira_private.uid() AND EXISTS (SELECT 1 FROM profiles WHERE id = e)
$$;
CREATE OR REPLACE FUNCTION tovira_private.owns_log(l bigint) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM action_log WHERE id = l AND user_id = tovira_private.uid())
$$;
GRANT EXECUTE ON FUNCTION tovira_private.sees_entity(uuid), tovira_private.owns_log(bigint) TO app_user;
CREATE POLICY read ON public.action_log FOR SELECT TO app_user
  USING (user_id = tovira_private.uid() OR EXISTS (
    SELECT 1 FROM public.action_log_entities le WHERE le.log_id = action_log.id AND tovira_private.sees_entity(le.entity_id)));
CREATE POLICY own ON public.action_log FOR INSERT TO app_user WITH CHECK (user_id = tovira_private.uid());
CREATE POLICY undo ON public.action_log FOR UPDATE TO app_user USING (user_id = tovira_private.uid());
GRANT SELECT, INSERT, UPDATE (undone_at) ON public.action_log TO app_user;
GRANT USAGE ON SEQUENCE public.action_log_id_seq TO app_user;
CREATE POLICY read ON public.action_log_entities FOR SELECT TO app_user
  USING (tovira_private.sees_entity(entity_id) OR tovira_private.owns_log(log_id));
CREATE POLICY own ON public.action_log_entities FOR INSERT TO app_user WITH CHECK (tovira_private.owns_log(log_id));
GRANT SELECT, INSERT ON public.action_log_entities TO app_user;
CREATE POLICY own ON public.applied_mutations FOR ALL TO app_user
  USING (user_id = tovira_private.uid()) WITH CHECK (user_id = tovira_private.uid());
GRANT SELECT, INSERT ON public.applied_mutations TO app_user;

-- The caller's own rows of the server-side tables.
CREATE POLICY own ON public.account_deletions FOR SELECT TO app_user USING (user_id = tovira_private.uid());
GRANT SELECT (due_at, requested_at, user_id) ON public.account_deletions TO app_user;
CREATE POLICY own ON public.integrations FOR ALL TO app_user
  USING (user_id = tovira_private.uid()) WITH CHECK (user_id = tovira_private.uid());
GRANT SELECT, UPDATE, DELETE ON public.integrations TO app_user;
CREATE POLICY own ON public.calendar_events FOR SELECT TO app_user USING (user_id = tovira_private.uid() AND shown);
CREATE POLICY own_connection ON public.calendar_events FOR DELETE TO app_user USING (user_id = tovira_private.uid());
GRANT SELECT, DELETE ON public.calendar_events TO app_user;
CREATE POLICY own ON public.client_reports FOR ALL TO app_user
  USING (user_id = tovira_private.uid()) WITH CHECK (user_id = tovira_private.uid());
GRANT SELECT, INSERT, UPDATE ON public.client_reports TO app_user;
-- users, auth_codes, sessions, refresh_tokens, factors, challenges,
-- funnel_counts and the game tables have no policy for app_user: only the
-- server's own role (tovira_service) and its functions reach them.

GRANT USAGE ON SEQUENCE public.server_seq TO app_user;

-- Display names of the user and of the people sharing a project or client
-- with them. The view runs with its owner's rights, so it filters itself.
CREATE OR REPLACE VIEW public.public_profiles WITH (security_barrier) AS
  SELECT p.id, p.display_name FROM public.profiles p
  WHERE p.id = tovira_private.uid()
     OR p.id IN (SELECT m.user_id FROM public.project_members m WHERE tovira_private.reads_project(m.project_id))
     OR p.id IN (SELECT m.user_id FROM public.client_members m WHERE tovira_private.reads_client(m.client_id));
REVOKE ALL ON public.public_profiles FROM PUBLIC;
GRANT SELECT ON public.public_profiles TO app_user;

GRANT ALL ON ALL TABLES IN SCHEMA public TO tovira_service;
GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO tovira_service;
