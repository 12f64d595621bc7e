// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanelShell } from '../shell/PanelShell';
import { fakeAuth, fakeTimers, spiedBridge, withTexts } from '../shell/testing';
import { taskViewRenderer } from '../tasks/panel/taskViewRenderer';
import { ViewPlaceholder } from '../views/placeholders/ViewPlaceholder';
import { profileRow } from '../tasks/testing/harness';
import { fakeData, type FakeData } from './testing';

const NOW = '2026-12-09T09:00:00.000Z';

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse(NOW) });
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mountPanel(search = '?view=tasks') {
  const bridge = spiedBridge(search);
  const data: FakeData = fakeData(NOW);
  const services = { auth: fakeAuth({ status: 'signedIn', email: null }), data, funnel: vi.fn(async () => {}) };
  const renderView = taskViewRenderer(bridge, data, (view) => <ViewPlaceholder view={view} />);
  render(withTexts(<PanelShell bridge={bridge} services={services} timers={fakeTimers} storage={localStorage} renderView={renderView} />));
  await act(async () => {});
  return { bridge, data };
}

function typeInComposer(text: string) {
  const el = screen.getByRole('combobox', { name: 'Neue Task' }) as HTMLInputElement;
  fireEvent.change(el, { target: { value: text, selectionStart: text.length, selectionEnd: text.length } });
  return el;
}
const commandField = () => screen.getByRole('combobox', { name: 'Command Bar' }) as HTMLInputElement;

describe('composer hand-over to the command bar', () => {
  it.each<[string, (composer: HTMLInputElement) => void]>([
    ['the AI button', () => fireEvent.click(screen.getByRole('button', { name: 'KI' }))],
    ['Ctrl+Enter', (composer) => fireEvent.keyDown(composer, { key: 'Enter', ctrlKey: true })],
  ])('%s opens the bar in AI mode with the text and sends it at once', async (_name, handOver) => {
    const { data } = await mountPanel();
    const composer = typeInComposer('Morgen 10 Uhr Angebot an Lena');
    handOver(composer);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'KI-Eingabe' }).getAttribute('aria-pressed')).toBe('true');
    expect(commandField().value).toBe('Morgen 10 Uhr Angebot an Lena');
    expect(data.aiParse).toHaveBeenCalledTimes(1);
    expect(data.aiParse).toHaveBeenCalledWith('Morgen 10 Uhr Angebot an Lena', 'de');
    expect(screen.getByText('Die KI liest deinen Text …')).toBeTruthy();
  });
});

describe('command bar in the panel', () => {
  it('Ctrl+K opens it in search mode; running a list entry navigates and closes it; reopening starts fresh', async () => {
    await mountPanel('?view=home');
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(screen.getByRole('button', { name: 'KI-Eingabe' }).getAttribute('aria-pressed')).toBe('false');
    fireEvent.change(commandField(), { target: { value: 'später' } });
    fireEvent.keyDown(commandField(), { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('tab', { name: /^Später/ }).getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(commandField().value).toBe('');
  });

  it('a task created from the bar shows its toast in the tasks view', async () => {
    await mountPanel('?view=home');
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    fireEvent.change(commandField(), { target: { value: 'Steuer' } });
    fireEvent.keyDown(commandField(), { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('„Steuer“ für heute angelegt.')).toBeTruthy();
  });

  it('the host\'s command intent opens it in search mode', async () => {
    const { bridge } = await mountPanel('?view=home');
    act(() => bridge.bus.emit('panel:show', { view: 'home', requestedAt: Date.now(), intent: 'command' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    act(() => bridge.bus.emit('panel:show', { view: 'home', requestedAt: Date.now() }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('command bar and the other overlays', () => {
  it('opening settings closes it; it does not open over onboarding', async () => {
    const { bridge } = await mountPanel('?view=home');
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(screen.getByRole('dialog')).toBeTruthy();
    act(() => bridge.bus.emit('panel:settings', null));
    expect(screen.queryByRole('dialog')).toBeNull();
    cleanup();
    const again = await mountPanel('?view=home');
    act(() => {
      again.data.engine()!.receive('profiles', { ...profileRow(), onboarding_done: false });
    });
    expect(document.querySelector('[data-body]')!.getAttribute('data-body')).toBe('onboarding');
    fireEvent.keyDown(document.body, { key: 'k', ctrlKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
