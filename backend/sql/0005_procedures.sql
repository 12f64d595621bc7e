-- The further procedures of the stand-in.

-- Tracked seconds per task and person of a project, for its members only;
-- only people who are members now are counted, deleted entries left out, a
-- running entry counts up to the server's now.
CREATE OR REPLACE FUNCTION public.project_time_totals(p_project uuid)
RETURNS TABLE(task_id uuid, user_id uuid, seconds bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE now_ms bigint := tovira_private.now_ms();
BEGIN
  IF NOT tovira_private.reads_project(p_project) THEN
    PERFORM tovira_private.refuse('42501', 'permission denied for project');
  END IF;
  RETURN QUERY
    SELECT e.task_id, e.user_id,
           sum(greatest(0, coalesce(tovira_private.iso_ms(e.ended_at), CASE WHEN e.ended_at IS NULL THEN now_ms END)
                            - tovira_private.iso_ms(e.started_at)))::bigint / 1000
      FROM time_entries e JOIN tasks t ON t.id = e.task_id
     WHERE t.project_id = p_project AND e.deleted_at IS NULL AND tovira_private.iso_ms(e.started_at) IS NOT NULL
       AND (e.ended_at IS NULL OR tovira_private.iso_ms(e.ended_at) IS NOT NULL)
       AND tovira_private.project_access_of(e.user_id, p_project, false)
     GROUP BY e.task_id, e.user_id
     ORDER BY e.task_id::text, e.user_id::text;
END $$;
REVOKE ALL ON FUNCTION public.project_time_totals(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.project_time_totals(uuid) TO app_user;

-- The platform and version the caller's program last reported.
CREATE OR REPLACE FUNCTION public.report_client(p_platform text, p_version text DEFAULT NULL) RETURNS void
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
BEGIN
  IF p_platform IS NULL OR length(p_platform) > 32 THEN PERFORM tovira_private.refuse('22023', 'p_platform must be text'); END IF;
  IF p_version IS NOT NULL AND p_version !~ '^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$' THEN
    PERFORM tovira_private.refuse('22023', 'p_version is not a version');
  END IF;
  INSERT INTO client_reports(user_id, platform, version, reported_at)
  VALUES (tovira_private.uid(), p_platform, p_version, tovira_private.now_ms())
  ON CONFLICT (user_id) DO UPDATE SET platform = excluded.platform, version = excluded.version,
                                      reported_at = excluded.reported_at;
END $$;
REVOKE ALL ON FUNCTION public.report_client(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.report_client(text, text) TO app_user;

-- Counts a step of the first-run funnel; needs no user. The number of
-- distinct counters is bounded: a new one beyond 2000 is refused.
CREATE OR REPLACE FUNCTION public.app_funnel_count(p_step text, p_platform text, p_version text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF p_step IS NULL OR p_step NOT IN ('first_start', 'login_opened', 'signed_in', 'onboarding_done', 'first_task') THEN
    PERFORM tovira_private.refuse('22023', 'unknown step');
  END IF;
  IF p_platform IS NULL OR p_platform !~ '^[a-z0-9_-]{1,32}$' THEN
    PERFORM tovira_private.refuse('22023', 'p_platform must be 1 to 32 of a-z 0-9 _ -');
  END IF;
  IF p_version IS NULL OR p_version !~ '^[0-9]{1,4}(\.[0-9]{1,4}){1,3}(-[0-9A-Za-z.]{1,20})?$' THEN
    PERFORM tovira_private.refuse('22023', 'p_version is not a version');
  END IF;
  PERFORM pg_advisory_xact_lock(7316002);
  IF NOT EXISTS (SELECT 1 FROM funnel_counts WHERE step = p_step AND platform = p_platform AND version = p_version)
     AND (SELECT count(*) FROM funnel_counts) >= 2000 THEN
    PERFORM tovira_private.refuse('54000', 'too many distinct funnel counters');
  END IF;
  INSERT INTO funnel_counts(step, platform, version, count) VALUES (p_step, p_platform, p_version, 1)
  ON CONFLICT (step, platform, version) DO UPDATE SET count = funnel_counts.count + 1;
END $$;
REVOKE ALL ON FUNCTION public.app_funnel_count(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.app_funnel_count(text, text, text) TO app_user, tovira_service;
