// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { StrictMode } from 'react';
import type { Task } from '../../core';
import { fakeTimers, withTexts } from '../../shell/testing';
import type { Language } from '../../texts/catalogue';
import { GameView, type GameViewProps } from './GameView';
import { GameReportStore } from './report';
import { FakeGameOps, gameState, TEAM } from './testing';
import { GameError, type GameSession, type GameState } from './logic/answers';
import { STATE_REFRESH_MS } from './logic/loading';

// 2026-12-13 10:00 in Vienna, a Sunday of ISO week 50.
const NOW = Date.parse('2026-12-13T09:00:00Z');
const SITE = 'https://tovira.example/site/';
const ADDRESS = 'https://tovira.example/site/games/task-snake/1.0.0';
const session: GameSession = {
  session_id: 'sess-1',
  token: 'tok-secret',
  seed: 4242,
  game_key: 'task-snake',
  bundle_version: '1.0.0',
  week_start: '2026-12-07',
  scored: true,
};
const telemetry = { durationMs: 60000, steps: 900, items: 12, inputs: 40, fps: 60 };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(over: Partial<GameViewProps> = {}, language: Language = 'de', strict = false) {
  const ops = new FakeGameOps();
  const report = new GameReportStore();
  const record = vi.fn();
  const copy = vi.fn(async (_: string) => {});
  let props: GameViewProps = {
    ops,
    online: true,
    visible: true,
    tasks: [],
    userId: 'u1',
    timeZone: 'Europe/Vienna',
    siteUrl: SITE,
    report,
    timers: fakeTimers,
    record,
    copy,
    reducedMotion: () => true,
    ...over,
  };
  const view = () => (strict ? <StrictMode><GameView {...props} /></StrictMode> : <GameView {...props} />);
  const utils = render(withTexts(view(), language));
  const rerender = (patch: Partial<GameViewProps>) => {
    props = { ...props, ...patch };
    utils.rerender(withTexts(view(), language));
  };
  return { ...utils, ops, report, record, copy, rerender };
}

const flush = () => act(async () => {});

async function loaded(over: Partial<GameViewProps> = {}, state: GameState = gameState(), language: Language = 'de') {
  const m = mount(over, language);
  await act(async () => m.ops.answer('state', state));
  return m;
}

const frame = () => screen.getByTestId('game-board').querySelector('iframe')!;
/** The messages posted to the frame since the spy was set. */
function spyFrame() {
  const spy = vi.spyOn(frame().contentWindow!, 'postMessage');
  return { spy, messages: () => spy.mock.calls.map((c) => c[0]), origins: () => spy.mock.calls.map((c) => c[1]) };
}
function fromFrame(data: unknown, source: Window | null = frame().contentWindow) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { data, source }));
  });
}
const overlayKind = () => screen.queryByTestId('game-overlay')?.getAttribute('data-kind') ?? null;
const button = (name: string) => screen.getByRole('button', { name });

/** Loaded, the frame ready, "Starten" pressed and the session answered. */
async function running(over: Partial<GameViewProps> = {}, state: GameState = gameState()) {
  const m = await loaded(over, state);
  const f = spyFrame();
  fromFrame({ v: 1, type: 'ready', game: 'Task Snake' });
  fireEvent.click(button('Starten'));
  await act(async () => m.ops.answer('start', { status: 'ok', session }));
  return { ...m, ...f };
}

