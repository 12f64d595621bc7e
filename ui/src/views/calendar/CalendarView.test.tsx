// @vitest-environment jsdom
import { act, cleanup, createEvent, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReadyState } from '../../core/controller/viewState';
import { FakeTime } from '../../core/net/testing/fakeTime';
import { ShellContext, type ShellApi } from '../../shell/ShellContext';
import { readyState, withTexts } from '../../shell/testing';
import { CalendarView } from './CalendarView';

afterEach(cleanup);

// Monday 10 March 2025, 10:01 in Vienna.
const NOW = Date.parse('2025-03-10T09:01:00Z');
const CONN = { id: 'c1', provider: 'google', status: 'active', account_email: 'a@x.at', last_sync_at: null, last_error: null, tasks_account: false, blocks_target: false, calendar_selection: { hidden: false }, calendars: [{ id: 'work', name: 'Arbeit', color: null, primary: true, default: true }, { id: 'hidden', name: 'H', color: null, primary: false, default: true }] };
const event = (id: string, over: Record<string, unknown> = {}) => ({
  id, integration_id: 'c1', calendar_id: 'work', calendar_name: 'Arbeit', calendar_color: '#1a73e8', external_id: id, title: id,
  starts_at: '2025-03-10T10:00:00Z', ends_at: '2025-03-10T11:00:00Z', all_day: false, start_date: null, end_date: null, busy: true,
  location: null, meeting_url: null, html_link: null, ...over,
});
const task = (id: string, over: Record<string, unknown> = {}) => ({
  id, created_by: 'u1', assignee_id: null, project_id: null, list_id: null, parent_task_id: null, title: id, notes: null, status: 'todo',
  priority: 0, due_date: null, due_time: null, duration_min: null, recurrence_rule: null, source: 'manual', sort_key: 'a0',
  completed_at: null, created_at: '2025-01-01T00:00:00Z', deleted_at: null, field_clock: {}, ...over,
});

function mount(patch: Record<string, unknown>, opts: { focus?: boolean } = {}) {
  const state = readyState({ connections: [CONN], ...patch }) as ReadyState;
  const dispatch = vi.fn((_a: string, _i: unknown) => ({ client_id: 'm1' }) as never);
  const shell = { toast: vi.fn(), navigate: vi.fn() } as unknown as ShellApi;
  const openUrl = vi.fn();
  const time = new FakeTime(NOW);
  const view = (s: ReadyState, d: typeof dispatch) =>
    withTexts(
      <ShellContext.Provider value={shell}>
        <CalendarView state={s} data={{ dispatch: d }} panel={{ focusMode: opts.focus ?? false, setFocusMode: vi.fn() }} openUrl={openUrl} now={time.now} scheduler={time} />
      </ShellContext.Provider>,
    );
  const { rerender } = render(view(state, dispatch));
  /** Renders again with other rows and another dispatcher, as a replica change does. */
  const update = (next: Record<string, unknown>, d: typeof dispatch) => rerender(view(readyState({ connections: [CONN], ...next }) as ReadyState, d));
  return { dispatch, shell, openUrl, time, update };
}

