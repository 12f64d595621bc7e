// @vitest-environment jsdom
// The members and status-page panels against a scripted backend: what owner,
// editor and viewer see, the inline removal, load failures, the address
// check, offline states and the status link's life.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Invitation, Member, ShareLink } from '../../core/sharing/model';
import { ME } from '../../tasks/testing/fixtures';
import { createHarness } from '../../tasks/testing/harness';
import { MembersPanel } from './MembersPanel';
import { SharingProvider, type SharingServices } from './SharingEnv';
import { StatusPagePanel } from './StatusPagePanel';

const NOW = '2026-12-13T12:00:00.000Z';
const P = '0190a000-0000-7000-8000-0000000000b1';
const OTHER = '0190a000-0000-7000-8000-0000000000e1';
const THIRD = '0190a000-0000-7000-8000-0000000000e2';

afterEach(cleanup);

function backend(over: Partial<SharingServices> = {}, roles: Record<string, string> = { [ME]: 'owner', [OTHER]: 'editor', [THIRD]: 'viewer' }) {
  const names: Record<string, string> = { [ME]: 'Mia', [OTHER]: 'émile', [THIRD]: '' };
  const members: Member[] = Object.entries(roles).map(([userId, role]) => ({ userId, role, name: names[userId] ?? '' }));
  const invites: Invitation[] = [{ id: 'i1', email: 'dora@example.com', role: 'viewer', expires_at: '2026-12-27T12:00:00.000Z', created_at: NOW }];
  const services: SharingServices = {
    shareMembers: vi.fn(async () => members),
    shareInvites: vi.fn(async () => invites),
    shareLinks: vi.fn(async () => []),
    invite: vi.fn(async () => ({ ok: true as const, inviteId: 'new' })),
    runOnline: vi.fn(async () => ({ ok: true as const })),
    siteUrl: 'http://127.0.0.1:54321/site',
    openUrl: vi.fn(),
    copy: vi.fn(async () => undefined),
    ...over,
  };
  return services;
}

async function show(services: SharingServices, node: React.ReactNode) {
  const h = createHarness(NOW);
  await act(async () => {
    render(h.wrap(<SharingProvider services={services}>{node}</SharingProvider>));
  });
  return h;
}

const rowOf = (text: string) => screen.getByText(text).closest('li') as HTMLElement;

