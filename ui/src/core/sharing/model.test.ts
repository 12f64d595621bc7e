import { describe, expect, it } from 'vitest';
import {
  activeLink,
  initial,
  isValidInviteEmail,
  ownRole,
  parseInviteLink,
  parseNotification,
  roleView,
  rowManaged,
  sortMembers,
  statusPageUrl,
  type Member,
  type ShareLink,
} from './model';

describe('isValidInviteEmail', () => {
  const local = (n: number) => 'a'.repeat(n);
  it.each([
    ['max@example.com', true],
    ['  max@example.com  ', true],
    ['a@b.c', true],
    ['max.muster+tag@sub.example.co', true],
    [`${local(242)}@example.com`, true], // 254 characters
    [`${local(243)}@example.com`, false], // 255 characters
    ['', false],
    ['max', false],
    ['@example.com', false],
    ['max@', false],
    ['max@example', false],
    ['max@.example', false],
    ['max@example.', false],
    ['max@@example.com', false],
    ['max@ex@ample.com', false],
    ['max muster@example.com', false],
    ['max@exa\tmple.com', false],
  ])('%j → %s', (email, ok) => {
    expect(isValidInviteEmail(email)).toBe(ok);
  });
});

describe('parseInviteLink', () => {
  const token = '0123456789abcdef'.repeat(4);
  it.each([
    [`qelt-widget://invite?token=${token}`, { token }],
    [`qelt-widget://invite/?token=${token}`, { token }],
    [`qelt-widget://invite?token=${token.toUpperCase()}`, { token: null }],
    [`qelt-widget://invite?token=${token.slice(1)}`, { token: null }],
    [`qelt-widget://invite?token=${token}0`, { token: null }],
    [`qelt-widget://invite?token=${token}&x=1`, { token: null }],
    ['qelt-widget://invite?token=', { token: null }],
    [`qelt-widget://auth/callback?code=${token}`, null],
    [`https://example.com/invite?token=${token}`, null],
    [42, null],
  ])('%j', (url, expected) => {
    expect(parseInviteLink(url)).toEqual(expected);
  });
});

describe('parseNotification', () => {
  const base = { id: 'n1', created_at: '2026-12-13T10:00:00.000Z', read_at: null };
  it('keeps the three kinds with their text fields', () => {
    expect(
      parseNotification({ ...base, kind: 'invite', payload: { invite_id: 'i1', project_id: 'p1', name: 'Launch', role: 'editor', by: 'u1', by_name: 'Anna' } }),
    ).toEqual({ id: 'n1', kind: 'invite', createdAt: base.created_at, taskId: null, projectId: 'p1', clientId: null, inviteId: 'i1', name: 'Launch', byName: 'Anna' });
    expect(parseNotification({ ...base, kind: 'task_assigned', payload: { task_id: 't1' } })?.taskId).toBe('t1');
    expect(parseNotification({ ...base, kind: 'invite_accepted', payload: { client_id: 'c1', by_name: null } })).toMatchObject({ clientId: 'c1', byName: null });
    expect(parseNotification({ ...base, kind: 'invite_accepted' })).toMatchObject({ name: null });
  });
  it.each([
    ['an unknown kind', { ...base, kind: 'digest', payload: {} }],
    ['a kind that is not text', { ...base, kind: 1, payload: {} }],
    ['a numeric task id', { ...base, kind: 'task_assigned', payload: { task_id: 7 } }],
    ['an object as name', { ...base, kind: 'invite', payload: { name: { de: 'x' } } }],
    ['a boolean by_name', { ...base, kind: 'invite', payload: { by_name: true } }],
    ['a payload that is a list', { ...base, kind: 'invite', payload: ['x'] }],
    ['a payload that is text', { ...base, kind: 'invite', payload: 'x' }],
    ['no id', { kind: 'invite', created_at: base.created_at, payload: {} }],
    ['no time', { id: 'n1', kind: 'invite', payload: {} }],
    ['not an object', 'invite'],
  ])('drops %s', (_name, row) => {
    expect(parseNotification(row)).toBeNull();
  });
});

describe('roles', () => {
  const m = (userId: string, role: string, name: string): Member => ({ userId, role, name });
  it('orders owner, editor, viewer, then by name in the language', () => {
    const sorted = sortMembers([m('1', 'viewer', 'Zoe'), m('2', 'editor', 'émile'), m('3', 'owner', 'Yann'), m('4', 'editor', 'Emma'), m('5', 'viewer', 'Ärne')], 'de');
    expect(sorted.map((x) => x.name)).toEqual(['Yann', 'émile', 'Emma', 'Ärne', 'Zoe']);
  });

  // What owner, editor and viewer see in the panels.
  it.each([
    ['owner', { manage: true, statusPage: true }],
    ['editor', { manage: false, statusPage: true }],
    ['viewer', { manage: false, statusPage: false }],
    [null, { manage: false, statusPage: false }],
  ])('%s sees %j', (role, view) => {
    expect(roleView(role)).toEqual(view);
  });

  it('gives role controls only to the owner, never on their own or an owner row', () => {
    const owner = m('o', 'owner', 'Olga');
    const editor = m('e', 'editor', 'Eva');
    expect(rowManaged('owner', 'o', editor)).toBe(true);
    expect(rowManaged('owner', 'o', owner)).toBe(false);
    expect(rowManaged('owner', 'x', owner)).toBe(false);
    expect(rowManaged('editor', 'e', m('v', 'viewer', 'V'))).toBe(false);
    expect(ownRole([owner, editor], 'e')).toBe('editor');
    expect(ownRole([owner], 'nobody')).toBeNull();
    expect(ownRole(null, 'o')).toBeNull();
  });
});

describe('initial', () => {
  it.each([
    ['émile', 'É'],
    ['anna', 'A'],
    ['  bea', 'B'],
    ['', '?'],
    ['   ', '?'],
    ['😀 smile', '😀'],
    ['ßtefan', 'SS'],
  ])('%j → %j', (name, letter) => {
    expect(initial(name)).toBe(letter);
  });
});

describe('share links', () => {
  const now = Date.parse('2026-12-13T12:00:00.000Z');
  const link = (id: string, expires: string, revoked: string | null = null): ShareLink => ({
    id,
    entity_id: 'p',
    token: 't'.repeat(64),
    expires_at: expires,
    revoked_at: revoked,
    created_at: '2026-12-01T00:00:00.000Z',
  });
  it('takes the first link that is neither revoked nor expired', () => {
    expect(activeLink([link('a', '2026-12-12T12:00:00.000Z'), link('b', '2026-12-20T00:00:00.000Z', '2026-12-13T00:00:00.000Z'), link('c', '2026-12-20T00:00:00.000Z')], now)?.id).toBe('c');
    expect(activeLink([link('a', '2026-12-12T12:00:00.000Z')], now)).toBeNull();
    expect(activeLink([link('a', '2026-12-13T12:00:00.000Z')], now)).toBeNull();
    expect(activeLink([link('a', 'garbage')], now)).toBeNull();
    expect(activeLink(null, now)).toBeNull();
  });
  it('builds the status page address per language', () => {
    expect(statusPageUrl('http://127.0.0.1:54321/site/', 'de', 'ab')).toBe('http://127.0.0.1:54321/site/status/ab');
    expect(statusPageUrl('https://tovira.example', 'en', 'a b')).toBe('https://tovira.example/en/status/a%20b');
  });
});
