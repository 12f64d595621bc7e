// @vitest-environment jsdom
// The dictation slots of the command bar (send mode Enter, AI mode) and of
// the task composer (send mode Ctrl+Enter, online only).
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ReadyState } from '../../core';
import { CommandBar } from '../../command/CommandBar';
import { answer, fakeData } from '../../command/testing';
import { withTexts } from '../../shell/testing';
import { TaskComposer } from '../../tasks/composer/TaskComposer';
import { createHarness } from '../../tasks/testing/harness';
import { FakeSpeechHost } from './testing';
import { VoiceContextProvider, type Voice } from './VoiceContext';

const NOW = '2026-12-09T09:00:00.000Z';
const flush = () => act(async () => {});
const START = 'Spracheingabe (Strg+M)';

afterEach(cleanup);
beforeAll(async () => {
  await import('./DictationControl');
});

function voiceWith(host: FakeSpeechHost): Voice {
  return { host, record: vi.fn(), openUrl: vi.fn() };
}

async function listen(host: FakeSpeechHost) {
  fireEvent.click(await screen.findByRole('button', { name: START }));
  await flush();
  host.lastStart().resolve();
  await flush();
  return host.lastStart().session;
}

describe('command bar dictation', () => {
  async function mount(online = true) {
    const data = fakeData(NOW);
    data.setConnected(online);
    data.aiParse.mockResolvedValue(answer());
    const host = new FakeSpeechHost();
    const voice = voiceWith(host);
    const onClose = vi.fn();
    render(
      withTexts(
        <VoiceContextProvider value={voice}>
          <CommandBar request={{ mode: 'search' }} data={data} onClose={onClose} navigate={vi.fn()} record={vi.fn()} openUrl={vi.fn()} supportAddress="help@example.org" />
        </VoiceContextProvider>,
      ),
    );
    await flush();
    const field = screen.getByRole('combobox', { name: 'Command Bar' }) as HTMLInputElement;
    return { data, host, voice, onClose, field };
  }

  it('starting switches to AI mode; the text is appended, the usage event recorded, and Enter sends it', async () => {
    const { data, host, voice, field } = await mount();
    fireEvent.change(field, { target: { value: 'Bitte ' } });
    const session = await listen(host);
    expect(screen.getByRole('button', { name: 'KI-Eingabe' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('status').textContent).toBe('Ich höre zu … Pause oder Strg+M beendet, Esc bricht ab.');
    act(() => host.emit('speech:end', { session, text: 'morgen Steuer machen', error: null }));
    expect(field.value).toBe('Bitte morgen Steuer machen');
    expect(document.activeElement).toBe(field);
    expect(voice.record).toHaveBeenCalledWith('voice_input_used');
    expect(screen.getByText('Text eingefügt. Prüfen, dann mit Enter an die KI.')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(data.aiParse).toHaveBeenCalledWith('Bitte morgen Steuer machen', 'de');
  });

  it('offline it reports "offline" in AI mode and does not start', async () => {
    const { host } = await mount(false);
    fireEvent.click(await screen.findByRole('button', { name: START }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Die KI-Eingabe braucht eine Verbindung.');
    expect(screen.getByRole('button', { name: 'KI-Eingabe' }).getAttribute('aria-pressed')).toBe('true');
    expect(host.calls).toEqual([]);
  });

  it('Escape while listening cancels and keeps the bar open; the next Escape closes it', async () => {
    const { host, onClose, field } = await mount();
    await listen(host);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(host.commands()).toEqual(['speech_start', 'speech_cancel']);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it('Enter while listening stops dictation and sends nothing', async () => {
    const { data, host, field } = await mount();
    fireEvent.change(field, { target: { value: 'Steuer' } });
    await listen(host);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(host.commands().at(-1)).toBe('speech_stop');
    expect(data.aiParse).not.toHaveBeenCalled();
  });
});

describe('composer dictation', () => {
  async function mount(online: boolean) {
    const h = createHarness(NOW);
    const state = { ...(h.controller.getState() as ReadyState), online };
    const host = new FakeSpeechHost();
    const voice = voiceWith(host);
    render(
      <VoiceContextProvider value={voice}>
        {h.wrap(<TaskComposer state={state} tab="today" today="2026-12-09" onCreated={vi.fn()} />)}
      </VoiceContextProvider>,
    );
    await flush();
    return { h, host, field: screen.getByRole('combobox', { name: 'Neue Task' }) as HTMLInputElement };
  }

  it('appends the dictated text to the title and hints at Ctrl+Enter; Ctrl+M starts from the field', async () => {
    const { host, field } = await mount(true);
    await screen.findByRole('button', { name: START });
    fireEvent.change(field, { target: { value: 'Anruf  ' } });
    fireEvent.keyDown(field, { key: 'm', ctrlKey: true });
    await flush();
    host.lastStart().resolve();
    await flush();
    act(() => host.emit('speech:end', { session: host.lastStart().session, text: 'morgen Steuer', error: null }));
    expect(field.value).toBe('Anruf morgen Steuer');
    expect(screen.getByText('Text eingefügt. Prüfen, dann mit Strg+Enter an die KI.')).toBeTruthy();
  });

  it('offline it shows the notice instead of starting', async () => {
    const { host } = await mount(false);
    fireEvent.click(await screen.findByRole('button', { name: START }));
    await flush();
    expect(screen.getByRole('alert').textContent).toContain('Die KI-Eingabe braucht eine Verbindung.');
    expect(host.calls).toEqual([]);
  });
});
