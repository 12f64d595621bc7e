-- Roles, the request's identity and the value formats every later file uses.
--
-- Requests of a signed-in user run as `app_user` (no BYPASSRLS), with the
-- user's id in the transaction-local setting `tovira.user_id`; row-level
-- security keys every policy on it. On a hosted Postgres backend that is
-- fronted by PostgREST the id comes from the JWT claims instead (see
-- docs/postgres.md). `tovira_service` is the server's own role for the parts
-- that run before a user is known (sign-in, tokens) and for maintenance.

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'app_user') THEN
    CREATE ROLE app_user NOLOGIN NOBYPASSRLS NOINHERIT;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tovira_service') THEN
    CREATE ROLE tovira_service NOLOGIN BYPASSRLS NOINHERIT;
  END IF;
END $$;

CREATE SCHEMA IF NOT EXISTS tovira_private;
REVOKE ALL ON SCHEMA tovira_private FROM PUBLIC;
GRANT USAGE ON SCHEMA tovira_private TO app_user, tovira_service;
GRANT USAGE ON SCHEMA public TO app_user, tovira_service;

-- The acting user of this request, or null outside a signed-in request.
CREATE OR REPLACE FUNCTION tovira_private.uid() RETURNS uuid
LANGUAGE sql STABLE AS $$
  SELECT coalesce(
    nullif(current_setting('tovira.user_id', true), ''),
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub')::uuid
$$;

-- The server's time in milliseconds. A stand-in with a fake clock hands its
-- time in through `tovira.now_ms`; otherwise the wall clock.
CREATE OR REPLACE FUNCTION tovira_private.now_ms() RETURNS bigint
LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('tovira.now_ms', true), '')::bigint,
                  floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint)
$$;

-- "YYYY-MM-DDTHH:MM:SS.mmmZ" of a time in milliseconds.
CREATE OR REPLACE FUNCTION tovira_private.iso_utc(ms bigint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT to_char(to_timestamp(floor(ms / 1000.0)) AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS') || '.' ||
         lpad(((ms % 1000 + 1000) % 1000)::text, 3, '0') || 'Z'
$$;

-- Milliseconds of an ISO 8601 timestamp with an offset, or null when the text
-- is not one. Days past the month's end roll over, as the C library does.
CREATE OR REPLACE FUNCTION tovira_private.iso_ms(s text) RETURNS bigint
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  m text[];
  mo int; d int; h int; mi int; se int;
  frac numeric := 0;
  off_min int := 0;
BEGIN
  IF s IS NULL THEN RETURN NULL; END IF;
  m := regexp_match(s, '^([0-9]{4})-([0-9]{2})-([0-9]{2})[T ]([0-9]{2}):([0-9]{2}):([0-9]{2})(\.[0-9]+)?(?:([Zz])|([+-])([0-9]{2}):?([0-9]{2}))$');
  IF m IS NULL THEN RETURN NULL; END IF;
  mo := m[2]::int; d := m[3]::int; h := m[4]::int; mi := m[5]::int; se := m[6]::int;
  IF mo < 1 OR mo > 12 OR d < 1 OR d > 31 OR h > 23 OR mi > 59 OR se > 60 THEN RETURN NULL; END IF;
  IF m[7] IS NOT NULL THEN frac := floor(('0' || m[7])::numeric * 1000) / 1000; END IF;
  IF m[9] IS NOT NULL THEN
    off_min := (m[10]::int * 60 + m[11]::int) * CASE WHEN m[9] = '-' THEN -1 ELSE 1 END;
  END IF;
  RETURN floor(extract(epoch FROM (make_date(m[1]::int, mo, 1) + (d - 1))::timestamp) * 1000)::bigint
         + ((h * 3600 + mi * 60 + se) * 1000)::bigint + (frac * 1000)::bigint - off_min * 60000::bigint;
EXCEPTION WHEN others THEN
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION tovira_private.is_iso_timestamp(s text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT s IS NULL OR tovira_private.iso_ms(s) IS NOT NULL $$;

-- A real calendar date "YYYY-MM-DD".
CREATE OR REPLACE FUNCTION tovira_private.is_date(s text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE y int; mo int; d int;
BEGIN
  IF s !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN RETURN false; END IF;
  y := substr(s, 1, 4)::int; mo := substr(s, 6, 2)::int; d := substr(s, 9, 2)::int;
  IF y < 1 OR mo < 1 OR mo > 12 OR d < 1 THEN RETURN false; END IF;
  RETURN d <= extract(day FROM (make_date(y, mo, 1) + interval '1 month' - interval '1 day'));
END $$;

-- "HH:MM" or "HH:MM:SS".
CREATE OR REPLACE FUNCTION tovira_private.is_time(s text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT s ~ '^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9])?$'
$$;

CREATE OR REPLACE FUNCTION tovira_private.is_color(s text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT s ~ '^#[0-9a-fA-F]{6}$' $$;

-- A sort key: its head letter gives the length of its integer part
-- ('a'..'z' → 2..27, 'Z'..'A' → 2..27), the smallest integer is not one,
-- and a fraction never ends in '0'.
CREATE OR REPLACE FUNCTION tovira_private.is_sort_key(s text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE head text; int_len int;
BEGIN
  IF s IS NULL OR s !~ '^[0-9a-zA-Z]+$' THEN RETURN false; END IF;
  head := substr(s, 1, 1);
  IF head COLLATE "C" BETWEEN 'a' AND 'z' THEN int_len := ascii(head) - ascii('a') + 2;
  ELSIF head COLLATE "C" BETWEEN 'A' AND 'Z' THEN int_len := ascii('Z') - ascii(head) + 2;
  ELSE RETURN false;
  END IF;
  IF length(s) < int_len THEN RETURN false; END IF;
  IF s = 'A' || repeat('0', 26) THEN RETURN false; END IF;
  RETURN NOT (length(s) > int_len AND right(s, 1) = '0');
END $$;

-- A clock stamp "<13 digits>:<4 digits>:<node>".
CREATE OR REPLACE FUNCTION tovira_private.is_hlc(s text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$ SELECT s ~ '^[0-9]{13}:[0-9]{4}:[0-9a-z]{1,16}$' $$;

CREATE OR REPLACE FUNCTION tovira_private.is_uuid(s text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT s ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
$$;

-- Length in characters of text without the surrounding white space.
CREATE OR REPLACE FUNCTION tovira_private.trimmed_length(s text) RETURNS int
LANGUAGE sql IMMUTABLE AS $$ SELECT length(btrim(s, E' \t\n\r\f\v')) $$;

-- Timestamps are kept as the text the client sent (ISO 8601 with an offset),
-- so a row reads back exactly as it was written; comparisons go through iso_ms.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_type WHERE typname = 'iso_timestamp') THEN
    CREATE DOMAIN public.iso_timestamp AS text CHECK (tovira_private.is_iso_timestamp(VALUE));
  END IF;
END $$;

-- One sequence stamps every change of every replicated row and membership.
CREATE SEQUENCE IF NOT EXISTS public.server_seq AS bigint;

GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tovira_private TO app_user, tovira_service;
