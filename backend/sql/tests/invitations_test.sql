-- Memberships begin only by accepting an invitation: with the invited
-- address, once, before it expires; the new member sees the project at once.
BEGIN;
CREATE EXTENSION IF NOT EXISTS pgtap;
SELECT plan(14);
GRANT ALL ON ALL TABLES IN SCHEMA pg_temp TO app_user;
GRANT ALL ON ALL SEQUENCES IN SCHEMA pg_temp TO app_user;
SET tovira.now_ms = '1800000000000';

\set A '''aaaaaaaa-0000-4000-8000-000000000001'''
\set B '''bbbbbbbb-0000-4000-8000-000000000002'''
\set C '''cccccccc-0000-4000-8000-000000000003'''
\set P '''10000000-0000-4000-8000-000000000001'''
\set TOKEN '''0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef'''
\set OLD   '''fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210'''

INSERT INTO users(id, email, created_at) VALUES (:A, 'anna@x.at', 0), (:B, 'ben@x.at', 0), (:C, 'cleo@x.at', 0);
SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :A;
SELECT is(apply_mutations(jsonb_build_array(jsonb_build_object('client_id', 'a0000000-0000-4000-8000-000000000001',
  'action', 'project.create', 'ops', jsonb_build_array(jsonb_build_object('table', 'projects', 'id', :P, 'kind', 'insert',
  'hlc', '1800000000000:0000:tap', 'values', '{"name":"Website"}'::jsonb))))) -> 0 ->> 'status', 'applied', 'the owner makes a project');
RESET ROLE;
-- As the project-invite function stores them: the token only as its hash.
INSERT INTO project_invites(id, project_id, email, role, token_hash, invited_by, expires_at, created_at) VALUES
  ('90000000-0000-4000-8000-000000000001', :P, 'ben@x.at', 'viewer', encode(digest(:TOKEN, 'sha256'), 'hex'), :A,
   '2027-01-29T08:00:00.000Z', '2027-01-15T08:00:00.000Z'),
  ('90000000-0000-4000-8000-000000000002', :P, 'ben@x.at', 'editor', encode(digest(:OLD, 'sha256'), 'hex'), :A,
   '2027-01-15T07:59:59.999Z', '2027-01-01T08:00:00.000Z');

SET LOCAL ROLE app_user;
SET LOCAL tovira.user_id = :C;
SELECT is(invite_accept(p_token => :TOKEN), '{"status":404,"error":"invalid"}'::jsonb,
  'another address cannot use a forwarded invitation');
SELECT is((SELECT count(*) FROM projects), 0::bigint, '... and sees nothing of the project');
SET LOCAL tovira.user_id = :B;
SELECT is(invite_accept(), '{"status":400,"error":"invalid_request"}'::jsonb, 'neither token nor id');
SELECT is(invite_accept(p_token => :TOKEN, p_invite_id => '90000000-0000-4000-8000-000000000001'),
  '{"status":400,"error":"invalid_request"}'::jsonb, 'both token and id');
SELECT is(invite_accept(p_token => 'nope'), '{"status":404,"error":"invalid"}'::jsonb, 'a malformed token');
SELECT is(invite_accept(p_token => repeat('0', 64)), '{"status":404,"error":"invalid"}'::jsonb, 'an unknown token');
SELECT is(invite_accept(p_token => :OLD), '{"status":410,"error":"expired"}'::jsonb, 'an expired invitation');
SELECT is((SELECT count(*) FROM projects), 0::bigint, 'before accepting, the invitee sees nothing');
SELECT is(invite_accept(p_token => :TOKEN),
  jsonb_build_object('status', 200, 'project_id', :P, 'client_id', NULL), 'the invited address accepts');
SELECT is((SELECT count(*) FROM projects), 1::bigint, 'the new member sees the project at once');
SELECT is((SELECT role FROM project_members WHERE user_id = :B::uuid), 'viewer', 'with the invitation''s role');
SELECT is(invite_accept(p_invite_id => '90000000-0000-4000-8000-000000000001'), '{"status":409,"error":"used"}'::jsonb,
  'an invitation is used once');
SET LOCAL tovira.user_id = :A;
SELECT is((SELECT payload - 'invite_id' FROM notifications WHERE kind = 'invite_accepted'),
  jsonb_build_object('project_id', :P, 'name', 'Website', 'role', 'viewer', 'by', :B, 'by_name', ''),
  'the inviter is told');
RESET ROLE;
SELECT * FROM finish();
ROLLBACK;
