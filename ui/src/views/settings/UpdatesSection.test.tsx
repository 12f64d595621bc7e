// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { UpdateChecker, type UpdaterHost } from '../../core/update/updateChecker';
import { withTexts } from '../../shell/testing';
import { UpdatesCard } from './UpdatesCard';
import { UpdatesSection } from './UpdatesSection';

afterEach(cleanup);

function host(offer: string | null = '0.2.0') {
  return {
    updaterStatus: vi.fn(async () => ({ enabled: true, currentVersion: '0.1.15' })),
    updaterCheck: vi.fn(async () => (offer ? { version: offer, notes: null } : null)),
    updaterInstall: vi.fn(async () => {}),
  } satisfies UpdaterHost;
}

async function checker(h: UpdaterHost) {
  const c = new UpdateChecker(h, null, { now: () => 1_800_000_000_000, setInterval: () => 1, clearInterval: () => {} }, 'beta');
  await c.start();
  return c;
}

const click = (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));

describe('Updates section', () => {
  it('shows the installed version, checks on request and reports the outcome', async () => {
    const h = host(null);
    const c = await checker(h);
    render(withTexts(<UpdatesSection checker={c} />));
    expect(screen.getByText('Gilt nur auf diesem Gerät.')).toBeTruthy();
    expect(screen.getByText('Installiert: Version 0.1.15')).toBeTruthy();
    expect(screen.getByText('Die App sucht alle 6 Stunden selbst nach Updates und fragt dich, bevor sie etwas installiert.')).toBeTruthy();
    await click('Nach Updates suchen');
    expect(h.updaterCheck).toHaveBeenCalledWith('beta');
    expect(screen.getByText('Du hast die neueste Version.')).toBeTruthy();
  });

  it('offers the install once an update is found, and shows a failed check', async () => {
    const h = host('0.2.0');
    const c = await checker(h);
    render(withTexts(<UpdatesSection checker={c} />));
    h.updaterCheck.mockRejectedValueOnce(new Error('offline'));
    await click('Nach Updates suchen');
    expect(screen.getByText('Die Update-Prüfung hat nicht geklappt. Bitte später noch einmal versuchen.')).toBeTruthy();
    await click('Nach Updates suchen');
    await click('Version 0.2.0 installieren und neu starten');
    expect(h.updaterInstall).toHaveBeenCalledWith('beta');
  });

  it('is not shown when the host has no updater', async () => {
    const h = host();
    h.updaterStatus.mockRejectedValueOnce(new Error('command updater_status not found'));
    const c = await checker(h);
    const { container } = render(withTexts(<UpdatesSection checker={c} />));
    expect(container.textContent).toBe('');
  });
});

describe('update card', () => {
  it('first appears only when the focus leaves a text field, then stays while typing', async () => {
    const h = host('0.2.0');
    const c = await checker(h);
    render(withTexts(<><input aria-label="Titel" /><button>Anderswo</button><UpdatesCard checker={c} /></>));
    const field = screen.getByRole('textbox', { name: 'Titel' });
    act(() => field.focus());
    await act(async () => c.check(false));
    expect(screen.queryByTestId('update-card')).toBeNull();
    act(() => screen.getByRole('button', { name: 'Anderswo' }).focus());
    expect(screen.getByText('Version 0.2.0 ist da')).toBeTruthy();
    expect(screen.getByText('Die Installation dauert einen Moment, danach startet die App neu. Deine Daten bleiben erhalten.')).toBeTruthy();
    act(() => field.focus());
    expect(screen.getByTestId('update-card')).toBeTruthy();
  });

  it('"Jetzt aktualisieren" installs; a failure shows its text; "Später" hides the card', async () => {
    const h = host('0.2.0');
    h.updaterInstall.mockRejectedValueOnce(new Error('signature'));
    const c = await checker(h);
    render(withTexts(<UpdatesCard checker={c} />));
    await act(async () => c.check(false));
    await click('Jetzt aktualisieren');
    expect(h.updaterInstall).toHaveBeenCalledWith('beta');
    expect(screen.getByText('Das Update hat nicht geklappt. Bitte später noch einmal versuchen.')).toBeTruthy();
    await click('Später');
    expect(screen.queryByTestId('update-card')).toBeNull();
  });
});
