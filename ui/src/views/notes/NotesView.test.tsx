// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note, Task } from '../../core';
import { ME, project, tid } from '../../tasks/testing/fixtures';
import { createHarness, type Harness } from '../../tasks/testing/harness';
import { TextCatalogue, type TextValues } from '../../texts/catalogue';
import { NotesView } from './NotesView';
import { SAVE_DELAY_MS } from './logic/noteSaver';
import de from './texts/de.json';

const NOW = '2026-03-20T09:00:00.000Z';
let h: Harness;
let dispatch: ReturnType<typeof vi.spyOn>;

const timers = {
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  // The view's own texts, added as the lazily loaded view does.
  const catalogue = new TextCatalogue('de');
  catalogue.addMissing('de', de);
  h = createHarness(NOW, { toast: vi.fn(), t: (key, values) => catalogue.t(key, values as TextValues | undefined) });
  dispatch = vi.spyOn(h.controller, 'dispatch');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function noteRow(over: Partial<Note> & { id: string }): Note {
  return {
    owner_id: ME, title: '', body: '', project_id: null, client_id: null, pinned: false, archived_at: null,
    edited_at: '2026-03-19T10:00:00.000Z', created_at: '2026-03-19T09:00:00.000Z', deleted_at: null, field_clock: {}, ...over,
  } as Note;
}

type Ready = { notes: readonly Note[]; tasks: readonly Task[] };
const state = () => h.controller.getState() as unknown as Ready;
const actions = () => dispatch.mock.calls.map((c: unknown[]) => c[0]);
const view = (props: { noteId?: string; visible?: boolean } = {}) => <NotesView visible={props.visible ?? true} timers={timers} {...props} />;
const body = () => screen.getByRole('textbox', { name: 'Text der Notiz' }) as HTMLTextAreaElement;
const title = () => screen.getByRole('textbox', { name: 'Titel der Notiz' }) as HTMLInputElement;

describe('saving', () => {
  it('a new note typed and the panel hidden within 500 ms is created once, with its id fixed up front', () => {
    const r = render(h.wrap(view()));
    fireEvent.click(screen.getByRole('button', { name: 'Neue Notiz anlegen' }));
    const id = screen.getByTestId('note-editor').dataset.noteId;
    fireEvent.change(title(), { target: { value: 'Einkauf' } });
    act(() => vi.advanceTimersByTime(300));
    expect(screen.getByTestId('note-status').textContent).toBe('Wird gespeichert …');
    r.rerender(h.wrap(view({ visible: false })));
    expect(actions()).toEqual(['note.create']);
    // The delayed save and a focus loss find nothing left to save.
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS));
    fireEvent.blur(title());
    expect(actions()).toEqual(['note.create']);
    expect(state().notes.map((n) => [n.id, n.title])).toEqual([[id, 'Einkauf']]);
    expect(screen.getByTestId('note-status').textContent).toBe('Automatisch gespeichert');
  });

  it('saves when the editor is unmounted (another view, a new panel show) and when the page goes away', () => {
    h.seed('notes', [noteRow({ id: tid(1), title: 'A', body: 'x' })]);
    const r = render(h.wrap(view({ noteId: tid(1) })));
    fireEvent.change(body(), { target: { value: 'x y' } });
    act(() => void window.dispatchEvent(new Event('pagehide')));
    expect(dispatch.mock.calls.map((c: unknown[]) => c.slice(0, 2))).toEqual([['note.update', { id: tid(1), patch: { body: 'x y' } }]]);
    fireEvent.change(body(), { target: { value: 'x y z' } });
    r.unmount();
    expect(state().notes[0]!.body).toBe('x y z');
    expect(actions()).toEqual(['note.update', 'note.update']);
  });

  it('Escape in the title goes back at once, creating the note, and focuses its card; a blank new note is never created', () => {
    render(h.wrap(view()));
    fireEvent.click(screen.getByRole('button', { name: 'Neue Notiz anlegen' }));
    fireEvent.keyDown(title(), { key: 'Escape' });
    expect(actions()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Neue Notiz anlegen' }));
    fireEvent.change(title(), { target: { value: 'Idee' } });
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => void title().dispatchEvent(esc));
    expect(esc.defaultPrevented).toBe(true);
    expect(actions()).toEqual(['note.create']);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Notiz „Idee“ öffnen' }));
  });

  it('takes over a change from elsewhere only while nothing is unsaved', () => {
    h.seed('notes', [noteRow({ id: tid(1), title: 'A', body: 'one' })]);
    render(h.wrap(view({ noteId: tid(1) })));
    act(() => h.seed('notes', [noteRow({ id: tid(1), title: 'A', body: 'two' })]));
    expect(body().value).toBe('two');
    fireEvent.change(body(), { target: { value: 'mine' } });
    act(() => h.seed('notes', [noteRow({ id: tid(1), title: 'B', body: 'three' })]));
    expect(body().value).toBe('mine');
    expect(title().value).toBe('A');
  });
});

