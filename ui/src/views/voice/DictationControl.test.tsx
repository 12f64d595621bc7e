// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { withTexts } from '../../shell/testing';
import { DictationSlot, dictationKeyDown, type DictationHandle } from './DictationSlot';
import { FakeSpeechHost } from './testing';
import { VoiceContextProvider, type Voice } from './VoiceContext';

afterEach(cleanup);
// The slot loads the control on first use; loading it once up front keeps
// the module's first transform out of the tests' waiting.
beforeAll(async () => {
  await import('./DictationControl');
});

const flush = () => act(async () => {});
const START = 'Spracheingabe (Strg+M)';
const STOP = 'Aufnahme beenden (Strg+M)';

/** A text field with a dictation slot in its input row, as the composer has it. */
function Field({ initial = '', sendMode = 'ctrlEnter', online = true }: { initial?: string; sendMode?: 'enter' | 'ctrlEnter'; online?: boolean }) {
  const [text, setText] = useState(initial);
  const [notice, setNotice] = useState<'offline' | null>(null);
  const handle = useRef<DictationHandle | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const now = useRef(text);
  now.current = text;
  return (
    <div className="row" onKeyDownCapture={(e) => dictationKeyDown(handle, e)}>
      <input aria-label="Feld" ref={input} value={text} onChange={(e) => setText(e.target.value)} />
      <DictationSlot
        sendMode={sendMode}
        handle={handle}
        getText={() => now.current}
        setText={setText}
        focusField={() => input.current?.focus()}
        mayStart={() => {
          setNotice(online ? null : 'offline');
          return online;
        }}
        notice={notice}
        onDismissNotice={() => setNotice(null)}
      />
    </div>
  );
}

async function mount(props: Parameters<typeof Field>[0] = {}, host: FakeSpeechHost | null = new FakeSpeechHost()) {
  const voice: Voice = { host, record: vi.fn(), openUrl: vi.fn() };
  const view = render(withTexts(<VoiceContextProvider value={voice}>{<Field {...props} />}</VoiceContextProvider>));
  await flush();
  return { host: host!, voice, view, field: screen.getByRole('textbox', { name: 'Feld' }) as HTMLInputElement };
}

/** Presses the button and lets the host answer that it listens. */
async function listen(host: FakeSpeechHost) {
  fireEvent.click(await screen.findByRole('button', { name: START }));
  await flush();
  host.lastStart().resolve();
  await flush();
  return host.lastStart().session;
}

const alertText = () => screen.queryByRole('alert')?.querySelector('p')?.textContent ?? null;
const buttons = () => screen.queryAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent);