describe('loading the state', () => {
  it('shows "Spiel wird geladen …", then the week, the board and the team section; reports the day', async () => {
    const { ops, report } = mount();
    expect(screen.getByTestId('game-placeholder').textContent).toBe('Spiel wird geladen …');
    await act(async () => ops.answer('state', gameState({ scored_today: 1, done_today: 4 })));
    expect(screen.getByText('Spiel der Woche · KW 50')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Task Snake');
    expect(screen.getByText(/Steuere die Schlange/)).toBeTruthy();
    expect(screen.getByTestId('game-footer').textContent).toBe('Noch 2 gewertete Runden heute');
    expect(screen.getByText('Ab Montag: Inbox Breakout')).toBeTruthy();
    expect(screen.getByTestId('game-best').textContent).toBe('30');
    expect(screen.getByText('Spiel mit Team oder Freunden')).toBeTruthy();
    expect(report.getState()).toEqual({ scoredToday: 1, backend: { today: '2026-12-13', done_today: 4 } });
  });

  it('the frame is sealed: scripts only, no referrer, the week game address, not focusable outside a round', async () => {
    await loaded();
    const f = frame();
    expect(f.getAttribute('sandbox')).toBe('allow-scripts');
    expect(f.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(f.getAttribute('src')).toBe(ADDRESS);
    expect(f.getAttribute('title')).toBe('Spielfeld Task Snake');
    expect(f.tabIndex).toBe(-1);
  });

  it('loads again every 15 minutes while online, and not while offline', async () => {
    const { ops, rerender } = await loaded();
    expect(ops.state).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(STATE_REFRESH_MS - 1));
    expect(ops.state).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(ops.state).toHaveBeenCalledTimes(2);
    await act(async () => ops.answer('state', gameState()));
    rerender({ online: false });
    await act(async () => vi.advanceTimersByTime(3 * STATE_REFRESH_MS));
    expect(ops.state).toHaveBeenCalledTimes(2);
  });

  it('a failed refresh keeps the state shown', async () => {
    const { ops } = await loaded();
    await act(async () => vi.advanceTimersByTime(STATE_REFRESH_MS));
    await act(async () => ops.fail('state', new GameError(500)));
    expect(overlayKind()).toBe('ready');
    expect(screen.queryByTestId('game-placeholder')).toBeNull();
  });

  const placeholders: [string, Partial<GameViewProps>, ((ops: FakeGameOps) => void) | null, string, boolean][] = [
    ['offline without a state', { online: false }, null, 'Das Spiel braucht eine Verbindung.', false],
    ['a load without a response', {}, (ops) => ops.fail('state', new GameError(0)), 'Das Spiel braucht eine Verbindung.', false],
    ['a failed load', {}, (ops) => ops.fail('state', new GameError(500)), 'Das Spiel ist gerade nicht erreichbar.', true],
    ['no week', {}, (ops) => ops.answer('state', gameState({ week: null })), 'Diese Woche gibt es noch kein Spiel.', false],
    [
      'a version "1.2"',
      {},
      (ops) => ops.answer('state', gameState({ week: { week_start: '2026-12-07', game_key: 'task-snake', bundle_version: '1.2' } })),
      'Diese Woche gibt es noch kein Spiel.',
      false,
    ],
  ];
  it.each(placeholders)('%s shows its placeholder', async (_, over, settle, text, retry) => {
    const { ops } = mount(over);
    if (settle) await act(async () => settle(ops));
    expect(screen.getByTestId('game-placeholder').textContent).toContain(text);
    expect(screen.queryByRole('button', { name: 'Erneut versuchen' }) !== null).toBe(retry);
    expect(screen.queryByTestId('game-board')).toBeNull();
  });

  it('"Erneut versuchen" loads again', async () => {
    const { ops } = mount();
    await act(async () => ops.fail('state', new GameError(503)));
    fireEvent.click(button('Erneut versuchen'));
    await act(async () => ops.answer('state', gameState()));
    expect(overlayKind()).toBe('ready');
  });
});

describe('the unlock on the board', () => {
  const done = (n: number): Task[] =>
    Array.from({ length: n }, (_, i) => ({
      id: `t${i}`, status: 'done', completed_at: `2026-12-13T0${i}:15:00Z`, parent_task_id: null, assignee_id: null, created_by: 'u1', deleted_at: null,
    }) as unknown as Task);

  const cases: [string, Task[], Partial<GameState>, string | null, string][] = [
    ['two local tasks', done(2), { done_today: 0 }, 'Noch 1 Task bis zur Pause', '2 von 3 erledigt'],
    ['nothing done', [], { done_today: 0 }, 'Noch 3 Tasks bis zur Pause', '0 von 3 erledigt'],
    ["the backend's 4 for yesterday", [], { done_today: 4, today: '2026-12-12' }, 'Noch 3 Tasks bis zur Pause', '0 von 3 erledigt'],
    ["the backend's 3 for today", [], { done_today: 3 }, null, 'Noch 3 gewertete Runden heute'],
    ['three local tasks, all rounds scored', done(3), { done_today: 0, scored_today: 5 }, null, '3 von 3 Runden gewertet'],
  ];
  it.each(cases)('%s', async (_, tasks, patch, title, footer) => {
    await loaded({ tasks }, gameState(patch));
    if (title === null) {
      expect(overlayKind()).toBe('ready');
    } else {
      expect(overlayKind()).toBe('locked');
      expect(screen.getByRole('heading', { name: title })).toBeTruthy();
      expect(screen.getByText('Das Spiel schaltet sich frei, sobald du heute 3 Tasks erledigt hast.')).toBeTruthy();
      expect(screen.getByRole('progressbar')).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Starten' })).toBeNull();
    }
    expect(screen.getByTestId('game-footer').textContent).toBe(footer);
  });
});

describe('a round', () => {
  it('start → "ready" → "config" and "start" are posted to the frame with origin "*", and the frame takes the focus', async () => {
    const { ops } = await loaded();
    const { messages, origins } = spyFrame();
    fireEvent.click(button('Starten'));
    expect(ops.start).toHaveBeenCalledTimes(1);
    expect(button('Starten').hasAttribute('disabled')).toBe(true);
    await act(async () => ops.answer('start', { status: 'ok', session }));
    expect(messages()).toEqual([]);
    fromFrame({ v: 1, type: 'ready', game: 'Task Snake' });
    expect(messages()).toEqual([
      { v: 1, type: 'config', label: 'Spielfeld Task Snake', reducedMotion: true },
      { v: 1, type: 'start', seed: 4242 },
    ]);
    expect(origins()).toEqual(['*', '*']);
    expect(overlayKind()).toBeNull();
    expect(document.activeElement).toBe(frame());
    expect(frame().tabIndex).toBe(0);
  });

  it('with the frame already ready, the session starts the game at once', async () => {
    const { messages } = await running();
    expect(messages()).toEqual([
      { v: 1, type: 'config', label: 'Spielfeld Task Snake', reducedMotion: true },
      { v: 1, type: 'start', seed: 4242 },
    ]);
    expect(screen.getByTestId('game-view').getAttribute('data-phase')).toBe('running');
  });

  it('"score" and "time" show on the board; "end" submits and shows the result; the state reloads', async () => {
    const { ops, record } = await running();
    fromFrame({ v: 1, type: 'score', score: 12 });
    fromFrame({ v: 1, type: 'time', secondsLeft: 41 });
    expect(screen.getByTestId('game-points').textContent).toBe('12');
    expect(screen.getByTestId('game-points').getAttribute('aria-live')).toBe('polite');
    expect(screen.getByTestId('game-time').textContent).toBe('41 s');
    fromFrame({ v: 1, type: 'end', finalScore: 42, telemetry });
    expect(ops.callsOf('finish')).toEqual([[{ session_id: 'sess-1', token: 'tok-secret', score: 42, telemetry }]]);
    expect(overlayKind()).toBe('over');
    expect(button('Nochmal').hasAttribute('disabled')).toBe(true);
    await act(async () => ops.answer('finish', { status: 'ok', result: { valid: true, scored: true, score: 42, best: 42 } }));
    expect(screen.getByText('Runde vorbei · 42 Punkte')).toBeTruthy();
    expect(screen.getByText('Neuer Rekord!')).toBeTruthy();
    expect(screen.getByTestId('game-best').textContent).toBe('42');
    expect(button('Nochmal').hasAttribute('disabled')).toBe(false);
    expect(record).toHaveBeenCalledWith({ name: 'game_played', props: { game: 'task-snake', scored: true } });
    expect(ops.state).toHaveBeenCalledTimes(2);
  });

  const outcomes: [string, (ops: FakeGameOps) => void, string[], boolean][] = [
    ['valid but not scored', (ops) => ops.answer('finish', { status: 'ok', result: { valid: true, scored: false, score: 50 } }), ['Übungsrunde – zählt nicht mehr für die Bestenliste.'], true],
    ['not valid', (ops) => ops.answer('finish', { status: 'ok', result: { valid: false, scored: false, score: 50 } }), ['Diese Runde konnte nicht gewertet werden.'], false],
    ['"ended"', (ops) => ops.answer('finish', { status: 'ended' }), ['Diese Runde konnte nicht gewertet werden.'], false],
    ['no response', (ops) => ops.fail('finish', new GameError(0)), ['Das Spiel braucht eine Verbindung.'], false],
  ];
  it.each(outcomes)('a score answer %s', async (_, settle, texts, challenge) => {
    const { ops } = await running();
    fromFrame({ v: 1, type: 'end', finalScore: 50, telemetry });
    await act(async () => settle(ops));
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Herausfordern' }) !== null).toBe(challenge);
    expect(screen.queryByText('Neuer Rekord!')).toBeNull();
  });

  it('"Herausfordern": the link in a field, copied, then the copied note; "challenge_sent" recorded', async () => {
    const { ops, record, copy } = await running({}, gameState());
    fromFrame({ v: 1, type: 'end', finalScore: 7, telemetry });
    await act(async () => ops.answer('finish', { status: 'ok', result: { valid: true, scored: false, score: 7 } }));
    fireEvent.click(button('Herausfordern'));
    expect(ops.callsOf('challenge')).toEqual([['sess-1']]);
    await act(async () => ops.answer('challenge', 'ABC123'));
    const field = screen.getByRole('textbox', { name: 'Link zur Herausforderung' }) as HTMLInputElement;
    expect(field.value).toBe('https://tovira.example/site/play/ABC123');
    expect(field.readOnly).toBe(true);
    expect(copy).toHaveBeenCalledWith('https://tovira.example/site/play/ABC123');
    expect(screen.getByRole('status').textContent).toBe('Link kopiert – teile ihn mit deinem Team.');
    expect(record).toHaveBeenCalledWith({ name: 'challenge_sent' });
    // "Nochmal" clears the link.
    fireEvent.click(button('Nochmal'));
    expect(screen.queryByRole('textbox', { name: 'Link zur Herausforderung' })).toBeNull();
  });

  it('the English challenge link lives under "/en"', async () => {
    const ops0 = await loaded({}, gameState(), 'en');
    spyFrame();
    fromFrame({ v: 1, type: 'ready', game: 'Task Snake' });
    fireEvent.click(button('Start'));
    await act(async () => ops0.ops.answer('start', { status: 'ok', session }));
    fromFrame({ v: 1, type: 'end', finalScore: 7, telemetry });
    await act(async () => ops0.ops.answer('finish', { status: 'ok', result: { valid: true, scored: true, score: 7 } }));
    fireEvent.click(button('Challenge'));
    await act(async () => ops0.ops.answer('challenge', 'XY'));
    expect((screen.getByRole('textbox', { name: 'Challenge link' }) as HTMLInputElement).value).toBe('https://tovira.example/site/en/play/XY');
  });

  const ignored: [string, () => Window | null, unknown][] = [
    ['from another window', () => window, { v: 1, type: 'score', score: 99 }],
    ['with v 2', () => frame().contentWindow, { v: 2, type: 'score', score: 99 }],
    ['of unknown type', () => frame().contentWindow, { v: 1, type: 'cheat', score: 99 }],
    ['with a negative score', () => frame().contentWindow, { v: 1, type: 'score', score: -1 }],
    ['as a text', () => frame().contentWindow, '{"v":1,"type":"score","score":99}'],
  ];
  it.each(ignored)('a "score" message %s changes nothing', async (_, source, data) => {
    const { ops } = await running();
    fromFrame(data, source());
    fromFrame({ v: 1, type: 'end', finalScore: 99, telemetry }, window);
    expect(screen.getByTestId('game-points').textContent).toBe('0');
    expect(ops.finish).not.toHaveBeenCalled();
    expect(overlayKind()).toBeNull();
  });

  it('a "ready" from another window starts nothing', async () => {
    const { ops } = await loaded();
    const { messages } = spyFrame();
    fireEvent.click(button('Starten'));
    await act(async () => ops.answer('start', { status: 'ok', session }));
    fromFrame({ v: 1, type: 'ready', game: 'Task Snake' }, window);
    expect(messages()).toEqual([]);
    expect(screen.getByTestId('game-view').getAttribute('data-phase')).toBe('starting');
  });

  it('the arrow keys and W, A, S, D steer while running; auto-repeat and other keys do not', async () => {
    const { messages, spy } = await running();
    spy.mockClear();
    fireEvent.keyDown(document, { key: 'ArrowLeft' });
    fireEvent.keyDown(document, { key: 'ArrowLeft', repeat: true });
    fireEvent.keyUp(document, { key: 'ArrowLeft' });
    fireEvent.keyDown(document, { key: 'W' });
    fireEvent.keyDown(document, { key: ' ' });
    fireEvent.keyDown(document, { key: 'x' });
    expect(messages()).toEqual([
      { v: 1, type: 'input', key: 'left', pressed: true },
      { v: 1, type: 'input', key: 'left', pressed: false },
      { v: 1, type: 'input', key: 'up', pressed: true },
    ]);
  });

  it('the on-screen buttons: four for Task Snake, pressed on pointer down, released on leave; Enter presses for 150 ms', async () => {
    const { messages, spy } = await running();
    spy.mockClear();
    const controls = screen.getByTestId('game-controls');
    expect([...controls.querySelectorAll('button')].map((b) => b.getAttribute('aria-label'))).toEqual(['Hoch', 'Links', 'Runter', 'Rechts']);
    fireEvent.pointerDown(button('Hoch'));
    fireEvent.pointerLeave(button('Hoch'));
    fireEvent.keyDown(button('Rechts'), { key: 'Enter' });
    expect(messages()).toEqual([
      { v: 1, type: 'input', key: 'up', pressed: true },
      { v: 1, type: 'input', key: 'up', pressed: false },
      { v: 1, type: 'input', key: 'right', pressed: true },
    ]);
    act(() => vi.advanceTimersByTime(149));
    expect(messages()).toHaveLength(3);
    act(() => vi.advanceTimersByTime(1));
    expect(messages()[3]).toEqual({ v: 1, type: 'input', key: 'right', pressed: false });
  });

  it('"Inbox Breakout" shows only the left and right buttons, disabled outside a round', async () => {
    await loaded({}, gameState({ week: { week_start: '2026-12-07', game_key: 'inbox-breakout', bundle_version: '2.0.0' } }));
    const buttons = [...screen.getByTestId('game-controls').querySelectorAll('button')];
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Links', 'Rechts']);
    expect(buttons.every((b) => b.disabled)).toBe(true);
  });

  it('hiding the panel pauses; only "Weiter" resumes', async () => {
    const { messages, spy, rerender } = await running();
    spy.mockClear();
    rerender({ visible: false });
    expect(messages()).toEqual([{ v: 1, type: 'pause' }]);
    expect(overlayKind()).toBe('paused');
    expect(screen.getByText('Pausiert')).toBeTruthy();
    rerender({ visible: true });
    fireEvent.keyDown(document, { key: 'ArrowUp' });
    fromFrame({ v: 1, type: 'ready', game: 'Task Snake' });
    expect(overlayKind()).toBe('paused');
    expect(messages().filter((m) => (m as { type: string }).type !== 'config')).toEqual([{ v: 1, type: 'pause' }]);
    fireEvent.click(button('Weiter'));
    expect(messages().at(-1)).toEqual({ v: 1, type: 'resume' });
    expect(overlayKind()).toBeNull();
    expect(document.activeElement).toBe(frame());
  });

  it('the page becoming hidden pauses too', async () => {
    const { messages, spy } = await running();
    spy.mockClear();
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    hidden.mockRestore();
    expect(messages()).toEqual([{ v: 1, type: 'pause' }]);
  });

  it('leaving during a round submits the score with zero telemetry and ignores the answer', async () => {
    const { ops, unmount, record } = await running();
    fromFrame({ v: 1, type: 'score', score: 17 });
    unmount();
    expect(ops.callsOf('finish')).toEqual([
      [{ session_id: 'sess-1', token: 'tok-secret', score: 17, telemetry: { durationMs: 0, steps: 0, items: 0, inputs: 0, fps: 0 } }],
    ]);
    await act(async () => ops.answer('finish', { status: 'ok', result: { valid: true, scored: true, score: 17 } }));
    expect(record).not.toHaveBeenCalled();
    expect(ops.state).toHaveBeenCalledTimes(1);
  });

  it('leaving outside a round submits nothing', async () => {
    const { ops, unmount } = await loaded();
    unmount();
    expect(ops.finish).not.toHaveBeenCalled();
  });
});

describe('under StrictMode (as the page runs)', () => {
  it('a round, its challenge and a team answer still arrive', async () => {
    const { ops } = mount({}, 'de', true);
    await act(async () => {
      while (ops.waiting('state') > 0) ops.answer('state', gameState());
    });
    spyFrame();
    fromFrame({ v: 1, type: 'ready', game: 'Task Snake' });
    fireEvent.click(button('Starten'));
    await act(async () => ops.answer('start', { status: 'ok', session }));
    fromFrame({ v: 1, type: 'end', finalScore: 5, telemetry });
    await act(async () => ops.answer('finish', { status: 'ok', result: { valid: true, scored: true, score: 5 } }));
    fireEvent.click(button('Herausfordern'));
    await act(async () => ops.answer('challenge', 'C1'));
    expect(screen.getByRole('textbox', { name: 'Link zur Herausforderung' })).toBeTruthy();
    fireEvent.click(button('Team beitreten'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Einladungslink' }), { target: { value: 'x' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Team beitreten' }).at(-1)!);
    await act(async () => ops.answer('joinTeam', null));
    expect(screen.getByText('Dieser Einladungslink ist ungültig.')).toBeTruthy();
  });
});