describe('editing', () => {
  it('continues and ends lists on Enter, toggles checkboxes, and the formatted view ticks lines as elements', () => {
    h.seed('notes', [noteRow({ id: tid(1), title: 'Liste', body: '- Milch' })]);
    render(h.wrap(view({ noteId: tid(1) })));
    const el = body();
    el.setSelectionRange(7, 7);
    fireEvent.keyDown(el, { key: 'Enter' });
    expect(el.value).toBe('- Milch\n- ');
    expect(el.selectionStart).toBe(10);
    fireEvent.keyDown(el, { key: 'Enter' });
    expect(el.value).toBe('- Milch\n');
    fireEvent.change(el, { target: { value: 'a\n☐ b\n<b>c</b>' } });
    el.setSelectionRange(0, el.value.length);
    fireEvent.keyDown(el, { key: '(', code: 'Digit9', ctrlKey: true, shiftKey: true });
    expect(el.value).toBe('☐ a\n☐ b\n☐ <b>c</b>');
    fireEvent.click(screen.getByRole('button', { name: 'Formatierte Ansicht zeigen (Checkboxen abhaken)' }));
    expect(screen.getByRole('button', { name: 'Checkbox (Strg+Umschalt+9)' })).toHaveProperty('disabled', true);
    const formatted = screen.getByTestId('note-formatted');
    // Text is shown as text, never as markup.
    expect(formatted.querySelector('b')).toBeNull();
    fireEvent.click(within(formatted).getByRole('checkbox', { name: 'Erledigt: <b>c</b>' }));
    act(() => vi.advanceTimersByTime(SAVE_DELAY_MS));
    expect(state().notes[0]!.body).toBe('☐ a\n☐ b\n☑ <b>c</b>');
  });
});

describe('Task daraus', () => {
  it('makes the selected line a task linked to the note, and lists it', () => {
    h.seed('projects', [project({ id: tid(5), name: 'Haus' })]);
    h.seed('notes', [noteRow({ id: tid(1), title: 'Einkauf', body: '☐ **Milch** holen\n☐ Brot', project_id: tid(5) })]);
    render(h.wrap(view({ noteId: tid(1) })));
    body().setSelectionRange(0, body().value.indexOf('\n'));
    fireEvent.click(screen.getByRole('button', { name: 'Task aus der Notiz anlegen; markierter Text wird zur Task' }));
    const made = state().tasks.find((x) => x.title === 'Milch holen')!;
    expect(made).toMatchObject({ project_id: tid(5), source_ref: { note_id: tid(1) }, notes: null });
    expect(screen.getByRole('button', { name: 'Task „Milch holen“ öffnen' })).toBeTruthy();
    expect(h.env.toast).toHaveBeenCalledWith(expect.objectContaining({ message: 'Task „Milch holen“ angelegt.' }));
  });

  it('without a selection takes the whole note, and an empty note only shows the error line', () => {
    render(h.wrap(view()));
    fireEvent.click(screen.getByRole('button', { name: 'Neue Notiz anlegen' }));
    const make = () => fireEvent.click(screen.getByRole('button', { name: 'Task aus der Notiz anlegen; markierter Text wird zur Task' }));
    make();
    expect(screen.getByRole('alert').textContent).toBe('Für eine Task braucht die Notiz einen Titel oder Text.');
    expect(actions()).toEqual([]);
    fireEvent.change(body(), { target: { value: 'Anruf Müller\nNummer 0123' } });
    body().setSelectionRange(0, 0);
    make();
    expect(actions()).toEqual(['note.create', 'task.create']);
    expect(state().tasks[0]).toMatchObject({ title: 'Anruf Müller', notes: 'Nummer 0123' });
  });
});

describe('list', () => {
  it('searches accent-free, clears on Escape without letting it through, and moves by arrows', () => {
    h.seed('notes', [
      noteRow({ id: tid(1), title: 'Protokoll', body: 'mit Frau Müller' }),
      noteRow({ id: tid(2), title: 'Protokoll 2', body: 'mit Herrn Mueller', pinned: true }),
      noteRow({ id: tid(3), title: '', body: '☐ **Einkauf**\n☑ Milch', edited_at: '2026-03-19T11:00:00.000Z' }),
    ]);
    render(h.wrap(view()));
    const cards = () => screen.getAllByRole('button', { name: /^Notiz „/ }).map((b) => b.getAttribute('aria-label'));
    expect(cards()).toEqual(['Notiz „Protokoll 2“ öffnen', 'Notiz „Einkauf“ öffnen', 'Notiz „Protokoll“ öffnen']);
    expect(screen.getByText('3 Notizen')).toBeTruthy();
    expect(screen.getByTitle('1 von 2 Punkten erledigt').textContent).toBe('1/2');
    const search = screen.getByRole('searchbox', { name: 'Notizen durchsuchen' });
    fireEvent.change(search, { target: { value: 'muller protokoll' } });
    expect(cards()).toEqual(['Notiz „Protokoll“ öffnen']);
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Notiz „Protokoll“ öffnen');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(search);
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => void search.dispatchEvent(esc));
    expect(esc.defaultPrevented).toBe(true);
    expect(cards()).toHaveLength(3);
    const again = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => void search.dispatchEvent(again));
    expect(again.defaultPrevented).toBe(false);
    fireEvent.change(search, { target: { value: 'nichts' } });
    expect(screen.getByText('Keine Notiz passt zu „nichts“.')).toBeTruthy();
  });

  it('archives from the editor and shows the note in the archive', () => {
    h.seed('notes', [noteRow({ id: tid(1), title: 'Alt' })]);
    render(h.wrap(view({ noteId: tid(1) })));
    fireEvent.click(screen.getByRole('button', { name: 'Archivieren' }));
    expect(screen.getByText('Noch keine Notizen. Halte Ideen, Protokolle oder Checklisten fest – aus jeder Zeile kann eine Task werden.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Archivierte Notizen zeigen' }));
    expect(screen.getByText('1 archivierte Notiz')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Notiz „Alt“ öffnen' })).toBeTruthy();
  });
});