describe('members panel', () => {
  it('the owner manages others but never their own row', async () => {
    const s = backend();
    const role = vi.fn();
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online onOwnRole={role} />);
    expect([...document.querySelectorAll('.tk-member-name')].map((e) => e.textContent)).toEqual(['Mia (du)', 'émile', 'Ohne Namen']);
    expect([...document.querySelectorAll('.tk-avatar')].map((e) => e.textContent)).toEqual(['M', 'É', '?']);
    expect(within(rowOf('Mia (du)')).queryByRole('combobox')).toBeNull();
    expect(within(rowOf('Mia (du)')).getByText('Owner')).toBeTruthy();
    expect(screen.getByRole('combobox', { name: 'Rolle von émile' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Ohne Namen entfernen' })).toBeTruthy();
    expect(screen.getByText('Offene Einladungen')).toBeTruthy();
    expect(screen.getByText('Leser:in · gültig bis 27.12.2026')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Einladen' })).toBeTruthy();
    expect(role).toHaveBeenLastCalledWith('owner');
  });

  it.each(['editor', 'viewer'])('a %s sees plain role names and no controls', async (r) => {
    const s = backend({}, { [OTHER]: 'owner', [ME]: r, [THIRD]: 'viewer' });
    const role = vi.fn();
    await show(s, <MembersPanel target={{ client_id: P }} userId={ME} online onOwnRole={role} />);
    expect(screen.queryAllByRole('combobox')).toHaveLength(0);
    expect(screen.queryByRole('button', { name: /entfernen/ })).toBeNull();
    expect(screen.queryByText('Offene Einladungen')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Einladen' })).toBeNull();
    expect(screen.getByText('Nur der Owner verwaltet Mitglieder und Einladungen.')).toBeTruthy();
    expect(role).toHaveBeenLastCalledWith(r);
  });

  it('asks inline before removing, then reads the list again', async () => {
    const s = backend();
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online />);
    fireEvent.click(screen.getByRole('button', { name: 'émile entfernen' }));
    expect(screen.getByText('émile entfernen? Zuständigkeiten der Person entfallen.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Abbrechen' }));
    expect(s.runOnline).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'émile entfernen' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Entfernen' }));
    });
    expect(s.runOnline).toHaveBeenCalledWith('member.remove', { project_id: P, user_id: OTHER });
    expect(screen.getByRole('status').textContent).toBe('émile wurde entfernt.');
    expect(s.shareMembers).toHaveBeenCalledTimes(2);
  });

  it('says who may act when the server refuses, and that a connection is needed', async () => {
    const refused = backend({ runOnline: vi.fn(async () => ({ ok: false as const, reason: 'rejected', code: '42501' })) });
    await show(refused, <MembersPanel target={{ project_id: P }} userId={ME} online />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Einladung an dora@example.com zurückziehen' }));
    });
    expect(refused.runOnline).toHaveBeenCalledWith('invite.cancel', { id: 'i1' });
    expect(screen.getByRole('alert').textContent).toBe('Nur der Owner kann einladen.');
    expect(refused.shareMembers).toHaveBeenCalledTimes(1);
  });

  it('shows a load failure with a reload button', async () => {
    let fail = true;
    const s = backend({ shareMembers: vi.fn(async () => (fail ? null : [{ userId: ME, role: 'owner', name: 'Mia' }])) });
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online />);
    expect(screen.getByRole('alert').textContent).toContain('Die Mitglieder konnten nicht geladen werden.');
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Erneut laden' }));
    });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Mia (du)')).toBeTruthy();
  });

  it('checks the address locally and sends the language with the invitation', async () => {
    const s = backend();
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online />);
    const field = screen.getByPlaceholderText('name@beispiel.de');
    fireEvent.change(field, { target: { value: 'dora@example' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Einladen' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Bitte eine gültige E-Mail-Adresse eingeben.');
    expect(s.invite).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Dora@Example.com ' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Einladen' }));
    });
    expect(s.invite).toHaveBeenCalledWith({ project_id: P, email: 'Dora@Example.com', role: 'editor', locale: 'de' });
    expect(screen.getByRole('status').textContent).toBe('Einladung an dora@example.com verschickt.');
    expect((field as HTMLInputElement).value).toBe('');
  });

  it('shows the function error and disables every change offline', async () => {
    const s = backend({ invite: vi.fn(async () => ({ ok: false as const, code: 'mail_not_configured' })) });
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online={false} />);
    expect(screen.getByText('Teilen braucht eine Verbindung.')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('name@beispiel.de'), { target: { value: 'a@b.cd' } });
    expect((screen.getByRole('button', { name: 'Einladen' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'émile entfernen' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    await show(s, <MembersPanel target={{ project_id: P }} userId={ME} online />);
    fireEvent.change(screen.getByPlaceholderText('name@beispiel.de'), { target: { value: 'a@b.cd' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Einladen' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Der Mail-Versand ist noch nicht eingerichtet. Bitte später erneut versuchen.');
  });
});

describe('status-page panel', () => {
  const link = (over: Partial<ShareLink>): ShareLink => ({
    id: 'l1',
    entity_id: P,
    token: 'ab'.repeat(32),
    expires_at: '2026-12-27T12:00:00.000Z',
    revoked_at: null,
    created_at: NOW,
    ...over,
  });

  it('offers to create a link when the last one expired yesterday', async () => {
    const s = backend({ shareLinks: vi.fn(async () => [link({ expires_at: '2026-12-12T12:00:00.000Z' })]) });
    await show(s, <StatusPagePanel projectId={P} online />);
    expect(screen.queryByLabelText('Link zur Statusseite')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Als Statusseite teilen' }));
    });
    expect(s.runOnline).toHaveBeenCalledWith('share.create', { project_id: P });
    expect(screen.getByRole('status').textContent).toBe('Statusseite erstellt.');
    expect(s.shareLinks).toHaveBeenCalledTimes(2);
  });

  it('shows the active link with copy, open and revoke', async () => {
    const s = backend({ shareLinks: vi.fn(async () => [link({})]) });
    await show(s, <StatusPagePanel projectId={P} online />);
    const url = `http://127.0.0.1:54321/site/status/${'ab'.repeat(32)}`;
    expect((screen.getByLabelText('Link zur Statusseite') as HTMLInputElement).value).toBe(url);
    expect(screen.getByText('Gültig bis 27.12.2026')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Link kopieren' }));
    });
    expect(s.copy).toHaveBeenCalledWith(url);
    expect(screen.getByRole('status').textContent).toBe('Link kopiert');
    fireEvent.click(screen.getByRole('button', { name: 'Im Browser öffnen' }));
    expect(s.openUrl).toHaveBeenCalledWith(url);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Statusseite widerrufen' }));
    });
    expect(s.runOnline).toHaveBeenCalledWith('share.revoke', { id: 'l1' });
  });

  it('offline: says so, cannot create or revoke, failures use the sharing message', async () => {
    const s = backend({ shareLinks: vi.fn(async () => [link({})]), runOnline: vi.fn(async () => ({ ok: false as const, reason: 'offline' })) });
    await show(s, <StatusPagePanel projectId={P} online={false} />);
    expect(screen.getByText('Teilen braucht eine Verbindung.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Statusseite widerrufen' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    await show(s, <StatusPagePanel projectId={P} online />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Statusseite widerrufen' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Teilen braucht eine Verbindung.');
  });
});