describe('session answers', () => {
  const cases: [string, (ops: FakeGameOps) => void, string | null, boolean][] = [
    ['locked', (ops) => ops.answer('start', { status: 'locked', missing: 1 }), null, true],
    ['limit', (ops) => ops.answer('start', { status: 'limit' }), 'Das Spiel ist gerade nicht erreichbar.', true],
    ['no_game', (ops) => ops.answer('start', { status: 'no_game' }), 'Das Spiel ist gerade nicht erreichbar.', true],
    ['offline', (ops) => ops.fail('start', new GameError(0)), 'Das Spiel braucht eine Verbindung.', false],
    ['a server failure', (ops) => ops.fail('start', new GameError(500)), 'Das Spiel ist gerade nicht erreichbar.', false],
  ];
  it.each(cases)('%s', async (_, settle, error, reloads) => {
    const { ops } = await loaded();
    fireEvent.click(button('Starten'));
    await act(async () => settle(ops));
    expect(screen.queryByTestId('game-error')?.textContent ?? null).toBe(error);
    if (error) expect(screen.getByRole('alert').textContent).toBe(error);
    expect(overlayKind()).toBe('ready');
    expect(button('Starten').hasAttribute('disabled')).toBe(false);
    expect(ops.state).toHaveBeenCalledTimes(reloads ? 2 : 1);
  });
});