describe('calendar view', () => {
  it('shows outside texts as text only and hides events of hidden calendars', () => {
    mount({ events: [event('e1', { title: '<img src=x onerror=alert(1)>', location: '<b>Raum</b>' }), event('e2', { calendar_id: 'hidden', title: 'Versteckt' })] });
    expect(document.querySelector('img')).toBeNull();
    const block = screen.getByRole('button', { name: 'Termin <img src=x onerror=alert(1)>, 11:00 – 12:00' });
    expect(screen.queryByText('Versteckt')).toBeNull();
    fireEvent.click(block);
    expect(screen.getByText('<b>Raum</b>')).toBeTruthy();
  });

  it.each([
    ['https://meet.google.com/abc', true],
    ['https://meet.google.com.evil.example/abc', false],
    ['http://meet.google.com/abc', false],
  ])('offers "Meeting öffnen" for %s: %s', (url, offered) => {
    const { openUrl } = mount({ events: [event('e1', { meeting_url: url })] });
    fireEvent.click(screen.getByTestId('calendar-event'));
    const button = screen.queryByRole('button', { name: 'Meeting öffnen' });
    expect(button !== null).toBe(offered);
    if (button) {
      fireEvent.click(button);
      expect(openUrl).toHaveBeenCalledWith(url);
    }
  });

  it('places events by clock time on the day summer time ends', () => {
    // 27 October 2025 in Vienna is after the change; 26 October is the change day.
    const state = { events: [event('e1', { starts_at: '2025-10-26T09:00:00Z', ends_at: '2025-10-26T09:30:00Z' })] };
    cleanup();
    const time = new FakeTime(Date.parse('2025-10-26T08:00:00Z'));
    render(
      withTexts(
        <ShellContext.Provider value={{ toast: vi.fn(), navigate: vi.fn() } as unknown as ShellApi}>
          <CalendarView state={readyState({ connections: [CONN], ...state }) as ReadyState} data={{ dispatch: vi.fn() }} panel={{ focusMode: false, setFocusMode: vi.fn() }} openUrl={vi.fn()} now={time.now} scheduler={time} />
        </ShellContext.Provider>,
      ),
    );
    const block = screen.getByTestId('calendar-event');
    expect(block.getAttribute('aria-label')).toBe('Termin e1, 10:00 – 10:30');
    // Range 08:00 onwards: 10:00 is two hour rows down.
    expect(block.style.top).toBe(`${2 * 48}px`);
  });

  it('lists tasks to schedule and schedules one through the dialog at the proposed start', async () => {
    const { dispatch, shell } = mount({ tasks: [task('t1', { title: 'Bericht' }), task('t2', { due_date: '2025-03-10', due_time: '09:00' })] });
    expect(screen.getByText('Zum Einplanen (1)')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '„Bericht“ einplanen' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Einplanen' })));
    expect(dispatch).toHaveBeenCalledWith('task.update', { id: 't1', patch: { due_date: '2025-03-10', due_time: '10:15', duration_min: 30 } });
    expect((shell.toast as ReturnType<typeof vi.fn>).mock.calls[0]![0].message).toBe('„Bericht“ eingeplant: 10. März · 10:15 – 10:45');
  });

  it.each([
    ['Alt+ArrowDown', { key: 'ArrowDown', altKey: true }, { due_date: '2025-03-10', due_time: '09:15', duration_min: 30 }],
    ['Alt+Shift+ArrowDown', { key: 'ArrowDown', altKey: true, shiftKey: true }, { due_date: '2025-03-10', due_time: '09:00', duration_min: 45 }],
    ['Alt+ArrowRight', { key: 'ArrowRight', altKey: true }, { due_date: '2025-03-11', due_time: '09:00', duration_min: 30 }],
    ['Ctrl+Alt+ArrowDown', { key: 'ArrowDown', altKey: true, ctrlKey: true }, null],
  ])('%s on a task block', (_n, keys, patch) => {
    const { dispatch } = mount({ tasks: [task('t2', { due_date: '2025-03-10', due_time: '09:00', duration_min: 30 })] });
    fireEvent.keyDown(screen.getByTestId('calendar-task'), keys);
    if (patch) expect(dispatch).toHaveBeenCalledWith('task.update', { id: 't2', patch });
    else expect(dispatch).not.toHaveBeenCalled();
  });

  it.each([
    ['Enter', { key: 'Enter' }, true],
    ['Space', { key: ' ' }, true],
    ['Shift+Space', { key: ' ', shiftKey: true }, false],
    ['Alt+ArrowDown', { key: 'ArrowDown', altKey: true }, false],
    ['a', { key: 'a' }, false],
  ])('%s on an event block opens its details: %s', (_n, keys, opens) => {
    mount({ events: [event('e1', { title: 'Abstimmung', location: 'Raum 4' })] });
    const block = screen.getByRole('button', { name: 'Termin Abstimmung, 11:00 – 12:00' });
    expect(block.tabIndex).toBe(0);
    fireEvent.keyDown(block, keys);
    expect(screen.queryByText('Raum 4') !== null).toBe(opens);
  });

  it.each([
    ['Enter', { key: 'Enter' }, true],
    ['Space', { key: ' ' }, true],
    ['Ctrl+Space', { key: ' ', ctrlKey: true }, false],
  ])('%s on a task block opens the task: %s', (_n, keys, opens) => {
    const { shell } = mount({ tasks: [task('t2', { title: 'Bericht', due_date: '2025-03-10', due_time: '09:00' })] });
    fireEvent.keyDown(screen.getByRole('button', { name: 'Task Bericht, 9:00 – 9:30' }), keys);
    if (opens) expect(shell.navigate).toHaveBeenCalledWith({ view: 'tasks', taskId: 't2' });
    else expect(shell.navigate).not.toHaveBeenCalled();
  });

  it('acts on a block with the rows and dispatcher of the latest render', () => {
    const { dispatch, update } = mount({ tasks: [task('t2', { due_date: '2025-03-10', due_time: '09:00', duration_min: 30 })] });
    const next = vi.fn((_a: string, _i: unknown) => ({ client_id: 'm2' }) as never);
    update({ tasks: [task('t2', { due_date: '2025-03-10', due_time: '11:00', duration_min: 30 })] }, next);
    fireEvent.keyDown(screen.getByTestId('calendar-task'), { key: 'ArrowDown', altKey: true });
    expect(dispatch).not.toHaveBeenCalled();
    expect(next).toHaveBeenCalledWith('task.update', { id: 't2', patch: { due_date: '2025-03-10', due_time: '11:15', duration_min: 30 } });
  });

  it('drags a task block to another time: a ghost shows the target while over a column, the drop schedules it', () => {
    const { dispatch } = mount({ tasks: [task('t2', { title: 'Bericht', due_date: '2025-03-10', due_time: '09:00', duration_min: 60 })] });
    const column = screen.getByTestId('calendar-column');
    // 08:00 to 18:00 over 480 px: 48 px an hour.
    column.getBoundingClientRect = () => ({ top: 100, height: 480, left: 0, width: 200, bottom: 580, right: 200, x: 0, y: 100, toJSON: () => ({}) });
    const dataTransfer = { setData: vi.fn(), effectAllowed: 'none' };
    fireEvent.dragStart(screen.getByTestId('calendar-task'), { dataTransfer });
    expect(dataTransfer.setData).toHaveBeenCalledWith('application/x-tovira-task', 't2');
    // jsdom has no DragEvent: the pointer position is set on the plain event.
    const at = (type: 'dragOver' | 'drop', clientY: number) => {
      const ev = createEvent[type](column, { dataTransfer });
      Object.defineProperty(ev, 'clientY', { value: clientY });
      fireEvent(column, ev);
    };
    at('dragOver', 100 + 6.5 * 48);
    expect(screen.getByTestId('calendar-ghost').textContent).toBe('10. März · 14:30 – 15:30');
    at('drop', 100 + 6.5 * 48);
    expect(screen.queryByTestId('calendar-ghost')).toBeNull();
    expect(dispatch).toHaveBeenCalledWith('task.update', { id: 't2', patch: { due_date: '2025-03-10', due_time: '14:30', duration_min: 60 } });
  });

  it('moves the now line with the minute clock', async () => {
    const { time } = mount({ tasks: [task('t2', { due_date: '2025-03-10', due_time: '09:00' })] });
    const top = () => screen.getByRole('img', { name: /^Jetzt/ }).style.top;
    // 10:01 is 2 hours and a minute below 08:00.
    expect(top()).toBe(`${(121 / 60) * 48}px`);
    await act(async () => time.advance(60_000));
    expect(top()).toBe(`${(122 / 60) * 48}px`);
    expect(screen.getByTestId('calendar-task')).toBeTruthy();
  });

  it('shows Monday to Friday in focus mode with the ISO week in the title', () => {
    mount({}, { focus: true });
    expect(screen.getByTestId('calendar-title').textContent).toBe('Woche 11 · 10. März – 14. März');
    expect(screen.getAllByTestId('calendar-column').map((c) => c.getAttribute('data-date'))).toEqual(['2025-03-10', '2025-03-11', '2025-03-12', '2025-03-13', '2025-03-14']);
  });
});

describe('a crowded cluster', () => {
  // Fourteen events side by side from 11:00 (10:00 UTC) and one open task
  // among them: drawn on one canvas, a list for the keyboard.
  const crowd = () => ({
    events: Array.from({ length: 13 }, (_, i) => event(`e${String(i).padStart(2, '0')}`, { title: `Termin ${i}`, location: `Raum ${i}` })),
    tasks: [task('t1', { title: 'Bericht', due_date: '2025-03-10', due_time: '11:00', duration_min: 60 })],
  });
  let drawn: string[] = [];
  beforeEach(() => {
    drawn = [];
    // jsdom has no canvas: a context that records the filled boxes.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      return {
        setTransform() {}, clearRect() {}, strokeRect() { drawn.push('ring'); },
        fillRect() { drawn.push('box'); },
      } as never;
    });
  });
  afterEach(() => vi.restoreAllMocks());
  // jsdom lays nothing out: the cluster is 280 px wide, 20 px a column.
  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(280);
  });

  it('is one list instead of an element per block, drawn on its canvas', () => {
    mount(crowd());
    expect(screen.queryAllByTestId('calendar-event')).toEqual([]);
    expect(screen.queryAllByTestId('calendar-task')).toEqual([]);
    const list = screen.getByRole('listbox', { name: '14 Einträge übereinander, 11:00 – 12:00. Pfeiltasten wählen einen Eintrag, Eingabe öffnet ihn.' });
    // Range 08:00 onwards: 11:00 is three hour rows down.
    expect(list.style.top).toBe(`${3 * 48}px`);
    // A fill and an edge for each of the 14 blocks.
    expect(drawn.filter((d) => d === 'box')).toHaveLength(28);
  });

  it('opens the block under the pointer and names it on hover', () => {
    const { shell } = mount(crowd());
    const list = screen.getByTestId('calendar-crowded');
    // 14 columns over 280 px: 20 px each. The task sorts after the events
    // of equal start and end by its id, so it is in the last column.
    list.getBoundingClientRect = () => ({ top: 100, height: 48, left: 0, width: 280, bottom: 148, right: 280, x: 0, y: 100, toJSON: () => ({}) });
    fireEvent.mouseMove(list, { clientX: 25, clientY: 110 });
    expect(list.title).toBe('Termin Termin 1, 11:00 – 12:00');
    expect(list.draggable).toBe(false);
    fireEvent.click(list, { clientX: 25, clientY: 110 });
    expect(screen.getByText('Raum 1')).toBeTruthy();
    fireEvent.mouseMove(list, { clientX: 275, clientY: 140 });
    expect(list.title).toBe('Task Bericht, 11:00 – 12:00');
    expect(list.draggable).toBe(true);
    const dataTransfer = { setData: vi.fn(), effectAllowed: 'none' };
    fireEvent.dragStart(list, { dataTransfer });
    expect(dataTransfer.setData).toHaveBeenCalledWith('application/x-tovira-task', 't1');
    fireEvent.click(list, { clientX: 275, clientY: 140 });
    expect(shell.navigate).toHaveBeenCalledWith({ view: 'tasks', taskId: 't1' });
  });

  it('chooses with the arrow keys, shows the chosen name, opens with Enter and moves a task with Alt', () => {
    const { dispatch } = mount(crowd());
    const list = screen.getByTestId('calendar-crowded');
    act(() => list.focus());
    const chosen = () => screen.getByRole('option');
    expect(chosen().textContent).toBe('Termin Termin 0, 11:00 – 12:00');
    expect(list.getAttribute('aria-activedescendant')).toBe(chosen().id);
    expect(chosen().getAttribute('aria-posinset')).toBe('1');
    expect(drawn).toContain('ring');
    fireEvent.keyDown(list, { key: 'End' });
    expect(chosen().textContent).toBe('Task Bericht, 11:00 – 12:00');
    expect(chosen().getAttribute('aria-setsize')).toBe('14');
    fireEvent.keyDown(list, { key: 'ArrowDown', altKey: true });
    expect(dispatch).toHaveBeenCalledWith('task.update', { id: 't1', patch: { due_date: '2025-03-10', due_time: '11:15', duration_min: 60 } });
    fireEvent.keyDown(list, { key: 'Home' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(chosen().textContent).toBe('Termin Termin 1, 11:00 – 12:00');
    act(() => list.blur());
    expect(screen.queryByRole('option')).toBeNull();
    act(() => list.focus());
    expect(chosen().textContent).toBe('Termin Termin 1, 11:00 – 12:00');
    fireEvent.keyDown(list, { key: 'Enter' });
    expect(screen.getByText('Raum 1')).toBeTruthy();
  });
});

