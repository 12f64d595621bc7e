// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountApi } from '../../account/accountApi';
import { stubFetch } from '../../core/net/testing/stubFetch';
import { withTexts } from '../../shell/testing';
import { accountDataOps, type AccountDataOps } from './accountData';
import { DataAccountSection } from './DataAccountSection';

afterEach(cleanup);

const FAILED = 'Das hat nicht geklappt. Bitte versuche es erneut.';
// 2027-01-07T23:30Z is already 8 January in Vienna.
const DUE = '2027-01-07T23:30:00.000Z';

function fakeOps(patch: Partial<AccountDataOps> = {}): AccountDataOps {
  return {
    exportFile: vi.fn(async () => ({ fileName: 'tovira-export-2027-01-01.json', text: '{}\n' })),
    pendingDeletion: vi.fn(async () => null),
    requestDeletion: vi.fn(async () => ({ status: 'scheduled' as const, dueAt: DUE })),
    cancelDeletion: vi.fn(async () => ({ status: 'canceled' as const })),
    ...patch,
  };
}

async function mount(ops: AccountDataOps, save: (n: string, c: string) => Promise<unknown> = async () => '/home/a/Downloads/x.json') {
  render(withTexts(<DataAccountSection ops={ops} save={save} timeZone="Europe/Vienna" />));
  await act(async () => {});
}
const click = (name: string, root: HTMLElement = document.body) =>
  act(async () => fireEvent.click(within(root).getByRole('button', { name })));

describe('data export', () => {
  it('saves the export under its name and shows the path the host answers', async () => {
    const save = vi.fn(async () => '/home/a/Downloads/tovira-export-2027-01-01 (2).json');
    await mount(fakeOps(), save);
    expect(screen.getByText('Lade alle deine Daten als JSON-Datei herunter: Profil, Tasks, Listen, Projekte, Verlauf und Einstellungen.')).toBeTruthy();
    await click('Daten exportieren');
    expect(save).toHaveBeenCalledWith('tovira-export-2027-01-01.json', '{}\n');
    expect(screen.getByText('Gespeichert: /home/a/Downloads/tovira-export-2027-01-01 (2).json')).toBeTruthy();
  });

  it('says "Export läuft …" while busy and disables the button', async () => {
    let finish: (v: unknown) => void = () => {};
    await mount(fakeOps(), () => new Promise((r) => (finish = r)));
    await click('Daten exportieren');
    const busy = screen.getByRole('button', { name: 'Export läuft …' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => finish('/p.json'));
    expect(screen.getByRole('button', { name: 'Daten exportieren' })).toBeTruthy();
  });

  it.each<[string, Partial<AccountDataOps>, (n: string, c: string) => Promise<unknown>]>([
    ['the server refuses', { exportFile: async () => Promise.reject(new Error('account_500')) }, async () => '/p'],
    ['the host refuses the name', {}, async () => Promise.reject('invalid_name')],
    ['the host answers no path', {}, async () => undefined],
  ])('a failure shows the generic error when %s', async (_name, patch, save) => {
    await mount(fakeOps(patch), save);
    await click('Daten exportieren');
    expect(screen.getByText(FAILED)).toBeTruthy();
    expect(screen.queryByText(/^Gespeichert/)).toBeNull();
  });
});

describe('account deletion', () => {
  it('a scheduled deletion read on first show offers the cancel; canceling clears it', async () => {
    const ops = fakeOps({ pendingDeletion: vi.fn(async () => DUE) });
    await mount(ops);
    expect(screen.getByText('Dein Konto wird am Freitag, 8. Januar gelöscht.')).toBeTruthy();
    await click('Löschung abbrechen');
    expect(ops.cancelDeletion).toHaveBeenCalledOnce();
    expect(screen.queryByText(/Dein Konto wird am/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Konto löschen …' })).toBeTruthy();
  });

  it('the dialog explains the deletion; confirming schedules it, "Abbrechen" requests nothing', async () => {
    const ops = fakeOps();
    await mount(ops);
    await click('Konto löschen …');
    const dialog = screen.getByRole('dialog', { name: 'Konto wirklich löschen?' });
    for (const text of [
      'Dein Konto und alle persönlichen Daten werden in 7 Tagen endgültig gelöscht. Bis dahin kannst du die Löschung hier abbrechen.',
      'Geteilte Projekte gehen an ein anderes Mitglied; deine Tasks darin bleiben ohne deinen Namen erhalten.',
      'Exportiere vorher deine Daten, wenn du sie behalten möchtest.',
    ])
      expect(within(dialog).getByText(text)).toBeTruthy();
    await click('Abbrechen', dialog);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ops.requestDeletion).not.toHaveBeenCalled();

    await click('Konto löschen …');
    await click('Konto löschen', screen.getByRole('dialog'));
    expect(ops.requestDeletion).toHaveBeenCalledOnce();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('Dein Konto wird am Freitag, 8. Januar gelöscht.')).toBeTruthy();
  });

  it.each<[string, Partial<AccountDataOps>, boolean]>([
    ['an answer other than "scheduled" shows no deletion', { requestDeletion: async () => ({ status: 'none' }) }, false],
    ['a failed request keeps the dialog with the error', { requestDeletion: async () => Promise.reject(new Error('account_0')) }, true],
  ])('%s', async (_name, patch, error) => {
    await mount(fakeOps(patch));
    await click('Konto löschen …');
    await click('Konto löschen', screen.getByRole('dialog'));
    expect(screen.queryByText(/Dein Konto wird am/)).toBeNull();
    expect(screen.queryByText(FAILED) !== null).toBe(error);
    expect(screen.queryByRole('dialog') !== null).toBe(error);
  });

  it('a failed cancel keeps the scheduled deletion and says so', async () => {
    await mount(fakeOps({ pendingDeletion: async () => DUE, cancelDeletion: async () => Promise.reject(new Error('account_502')) }));
    await click('Löschung abbrechen');
    expect(screen.getByText(/Dein Konto wird am/)).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe(FAILED);
  });
});

describe('account data operations', () => {
  it('send the current access token and name the export by the UTC date', async () => {
    const stub = stubFetch((req) =>
      req.path === '/rest/v1/rpc/export_my_data' ? { status: 200, json: { tasks: [{ id: 't' }] } } : { status: 200, json: [{ due_at: DUE, requested_at: 'r' }] },
    );
    const ops = accountDataOps(new AccountApi({ baseUrl: 'http://b', apiKey: 'k', fetch: stub.fetch }), {
      current: () => ({ accessToken: 'tok', refreshToken: 'r', expiresAt: 0, user: { id: 'u', email: null } }),
    }, () => Date.UTC(2027, 0, 1, 23, 59));
    expect(await ops.exportFile()).toEqual({ fileName: 'tovira-export-2027-01-01.json', text: '{\n  "tasks": [\n    {\n      "id": "t"\n    }\n  ]\n}\n' });
    expect(await ops.pendingDeletion()).toBe(DUE);
    expect(stub.requests.map((r) => r.headers.authorization)).toEqual(['Bearer tok', 'Bearer tok']);
  });

  it('refuse without a session', async () => {
    const ops = accountDataOps(new AccountApi({ baseUrl: 'http://b', apiKey: 'k', fetch: stubFetch(() => ({ status: 200, json: {} })).fetch }), { current: () => null }, () => 0);
    await expect(ops.exportFile()).rejects.toThrow();
  });
});