describe('team section', () => {
  it('join answering null says the link is not valid and keeps the form', async () => {
    const { ops } = await loaded();
    fireEvent.click(button('Team beitreten'));
    const field = screen.getByRole('textbox', { name: 'Einladungslink' });
    const submit = () => screen.getAllByRole('button', { name: 'Team beitreten' }).at(-1)!;
    expect(submit().hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: '   ' } });
    expect(submit().hasAttribute('disabled')).toBe(true);
    fireEvent.change(field, { target: { value: ' https://tovira.example/team/nope ' } });
    fireEvent.click(submit());
    expect(ops.callsOf('joinTeam')).toEqual([['https://tovira.example/team/nope']]);
    expect(submit().hasAttribute('disabled')).toBe(true);
    await act(async () => ops.answer('joinTeam', null));
    expect(screen.getByRole('alert').textContent).toBe('Dieser Einladungslink ist ungültig.');
    expect(screen.getByRole('textbox', { name: 'Einladungslink' })).toBeTruthy();
    expect(ops.state).toHaveBeenCalledTimes(1);
  });

  it('creating a team closes the form and reloads; a failure says the game is not available', async () => {
    const { ops } = await loaded();
    fireEvent.click(button('Team gründen'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Teamname' }), { target: { value: 'Kernteam' } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Team gründen' }).at(-1)!);
    await act(async () => ops.fail('createTeam', new GameError(500)));
    expect(screen.getByRole('alert').textContent).toBe('Das Spiel ist gerade nicht erreichbar.');
    fireEvent.click(screen.getAllByRole('button', { name: 'Team gründen' }).at(-1)!);
    await act(async () => ops.answer('createTeam', 't1'));
    expect(screen.queryByRole('textbox', { name: 'Teamname' })).toBeNull();
    expect(ops.state).toHaveBeenCalledTimes(2);
  });

  it('with a team: the leaderboard in order with "Du", the goal, the invitation link and leaving', async () => {
    const { ops, copy } = await loaded({}, gameState({ team: TEAM }));
    expect(screen.getByText('Bestenliste')).toBeTruthy();
    expect(screen.getByText('Kernteam')).toBeTruthy();
    const rows = [...screen.getByRole('list').querySelectorAll('li')].map((li) => li.textContent);
    expect(rows).toEqual(['1Ada50', '2Du20']);
    expect(screen.getByText('12 / 40 Tasks')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Team-Ziel diese Woche' }).getAttribute('aria-valuenow')).toBe('30');
    expect(screen.queryByText('Ziel erreicht – alle bekommen das Abzeichen.')).toBeNull();
    fireEvent.click(button('Einladungslink kopieren'));
    await flush();
    expect(copy).toHaveBeenCalledWith('https://tovira.example/site/team/inv-42');
    expect(screen.getByRole('status').textContent).toBe('Einladungslink kopiert.');
    fireEvent.click(button('Team verlassen'));
    await act(async () => ops.answer('leaveTeam', null));
    expect(ops.state).toHaveBeenCalledTimes(2);
  });

  const goals: [string, Partial<typeof TEAM>, string, string, boolean, boolean][] = [
    ['a goal of 0', { goal: 0, progress: 0, leaderboard: [] }, '0 / 0 Tasks', '0', false, true],
    ['a goal reached', { goal: 10, progress: 14 }, '14 / 10 Tasks', '100', true, false],
    ['a team by mail domain', { by_domain: true }, '12 / 40 Tasks', '30', false, false],
  ];
  it.each(goals)('%s', async (_, patch, figures, percent, reached, empty) => {
    await loaded({}, gameState({ team: { ...TEAM, ...patch } }));
    expect(screen.getByText(figures)).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Team-Ziel diese Woche' }).getAttribute('aria-valuenow')).toBe(percent);
    expect(screen.queryByText('Ziel erreicht – alle bekommen das Abzeichen.') !== null).toBe(reached);
    expect(screen.queryByText('Diese Woche hat noch niemand gespielt.') !== null).toBe(empty);
    expect(screen.queryByRole('button', { name: 'Team verlassen' }) !== null).toBe(!patch.by_domain);
  });
});
