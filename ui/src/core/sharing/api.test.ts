import { describe, expect, it } from 'vitest';
import { stubFetch, type StubAnswer, type StubRequest } from '../net/testing/stubFetch';
import { SharingApi } from './api';
import { SharingOperations } from './operations';

const P = '11111111-1111-4111-8111-111111111111';
const C = '22222222-2222-4222-8222-222222222222';
const U1 = '33333333-3333-4333-8333-333333333333';
const U2 = '44444444-4444-4444-8444-444444444444';
const NOW = Date.parse('2026-12-13T12:00:00.000Z');

function ops(handler: (req: StubRequest) => StubAnswer, token: string | null = 'tok') {
  const stub = stubFetch(handler);
  const api = new SharingApi({ baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch });
  return { stub, ops: new SharingOperations(api, { token: () => token, now: () => NOW }) };
}

describe('sharing reads', () => {
  it('reads members, then their names in one request', async () => {
    const { ops: o, stub } = ops((r) =>
      r.path.startsWith('/rest/v1/client_members')
        ? { status: 200, json: [{ user_id: U1, role: 'owner' }, { user_id: U2, role: 'viewer' }] }
        : { status: 200, json: [{ id: U1, display_name: 'Anna' }, { id: U2, display_name: null }] },
    );
    expect(await o.members({ client_id: C })).toEqual([
      { userId: U1, role: 'owner', name: 'Anna' },
      { userId: U2, role: 'viewer', name: '' },
    ]);
    expect(stub.requests.map((r) => r.path)).toEqual([
      `/rest/v1/client_members?select=user_id,role&client_id=eq.${C}`,
      `/rest/v1/public_profiles?select=id,display_name&id=in.(${U1},${U2})`,
    ]);
    expect(stub.requests[0]!.headers).toMatchObject({ apikey: 'k', authorization: 'Bearer tok' });
  });

  it('asks for no names when there are no members', async () => {
    const { ops: o, stub } = ops(() => ({ status: 200, json: [] }));
    expect(await o.members({ project_id: P })).toEqual([]);
    expect(stub.requests).toHaveLength(1);
  });

  it.each([
    ['a member id from the answer that is not an id', [{ user_id: `${U1}),id.neq.(x`, role: 'editor' }]],
    ['a member id of 35 characters', [{ user_id: U1.slice(1), role: 'editor' }]],
    ['a member without role', [{ user_id: U1 }]],
    ['an answer that is not a list', { user_id: U1, role: 'owner' }],
  ])('fails without a names request on %s', async (_name, json) => {
    const { ops: o, stub } = ops(() => ({ status: 200, json }));
    expect(await o.members({ project_id: P })).toBeNull();
    expect(stub.requests).toHaveLength(1);
  });

  it('sends nothing for a target id that is not an id, or without a token', async () => {
    const bad = ops(() => ({ status: 200, json: [] }));
    expect(await bad.ops.members({ project_id: 'x' })).toBeNull();
    expect(await bad.ops.invites({ client_id: `${C}&or=(1)` })).toBeNull();
    expect(await bad.ops.links('nope')).toBeNull();
    expect(bad.stub.requests).toHaveLength(0);
    const signedOut = ops(() => ({ status: 200, json: [] }), null);
    expect(await signedOut.ops.members({ project_id: P })).toBeNull();
    expect(signedOut.stub.requests).toHaveLength(0);
  });

  it('reads open invitations with the current time and links newest first', async () => {
    const invite = { id: 'i', email: 'a@b.cd', role: 'editor', expires_at: 'e', created_at: 'c' };
    const link = { id: 'l', entity_id: P, token: 't', expires_at: 'e', revoked_at: null, created_at: 'c' };
    const { ops: o, stub } = ops((r) => ({ status: 200, json: r.path.startsWith('/rest/v1/project_invites') ? [invite] : [link] }));
    expect(await o.invites({ project_id: P })).toEqual([invite]);
    expect(await o.links(P)).toEqual([link]);
    expect(stub.requests.map((r) => r.path)).toEqual([
      `/rest/v1/project_invites?select=id,email,role,expires_at,created_at&project_id=eq.${P}&accepted_at=is.null&expires_at=gt.2026-12-13T12%3A00%3A00.000Z&order=created_at`,
      `/rest/v1/share_links?select=id,entity_id,token,expires_at,revoked_at,created_at&entity_id=eq.${P}&order=created_at.desc&limit=20`,
    ]);
  });

  it('answers null on failures and malformed rows', async () => {
    for (const answer of ['network', { status: 500, json: {} }, { status: 200, json: [{ id: 1 }] }] as StubAnswer[]) {
      const { ops: o } = ops(() => answer);
      expect(await o.invites({ project_id: P })).toBeNull();
      expect(await o.links(P)).toBeNull();
    }
  });

  it('keeps only notifications of known kinds with well-typed payloads', async () => {
    const ok = { id: 'n1', kind: 'invite', payload: { invite_id: 'i', name: 'X' }, read_at: null, created_at: 'c' };
    const { stub, ops: o } = ops(() => ({
      status: 200,
      json: [ok, { ...ok, id: 'n2', kind: 'digest' }, { ...ok, id: 'n3', payload: { task_id: 5 } }],
    }));
    expect(await o.api.notifications('tok')).toEqual([ok]);
    expect(stub.requests[0]!.path).toBe('/rest/v1/notifications?select=id,kind,payload,read_at,created_at&read_at=is.null&order=created_at.desc&limit=50');
  });
});

