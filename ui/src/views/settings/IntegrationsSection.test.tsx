// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseConnections } from '../../core/calendar/parse';
import type { Connection } from '../../core/controller/serverData';
import { FakeTime } from '../../core/net/testing/fakeTime';
import { withTexts } from '../../shell/testing';
import { IntegrationsSection, type IntegrationsOps } from './IntegrationsSection';

afterEach(cleanup);

const OK = { ok: true as const, mutation: {} as never };
const conn = (over: Record<string, unknown>) =>
  parseConnections([{ id: 'c1', provider: 'google', status: 'active', account_email: 'anna@example.at', last_sync_at: null, last_error: null, ...over }])![0]! as Connection;

function fakeOps(list: Connection[], patch: Partial<IntegrationsOps> = {}): IntegrationsOps {
  return {
    connectUrl: vi.fn(async () => 'http://127.0.0.1:54321/site/connect/google?state=s'),
    refresh: vi.fn(async () => {}),
    connections: () => list,
    disconnect: vi.fn(async () => OK),
    selectCalendars: vi.fn(async () => OK),
    setTasksAccount: vi.fn(async () => OK),
    setBlocksTarget: vi.fn(async () => OK),
    allowed: () => true,
    open: vi.fn(async () => {}),
    ...patch,
  };
}

async function mount(list: Connection[], ops = fakeOps(list), time = new FakeTime()) {
  render(withTexts(<IntegrationsSection ops={ops} connections={list} timeZone="Europe/Vienna" scheduler={time} />));
  await act(async () => {});
  return ops;
}

describe('integrations section', () => {
  it.each([
    ['scopes missing', { status: 'error', last_error: 'scopes' }, 'Es fehlen Berechtigungen. Bitte verbinde neu und erlaube den Zugriff auf den Kalender.'],
    ['expired', { status: 'error', last_error: 'invalid_grant' }, 'Die Verbindung ist abgelaufen oder wurde beim Anbieter entfernt. Bitte verbinde neu.'],
    ['last sync failed', { last_sync_at: '2026-12-10T10:00:00Z', last_error: 'timeout' }, 'Der letzte Abgleich hat nicht geklappt; der nächste folgt automatisch.'],
    ['connected', { last_sync_at: '2026-12-10T10:00:00Z' }, 'Verbunden'],
    ['before the first sync', {}, 'Der erste Abgleich folgt in wenigen Minuten.'],
  ])('status: %s', async (_n, over, text) => {
    await mount([conn(over)]);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows outside names as text and stores only differences from the defaults', async () => {
    const c = conn({ account_email: '<img src=x onerror=alert(1)>', calendars: [{ id: 'w', name: '<b>Arbeit</b>', default: true }, { id: 'b', name: 'Geburtstage', default: false }] });
    const ops = await mount([c]);
    expect(screen.getByText('Google · <img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('img')).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('checkbox', { name: '<b>Arbeit</b>' })));
    expect(ops.selectCalendars).toHaveBeenCalledWith('c1', { w: false });
    await act(async () => fireEvent.click(screen.getByRole('checkbox', { name: 'Geburtstage' })));
    expect(ops.selectCalendars).toHaveBeenLastCalledWith('c1', { b: true });
  });

  it('says when calendars come only after the first sync', async () => {
    await mount([conn({})]);
    expect(screen.getByText('Die Kalender erscheinen nach dem ersten Abgleich.')).toBeTruthy();
  });

  it('a refused connection page address is not opened and shows the failure text', async () => {
    const ops = fakeOps([], { allowed: () => false });
    await mount([], ops);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Google-Konto hinzufügen' })));
    expect(ops.open).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Das Konto konnte nicht verbunden werden. Bitte versuche es erneut.');
  });

  it('opens the page, polls every 5 s and stops polling when the section closes', async () => {
    const time = new FakeTime();
    const ops = fakeOps([]);
    await mount([], ops, time);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Google-Konto hinzufügen' })));
    expect(ops.open).toHaveBeenCalledWith('http://127.0.0.1:54321/site/connect/google?state=s');
    expect(screen.getByText('Melde dich im Browser an. Danach erscheint hier das Konto.')).toBeTruthy();
    await act(() => time.advance(10_000));
    expect(ops.refresh).toHaveBeenCalledTimes(2);
    cleanup();
    await time.advance(60_000);
    expect(ops.refresh).toHaveBeenCalledTimes(2);
  });

  it('disconnects after the confirmation and says so', async () => {
    const ops = await mount([conn({})]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Trennen' })));
    expect(screen.getByText('Konto wirklich trennen?')).toBeTruthy();
    expect(screen.getByText(/anna@example.at: Termine dieses Kontos werden hier entfernt/)).toBeTruthy();
    const buttons = screen.getAllByRole('button', { name: 'Trennen' });
    await act(async () => fireEvent.click(buttons[buttons.length - 1]!));
    expect(ops.disconnect).toHaveBeenCalledWith('c1');
    expect(screen.getByText('Das Konto ist getrennt.')).toBeTruthy();
  });

  it('edits the Google Tasks configuration of the tasks account and sends only a changed form', async () => {
    const c = conn({ tasks_account: true, google_tasklists: [{ id: 'G1', title: 'Einkauf', isDefault: true }, { id: 'G2', title: 'Arbeit', isDefault: false }] });
    const configureGoogleTasks = vi.fn(async () => OK);
    await mount([c], fakeOps([c], { configureGoogleTasks }));
    const apply = screen.getByRole('button', { name: 'Übernehmen' }) as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    expect((screen.getByRole('checkbox', { name: 'Einkauf (Standardliste)' }) as HTMLInputElement).checked).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('checkbox', { name: 'Einkauf (Standardliste)' })));
    expect(screen.getByText(/Abwählen löscht nichts/)).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('checkbox', { name: 'Arbeit' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Übernehmen' })));
    expect(configureGoogleTasks).toHaveBeenCalledWith({ mode: 'lists', lists: [{ id: 'G2', target: 'new' }] });
    expect(screen.getByText('Übernommen. Der nächste Abgleich folgt in wenigen Minuten.')).toBeTruthy();
  });
});