describe('DictationControl', () => {
  it('is loaded and shown only where the host offers speech recognition', async () => {
    await mount({}, null);
    expect(screen.queryByRole('button', { name: START })).toBeNull();
    cleanup();
    await mount();
    const button = await screen.findByRole('button', { name: START });
    expect(button.getAttribute('aria-pressed')).toBe('false');
  });

  it('shows each phase in the button and the live line', async () => {
    const { host } = await mount();
    fireEvent.click(await screen.findByRole('button', { name: START }));
    expect(screen.getByRole('status').textContent).toBe('Mikrofon startet …');
    expect(screen.getByRole('button', { name: STOP }).getAttribute('aria-pressed')).toBe('true');
    await flush();
    host.lastStart().resolve();
    await flush();
    expect(screen.getByRole('status').textContent).toBe('Ich höre zu … Pause oder Strg+M beendet, Esc bricht ab.');
    act(() => host.emit('speech:partial', { session: host.lastStart().session, text: 'morgen Steu' }));
    expect(screen.getByText('„morgen Steu“')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: STOP }));
    expect(screen.getByRole('status').textContent).toBe('Text wird übernommen …');
    expect(screen.getByText('„morgen Steu“')).toBeTruthy();
  });

  it('appends the text to the field ("Anruf" + two spaces + "morgen Steuer"), gives the focus back and records the usage event', async () => {
    const { host, field, voice } = await mount({ initial: 'Anruf  ' });
    const session = await listen(host);
    act(() => host.emit('speech:end', { session, text: 'morgen  Steuer', error: null }));
    expect(field.value).toBe('Anruf morgen Steuer');
    expect(document.activeElement).toBe(field);
    expect(voice.record).toHaveBeenCalledTimes(1);
    expect(voice.record).toHaveBeenCalledWith('voice_input_used');
    expect(screen.getByRole('status').textContent).toBe('Text eingefügt. Prüfen, dann mit Strg+Enter an die KI.');
  });

  it('the hint after insertion follows the send mode', async () => {
    const { host } = await mount({ sendMode: 'enter' });
    const session = await listen(host);
    act(() => host.emit('speech:end', { session, text: 'Steuer', error: null }));
    expect(screen.getByRole('status').textContent).toBe('Text eingefügt. Prüfen, dann mit Enter an die KI.');
  });

  it('an end with only whitespace inserts nothing and shows no hint', async () => {
    const { host, field, voice } = await mount({ initial: 'Anruf' });
    const session = await listen(host);
    act(() => host.emit('speech:end', { session, text: ' \n ', error: null }));
    expect(field.value).toBe('Anruf');
    expect(screen.queryByText(/Text eingefügt/)).toBeNull();
    expect(voice.record).not.toHaveBeenCalled();
  });

  const ERRORS: [string, string, string | null][] = [
    ['privacy', 'Die „Online-Spracherkennung“ ist in Windows aus (Datenschutz → Spracherkennung). Schaltest du sie ein, verarbeitet Microsoft deine Sprache; Tovira erhält nur den Text.', 'ms-settings:privacy-speech'],
    ['microphone', 'Windows erlaubt keinen Zugriff aufs Mikrofon (Datenschutz → Mikrofon).', 'ms-settings:privacy-microphone'],
    ['no_microphone', 'Kein Mikrofon gefunden, oder es ist belegt.', null],
    ['language', 'Für diese Sprache fehlt die Windows-Spracherkennung.', 'ms-settings:speech'],
    ['network', 'Die Windows-Spracherkennung ist nicht erreichbar. Bitte Verbindung prüfen.', null],
    ['no_speech', 'Nichts verstanden. Bitte noch einmal.', null],
    ['unsupported', 'Spracheingabe gibt es auf diesem Gerät nicht.', null],
    ['unknown', 'Spracheingabe fehlgeschlagen. Bitte Mikrofon und Windows-Spracheinstellungen prüfen.', null],
    ['something_new', 'Spracheingabe fehlgeschlagen. Bitte Mikrofon und Windows-Spracheinstellungen prüfen.', null],
  ];
  it.each(ERRORS)('the end code %s shows its text and its buttons', async (code, text, page) => {
    const { host, voice } = await mount();
    const session = await listen(host);
    act(() => host.emit('speech:end', { session, text: '', error: code }));
    expect(alertText()).toBe(text);
    const settings = screen.queryByRole('button', { name: 'Windows-Einstellungen öffnen' });
    expect(settings !== null).toBe(page !== null);
    if (settings) {
      fireEvent.click(settings);
      expect(voice.openUrl).toHaveBeenCalledWith(page);
    }
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed speech_start shows its code the same way', async () => {
    const { host } = await mount();
    fireEvent.click(await screen.findByRole('button', { name: START }));
    await flush();
    host.lastStart().reject('microphone');
    await flush();
    expect(alertText()).toBe('Windows erlaubt keinen Zugriff aufs Mikrofon (Datenschutz → Mikrofon).');
    expect(buttons()).toContain('Windows-Einstellungen öffnen');
  });

  it('offline the host component refuses and its notice shows instead; "Schließen" drops it', async () => {
    const { host } = await mount({ online: false });
    fireEvent.click(await screen.findByRole('button', { name: START }));
    await flush();
    expect(alertText()).toBe('Die KI-Eingabe braucht eine Verbindung.');
    expect(host.calls).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Schließen' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('late events of an old session are ignored', async () => {
    const { host, field } = await mount();
    const old = await listen(host);
    fireEvent.keyDown(field, { key: 'Escape' });
    const now = await listen(host);
    act(() => {
      host.emit('speech:partial', { session: old, text: 'alt' });
      host.emit('speech:end', { session: old, text: 'alt', error: null });
    });
    expect(field.value).toBe('');
    expect(screen.queryByText('„alt“')).toBeNull();
    expect(screen.getByRole('button', { name: STOP })).toBeTruthy();
    act(() => host.emit('speech:end', { session: now, text: 'neu', error: null }));
    expect(field.value).toBe('neu');
  });

  it('unmounting cancels the current session at the host', async () => {
    const { host, view } = await mount();
    const session = await listen(host);
    view.unmount();
    expect(host.calls.at(-1)).toEqual(['speech_cancel', session]);
  });

  it('Ctrl+M and Meta+M toggle before other handlers; pressed twice while starting only start and cancel are sent', async () => {
    const { host, field } = await mount();
    await screen.findByRole('button', { name: START });
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    fireEvent.keyDown(field, { key: 'm', ctrlKey: true });
    await flush();
    fireEvent.keyDown(field, { key: 'M', ctrlKey: true });
    await flush();
    expect(host.commands()).toEqual(['speech_start', 'speech_cancel']);
    expect(outside).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: 'm', metaKey: true });
    await flush();
    host.lastStart().resolve();
    await flush();
    fireEvent.keyDown(field, { key: 'm', metaKey: true });
    expect(host.commands().at(-1)).toBe('speech_stop');
    // Ctrl+Alt+M is not the shortcut.
    document.removeEventListener('keydown', outside);
  });

  it('during a session Escape cancels without reaching the panel, and Enter stops instead of submitting', async () => {
    const { host, field } = await mount();
    const panelKeys = vi.fn();
    document.addEventListener('keydown', panelKeys);
    await listen(host);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(host.commands().at(-1)).toBe('speech_stop');
    expect(panelKeys).not.toHaveBeenCalled();
    act(() => host.emit('speech:end', { session: host.lastStart().session, text: '', error: null }));
    await listen(host);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(host.commands().at(-1)).toBe('speech_cancel');
    expect(panelKeys).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: START })).toBeTruthy();
    // Idle, Escape and Enter go on as usual.
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(panelKeys).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(field, { key: 'm', ctrlKey: true, altKey: true });
    expect(panelKeys).toHaveBeenCalledTimes(3);
    document.removeEventListener('keydown', panelKeys);
  });
});