describe('invitation and acceptance functions', () => {
  it('sends the invitation with target, trimmed address, role and language', async () => {
    const { ops: o, stub } = ops(() => ({ status: 200, json: { invite_id: 'new' } }));
    expect(await o.invite({ project_id: P }, '  ben@example.com ', 'viewer', 'en')).toEqual({ ok: true, inviteId: 'new' });
    expect(await o.invite({ client_id: C }, 'ben@example.com', 'editor', 'fr')).toEqual({ ok: true, inviteId: 'new' });
    expect(stub.requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/functions/v1/project-invite', { project_id: P, email: 'ben@example.com', role: 'viewer', locale: 'en' }],
      ['POST', '/functions/v1/project-invite', { client_id: C, email: 'ben@example.com', role: 'editor', locale: 'de' }],
    ]);
  });

  it.each([
    [{ status: 403, json: { error: 'forbidden' } }, 'forbidden'],
    [{ status: 409, json: { error: 'already_member' } }, 'already_member'],
    [{ status: 503, json: { error: 'mail_not_configured' } }, 'mail_not_configured'],
    [{ status: 500, json: { message: 'boom' } }, '500'],
    [{ status: 200, json: { invite: 'x' } }, '502'],
    ['network', 'offline'],
  ] as [StubAnswer, string][])('invitation failure %# gives the code %s', async (answer, code) => {
    const { ops: o } = ops(() => answer);
    expect(await o.invite({ project_id: P }, 'a@b.cd', 'editor', 'de')).toEqual({ ok: false, code });
  });

  it.each([
    [{ status: 200, json: { project_id: P, client_id: null } }, { ok: true, projectId: P, clientId: null }],
    [{ status: 200, json: { project_id: null, client_id: C } }, { ok: true, projectId: null, clientId: C }],
    [{ status: 200, json: { project_id: 5 } }, { ok: false, code: '502' }],
    [{ status: 409, json: { error: 'used' } }, { ok: false, code: 'used' }],
    [{ status: 410, json: { error: 'expired' } }, { ok: false, code: 'expired' }],
    [{ status: 404, json: { error: 'invalid' } }, { ok: false, code: 'invalid' }],
    ['network', { ok: false, code: 'offline' }],
  ] as [StubAnswer, unknown][])('acceptance answer %#', async (answer, outcome) => {
    const { ops: o, stub } = ops(() => answer);
    expect(await o.accept({ token: 'a'.repeat(64) })).toEqual(outcome);
    expect(stub.requests[0]).toMatchObject({ method: 'POST', path: '/functions/v1/invite-accept', body: { token: 'a'.repeat(64) } });
  });
});
