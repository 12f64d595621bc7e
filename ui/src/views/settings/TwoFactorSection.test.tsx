// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MfaSetup } from '../../account/accountApi';
import { AuthError, type SessionRecord } from '../../account/authApi';
import { withTexts } from '../../shell/testing';
import { twoFactorOps, type TwoFactorOps } from './twoFactor';
import { TwoFactorSection } from './TwoFactorSection';

afterEach(cleanup);

const ENROLMENT = { id: 'f1', secret: 'JBSWY3DPEHPK3PXP', image: 'data:image/svg+xml;utf8,%3Csvg%2F%3E' };

function fakeOps(patch: Partial<TwoFactorOps> = {}): TwoFactorOps {
  return {
    status: vi.fn(async () => ({ on: false, factorId: null })),
    enable: vi.fn(async () => ENROLMENT),
    confirm: vi.fn(async () => 'ok' as const),
    disable: vi.fn(async () => {}),
    ...patch,
  };
}

async function mount(ops: TwoFactorOps) {
  render(withTexts(<TwoFactorSection ops={ops} />));
  await act(async () => {});
}
const click = (name: string) => act(async () => fireEvent.click(screen.getByRole('button', { name })));
const INVALID = 'Der Code stimmt nicht. Prüfe die Uhrzeit deines Geräts und versuche es erneut.';
const FAILED = 'Das hat nicht geklappt. Bitte versuche es erneut.';

async function enrol(ops: TwoFactorOps, code: string) {
  await mount(ops);
  await click('Einrichten');
  fireEvent.change(screen.getByRole('textbox', { name: 'Code' }), { target: { value: code } });
  await click('Aktivieren');
}

describe('two-factor sign-in', () => {
  it('set-up shows the QR code, the key and a one-time-code field; a good code turns it on', async () => {
    const ops = fakeOps();
    await mount(ops);
    expect(screen.getByText('Schützt dein Konto mit einem Code aus einer Authenticator-App (z. B. Microsoft Authenticator, 1Password).')).toBeTruthy();
    await click('Einrichten');
    const img = screen.getByRole('img', { name: 'QR-Code für die Authenticator-App' }) as HTMLImageElement;
    expect([img.getAttribute('src'), img.width, img.height]).toEqual([ENROLMENT.image, 160, 160]);
    expect(screen.getByText('Scanne den QR-Code mit deiner Authenticator-App und gib den angezeigten Code ein.')).toBeTruthy();
    expect(screen.getByTestId('two-factor-key').textContent).toBe('JBSWY3DPEHPK3PXP');
    const field = screen.getByRole('textbox', { name: 'Code' }) as HTMLInputElement;
    expect([field.inputMode, field.autocomplete, field.maxLength]).toEqual(['numeric', 'one-time-code', 7]);
    fireEvent.change(field, { target: { value: '123 456' } });
    await click('Aktivieren');
    expect(ops.confirm).toHaveBeenCalledWith('f1', '123 456');
    expect(screen.getByText('Aktiv')).toBeTruthy();
    await click('Ausschalten');
    expect(ops.disable).toHaveBeenCalledWith('f1');
    expect(screen.getByRole('button', { name: 'Einrichten' })).toBeTruthy();
  });

  it.each<[string, Partial<TwoFactorOps>, string]>([
    ['a code that is not six digits', { confirm: vi.fn(async () => 'invalid' as const) }, INVALID],
    ['a code the server refuses', { confirm: vi.fn(async () => Promise.reject(new AuthError('invalid_code', 400))) }, INVALID],
    ['a failed request', { confirm: vi.fn(async () => Promise.reject(new AuthError('network', null))) }, FAILED],
  ])('%s shows its error and keeps the enrolment', async (_, patch, text) => {
    await enrol(fakeOps(patch), '12345');
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(screen.getByTestId('two-factor-key')).toBeTruthy();
  });

  it('failures of set-up and switching off keep the previous state and say so', async () => {
    await mount(fakeOps({ enable: vi.fn(async () => Promise.reject(new Error('x'))) }));
    await click('Einrichten');
    expect(screen.getByRole('alert').textContent).toBe(FAILED);
    expect(screen.getByRole('button', { name: 'Einrichten' })).toBeTruthy();
    cleanup();
    await mount(fakeOps({ status: vi.fn(async () => ({ on: true, factorId: 'f9' })), disable: vi.fn(async () => Promise.reject(new Error('x'))) }));
    await click('Ausschalten');
    expect(screen.getByRole('alert').textContent).toBe(FAILED);
    expect(screen.getByText('Aktiv')).toBeTruthy();
  });

  it('"Abbrechen" goes back to off', async () => {
    await mount(fakeOps());
    await click('Einrichten');
    await click('Abbrechen');
    expect(screen.getByRole('button', { name: 'Einrichten' })).toBeTruthy();
  });
});

describe('operations bound to the session', () => {
  const record: SessionRecord = { accessToken: 'aal2', refreshToken: 'r', expiresAt: 1, user: { id: 'u', email: null } };
  it('a verified code adopts the returned session; a malformed one adopts nothing', async () => {
    const setup = { confirm: vi.fn(async (_t: string, _f: string, code: string) => (code === '123456' ? record : null)) } as unknown as MfaSetup;
    const session = { current: () => ({ ...record, accessToken: 'aal1' }), adopt: vi.fn(async () => {}) };
    const ops = twoFactorOps(setup, session);
    expect(await ops.confirm('f1', '12345')).toBe('invalid');
    expect(session.adopt).not.toHaveBeenCalled();
    expect(await ops.confirm('f1', '123456')).toBe('ok');
    expect(setup.confirm).toHaveBeenLastCalledWith('aal1', 'f1', '123456');
    expect(session.adopt).toHaveBeenCalledWith(record);
  });
});
