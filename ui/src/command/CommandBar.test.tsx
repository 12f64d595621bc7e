// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Project, Task, TaskList } from '../core';
import { withTexts } from '../shell/testing';
import { list, project, task } from '../tasks/testing/fixtures';
import { CommandBar, type CommandRequest } from './CommandBar';
import { answer, deferred, fakeData, proposal, type FakeData } from './testing';

// Wednesday 9 December 2026, 10:00 in Berlin.
const NOW = '2026-12-09T09:00:00.000Z';
const TODAY = '2026-12-09';

afterEach(cleanup);

function mount(data: FakeData = fakeData(NOW), request: CommandRequest = { mode: 'search' }) {
  const props = { navigate: vi.fn(), record: vi.fn(), openUrl: vi.fn(), onClose: vi.fn() };
  render(withTexts(<CommandBar request={request} data={data} supportAddress="help@example.org" now={() => Date.parse(NOW)} {...props} />));
  return { data, ...props };
}

const field = () => screen.getByRole('combobox', { name: 'Command Bar' }) as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const key = (k: string) => fireEvent.keyDown(field(), { key: k });
const activeText = () => document.getElementById(field().getAttribute('aria-activedescendant')!)!.textContent;
const options = () => screen.getAllByRole('option').map((o) => o.textContent);
const state = (data: FakeData) => data.getState() as { tasks: readonly Task[]; projects: readonly Project[]; lists: readonly TaskList[] };
const aiButton = () => screen.getByRole('button', { name: 'KI-Eingabe' });
const flush = () => act(async () => {});

describe('search mode', () => {
  it('"heu" shows the list "Heute" under "Listen" before project and task hits; inactive hits are marked', () => {
    const data = fakeData(NOW);
    data.seed('projects', [project({ name: 'Heuernte' })]);
    data.seed('tasks', [task({ title: 'Heu holen', status: 'done', completed_at: '2026-12-08T10:00:00Z' }), task({ title: 'Heu bestellen' })]);
    mount(data);
    type('heu');
    const groups = screen.getAllByRole('group');
    expect(groups.map((g) => g.getAttribute('aria-label'))).toEqual(['Listen', 'Projekte', 'Tasks', 'Schnellaktionen']);
    expect(within(groups[0]!).getByRole('option').textContent).toBe('HeuteZur Liste springen');
    expect(within(groups[2]!).getAllByRole('option').map((o) => o.textContent)).toEqual(['Heu bestellenTask öffnen', 'Heu holenerledigt']);
    expect(within(groups[3]!).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Task „heu“ für heute anlegen', 'Projekt „heu“ anlegen', 'Mit KI ausführen: „heu“',
    ]);
  });

  it('an empty field offers the quick actions and every list; the keys hint is shown', () => {
    const data = fakeData(NOW);
    data.seed('lists', [list({ name: 'Einkauf' })]);
    mount(data);
    expect(options()).toEqual([
      'Task anlegen', 'Projekt anlegen', 'HeuteZur Liste springen', 'Diese WocheZur Liste springen', 'SpäterZur Liste springen',
      'Automatisch erfasstZur Liste springen', 'ErledigtZur Liste springen', 'EinkaufZur Liste springen',
    ]);
    expect(screen.getByText('↑↓ wählen · Enter ausführen · Esc schließen')).toBeTruthy();
    expect(document.activeElement).toBe(field());
  });

  it('arrows wrap around at both ends; typing makes the first entry active again; Enter runs the active entry', () => {
    const { navigate, record } = mount();
    type('erl');
    expect(options()).toEqual(['ErledigtZur Liste springen', 'Task „erl“ für heute anlegen', 'Projekt „erl“ anlegen', 'Mit KI ausführen: „erl“']);
    expect(activeText()).toBe('ErledigtZur Liste springen');
    key('ArrowUp');
    expect(activeText()).toBe('Mit KI ausführen: „erl“');
    key('ArrowDown');
    expect(activeText()).toBe('ErledigtZur Liste springen');
    key('ArrowDown');
    key('ArrowDown');
    expect(activeText()).toBe('Projekt „erl“ anlegen');
    type('erle');
    expect(activeText()).toBe('ErledigtZur Liste springen');
    key('Enter');
    expect(navigate).toHaveBeenCalledWith({ view: 'tasks', list: 'done' });
    expect(record).toHaveBeenCalledWith('command_used', { type: 'list' });
  });

  it('the pointer makes an entry active and a click runs it', () => {
    const data = fakeData(NOW);
    const p = project({ name: 'Website' });
    data.seed('projects', [p]);
    const { navigate, record } = mount(data);
    type('web');
    const hit = screen.getByRole('option', { name: /Website/ });
    fireEvent.mouseMove(hit);
    expect(activeText()).toBe('WebsiteProjekt öffnen');
    fireEvent.click(hit);
    expect(navigate).toHaveBeenCalledWith({ view: 'projects', projectId: p.id });
    expect(record).toHaveBeenCalledWith('command_used', { type: 'project' });
  });

  it('Enter on "Task anlegen" with an empty field only opens the "Heute" list', () => {
    const { data, navigate, record } = mount();
    key('Enter');
    expect(navigate).toHaveBeenCalledWith({ view: 'tasks', list: 'today' });
    expect(state(data).tasks).toHaveLength(0);
    expect(record).toHaveBeenCalledWith('command_used', { type: 'createTask' });
  });

  it('"Task anlegen" with a title creates it for today after every other task and hands the mutation to the tasks view', () => {
    const data = fakeData(NOW);
    data.seed('tasks', [task({ title: 'Alt', sort_key: 'a5', status: 'done', completed_at: '2026-12-01T10:00:00Z' }), task({ title: 'Neu', sort_key: 'a2' })]);
    const { navigate } = mount(data);
    type('  Steuer  ');
    key('Enter');
    const created = state(data).tasks.find((x) => x.title === 'Steuer')!;
    expect(created).toMatchObject({ due_date: TODAY, source: 'command' });
    expect(created.sort_key > 'a5').toBe(true);
    expect(navigate).toHaveBeenCalledWith({ view: 'tasks', list: 'today', created: { mutation: expect.objectContaining({ entity_ids: [created.id] }), title: 'Steuer' } });
  });

  it('"Projekt anlegen" opens the new-project form with the trimmed name', () => {
    const { navigate, record } = mount();
    type(' Umzug ');
    key('ArrowDown');
    key('Enter');
    expect(navigate).toHaveBeenCalledWith({ view: 'projects', create: 'Umzug' });
    expect(record).toHaveBeenCalledWith('command_used', { type: 'createProject' });
  });

  it('offline: no AI entry, the AI button is disabled and the offline hint is shown', () => {
    const data = fakeData(NOW);
    data.setConnected(false);
    mount(data);
    type('morgen');
    expect(options()).toEqual(['Task „morgen“ für heute anlegen', 'Projekt „morgen“ anlegen']);
    expect((aiButton() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Die KI-Eingabe braucht eine Verbindung.')).toBeTruthy();
  });
});

describe('AI mode', () => {
  it('the AI entry switches to AI mode and sends the text at once', async () => {
    const { data, record } = mount();
    type('Morgen Angebot');
    key('ArrowUp');
    key('Enter');
    expect(aiButton().getAttribute('aria-pressed')).toBe('true');
    expect(field().placeholder).toBe('Was soll passieren? z. B. „Morgen 10 Uhr Angebot an Lena, 30 Minuten“');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByText('Die KI liest deinen Text …')).toBeTruthy();
    expect(data.aiParse).toHaveBeenCalledWith('Morgen Angebot', 'de');
    expect(record.mock.calls).toEqual([['command_used', { type: 'ai' }]]);
  });

  it('sending twice quickly shows only the answer to the second send, whichever arrives first', async () => {
    for (const order of [[0, 1], [1, 0]]) {
      const data = fakeData(NOW);
      const answers = [deferred<ReturnType<typeof answer>>(), deferred<ReturnType<typeof answer>>()];
      data.aiParse.mockReturnValueOnce(answers[0]!.promise).mockReturnValueOnce(answers[1]!.promise);
      mount(data, { mode: 'ai' });
      type('Erste');
      key('Enter');
      type('Zweite');
      key('Enter');
      const replies = [answer(proposal('task.create', { title: 'Aus erster' })), answer(proposal('task.create', { title: 'Aus zweiter' }))];
      for (const i of order) {
        answers[i]!.resolve(replies[i]!);
        await flush();
      }
      expect(screen.getByRole('heading', { name: 'Zweite' })).toBeTruthy();
      expect(screen.getByText('Aus zweiter')).toBeTruthy();
      expect(screen.queryByText('Aus erster')).toBeNull();
      cleanup();
    }
  });

  it.each<[string, () => Promise<never> | Promise<ReturnType<typeof answer>>, string]>([
    ['status 429', () => Promise.reject(Object.assign(new Error('ai_429'), { status: 429 })), 'Du hast heute alle KI-Eingaben genutzt. Morgen geht es weiter.'],
    ['no response', () => Promise.reject(Object.assign(new Error('ai_0'), { status: 0 })), 'Die KI-Eingabe braucht eine Verbindung.'],
    ['status 500', () => Promise.reject(Object.assign(new Error('ai_500'), { status: 500 })), 'Die KI ist gerade nicht erreichbar. Bitte später noch einmal versuchen.'],
    ['a plain error', () => Promise.reject(new Error('boom')), 'Die KI ist gerade nicht erreichbar. Bitte später noch einmal versuchen.'],
    ['no proposals', () => Promise.resolve(answer()), 'Daraus konnte die KI keine Aktion machen. Formuliere es etwas genauer.'],
  ])('%s: one problem line, back to input with the text kept and focused', async (_name, reply, text) => {
    const data = fakeData(NOW);
    data.aiParse.mockImplementation(reply);
    mount(data, { mode: 'ai' });
    type('Etwas');
    key('Enter');
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(field().value).toBe('Etwas');
    expect(document.activeElement).toBe(field());
    expect(screen.queryByText('Die KI liest deinen Text …')).toBeNull();
  });

  it('offline: Enter shows the offline problem and sends nothing; an empty text does nothing', () => {
    const data = fakeData(NOW);
    mount(data, { mode: 'ai' });
    key('Enter');
    expect(data.aiParse).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => data.setConnected(false));
    type('Etwas');
    key('Enter');
    expect(data.aiParse).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('Die KI-Eingabe braucht eine Verbindung.');
    // The AI button stays usable to leave AI mode.
    expect((aiButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('an answer arriving after the bar closed is dropped', async () => {
    const data = fakeData(NOW);
    const later = deferred<ReturnType<typeof answer>>();
    data.aiParse.mockReturnValue(later.promise);
    mount(data, { mode: 'ai', text: 'Später' });
    cleanup();
    later.resolve(answer(proposal('list.create', { name: 'X' })));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

/** Opens the bar from a hand-over with the given proposals and waits for the list. */
async function withProposals(data: FakeData, ...proposals: ReturnType<typeof proposal>[]) {
  data.aiParse.mockResolvedValue(answer(...proposals));
  const props = mount(data, { mode: 'ai', text: 'Plane die Woche' });
  await flush();
  return props;
}
const confirmButton = () => screen.getByRole('button', { name: /Aktion(en)? ausführen$/ }) as HTMLButtonElement;

describe('confirm list', () => {
  it('shows every proposal selected with its label and detail line; the title has the focus', async () => {
    const data = fakeData(NOW);
    const web = project({ name: 'Website' });
    data.seed('projects', [web]);
    await withProposals(
      data,
      proposal('task.create', { title: 'Angebot an Lena', due_date: '2026-12-10', due_time: '10:00', duration_min: 30, project_id: web.id }),
      proposal('task.create', { title: 'Irgendwann' }),
      proposal('project.create', { name: 'Umzug', target_date: '2026-12-31' }),
      proposal('list.create', { name: 'Einkauf' }),
    );
    expect(screen.getByText('Vorschläge · noch nicht ausgeführt')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Plane die Woche' }));
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((r) => r.querySelector('.tk-confirm-detail')!.textContent)).toEqual([
      'Do., 10. Dez. · 10:00 · 30 Min. · Website', 'Ohne Datum', 'Projekt · Ziel Do., 31. Dez.', 'Liste',
    ]);
    expect(screen.getAllByRole('checkbox').map((c) => [c.getAttribute('aria-label'), (c as HTMLInputElement).checked])).toEqual([
      ['„Angebot an Lena“ ausführen', true], ['„Irgendwann“ ausführen', true], ['„Umzug“ ausführen', true], ['„Einkauf“ ausführen', true],
    ]);
    expect(confirmButton().textContent).toBe('4 Aktionen ausführen');
    expect(screen.getByText('Nichts wird ohne deine Bestätigung ausgeführt.')).toBeTruthy();
  });

  it('a time without a date blocks confirming until fixed; unselecting a row changes the count', async () => {
    const data = fakeData(NOW);
    await withProposals(data, proposal('task.create', { title: 'Anruf', due_time: '09:30' }), proposal('list.create', { name: 'Privat' }));
    expect(screen.getByText('Eingabe prüfen')).toBeTruthy();
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: '„Anruf“ ausführen' }));
    expect(screen.queryByText('Eingabe prüfen')).toBeNull();
    expect(confirmButton().textContent).toBe('1 Aktion ausführen');
    expect(confirmButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole('checkbox', { name: '„Anruf“ ausführen' }));
    fireEvent.click(screen.getByRole('button', { name: '„Anruf“ bearbeiten' }));
    fireEvent.change(screen.getByLabelText('Datum'), { target: { value: '2026-12-11' } });
    expect(confirmButton().disabled).toBe(false);
    // Clearing the date clears the time and disables its field.
    fireEvent.change(screen.getByLabelText('Datum'), { target: { value: '' } });
    expect((screen.getByLabelText('Uhrzeit') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Uhrzeit') as HTMLInputElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Titel'), { target: { value: '   ' } });
    expect(confirmButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: /^„\s*“ ausführen$/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: '„Privat“ ausführen' }));
    expect(confirmButton().disabled).toBe(true);
  });

  it('the editor changes what is dispatched; one editor is open at a time; "Fertig" closes it', async () => {
    const data = fakeData(NOW);
    const web = project({ name: 'Website' });
    data.seed('projects', [web, project({ name: 'Alt', archived_at: '2026-01-01T00:00:00Z' })]);
    await withProposals(data, proposal('task.create', { title: 'Entwurf' }), proposal('project.create', { name: 'Umzg' }));
    fireEvent.click(screen.getByRole('button', { name: '„Entwurf“ bearbeiten' }));
    fireEvent.change(screen.getByLabelText('Titel'), { target: { value: 'Entwurf senden' } });
    fireEvent.change(screen.getByLabelText('Datum'), { target: { value: '2026-12-10' } });
    fireEvent.change(screen.getByLabelText('Uhrzeit'), { target: { value: '14:00' } });
    fireEvent.change(screen.getByLabelText('Dauer in Minuten'), { target: { value: '3' } });
    expect(screen.getByText('Do., 10. Dez. · 14:00')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Dauer in Minuten'), { target: { value: '45' } });
    fireEvent.click(screen.getByRole('combobox', { name: 'Projekt' }));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Kein Projekt', 'Website']);
    fireEvent.click(screen.getByRole('option', { name: 'Website' }));
    fireEvent.click(screen.getByRole('button', { name: '„Umzg“ bearbeiten' }));
    expect(screen.queryByLabelText('Titel')).toBeNull();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Umzug' } });
    fireEvent.change(screen.getByLabelText('Zieldatum'), { target: { value: '2027-01-15' } });
    fireEvent.click(screen.getByRole('button', { name: 'Fertig' }));
    expect(screen.queryByLabelText('Name')).toBeNull();
    fireEvent.click(confirmButton());
    expect(state(data).tasks[0]).toMatchObject({ title: 'Entwurf senden', due_date: '2026-12-10', due_time: '14:00', duration_min: 45, project_id: web.id, source: 'ai' });
    expect(state(data).projects.find((p) => p.name === 'Umzug')).toMatchObject({ target_date: '2027-01-15' });
  });

  it('Escape closes the open editor first, then discards with the text kept; it never closes the dialog', async () => {
    const data = fakeData(NOW);
    const { record, onClose } = await withProposals(data, proposal('list.create', { name: 'Privat' }));
    fireEvent.click(screen.getByRole('button', { name: '„Privat“ bearbeiten' }));
    const name = screen.getByLabelText('Name');
    name.focus();
    fireEvent.keyDown(name, { key: 'Escape' });
    expect(screen.queryByLabelText('Name')).toBeNull();
    expect(screen.getByText('Privat')).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByText('Vorschläge · noch nicht ausgeführt')).toBeNull();
    expect(field().value).toBe('Plane die Woche');
    expect(record).toHaveBeenCalledWith('ai_parse_rejected', {});
    expect(onClose).not.toHaveBeenCalled();
    expect(state(data).lists).toHaveLength(0);
    // Back in the input phase Escape closes the dialog.
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });

  it('confirming dispatches the selected proposals in order with actor "ai"; tasks get source "ai" and sort keys after the greatest', async () => {
    const data = fakeData(NOW);
    data.seed('tasks', [task({ title: 'Bestehend', sort_key: 'a7' })]);
    const dispatch = vi.spyOn(data, 'dispatch');
    const { record } = await withProposals(
      data,
      proposal('task.create', { title: 'Eins' }),
      proposal('list.create', { name: 'Nicht gewählt' }),
      proposal('project.create', { name: 'Zwei' }),
      proposal('task.create', { title: 'Drei', due_date: '2026-12-10' }),
    );
    fireEvent.click(screen.getByRole('checkbox', { name: '„Nicht gewählt“ ausführen' }));
    fireEvent.click(confirmButton());
    expect(dispatch.mock.calls.map(([action, input, actor]) => [action, (input as { title?: string; name?: string }).title ?? (input as { name: string }).name, actor])).toEqual([
      ['task.create', 'Eins', 'ai'], ['project.create', 'Zwei', 'ai'], ['task.create', 'Drei', 'ai'],
    ]);
    const tasks = state(data).tasks;
    const eins = tasks.find((x) => x.title === 'Eins')!;
    const drei = tasks.find((x) => x.title === 'Drei')!;
    expect([eins.source, drei.source]).toEqual(['ai', 'ai']);
    expect(eins.sort_key > 'a7' && drei.sort_key > eins.sort_key).toBe(true);
    expect(state(data).lists).toHaveLength(0);
    expect(record).toHaveBeenCalledWith('ai_parse_confirmed', { count: 3 });
    expect(screen.getByText('3 Aktionen ausgeführt.')).toBeTruthy();
    expect(screen.queryByText('Mindestens eine Aktion war ungültig und wurde nicht ausgeführt.')).toBeNull();
    expect(document.activeElement).toBe(screen.getByText('Schließen', { selector: 'button' }));
  });

  it('a refused proposal counts as failed and the others still run', async () => {
    const data = fakeData(NOW);
    const { record } = await withProposals(
      data,
      proposal('task.create', { title: 'Gut' }),
      proposal('task.create', { title: 'Kaputt', project_id: 'kein-projekt' }),
      proposal('list.create', { name: 'Auch gut' }),
    );
    fireEvent.click(confirmButton());
    expect(state(data).tasks.map((x) => x.title)).toEqual(['Gut']);
    expect(state(data).lists.map((l) => l.name)).toEqual(['Auch gut']);
    expect(screen.getByText('2 Aktionen ausgeführt.')).toBeTruthy();
    expect(screen.getByText('Mindestens eine Aktion war ungültig und wurde nicht ausgeführt.')).toBeTruthy();
    expect(record).toHaveBeenCalledWith('ai_parse_confirmed', { count: 2 });
  });

  it('undo after a batch of three removes all three, newest first', async () => {
    const data = fakeData(NOW);
    await withProposals(data, proposal('task.create', { title: 'A' }), proposal('project.create', { name: 'B' }), proposal('list.create', { name: 'C' }));
    fireEvent.click(confirmButton());
    const undo = vi.spyOn(data, 'undo');
    fireEvent.click(screen.getByRole('button', { name: 'Rückgängig' }));
    expect(undo.mock.calls.map(([m]) => m.action)).toEqual(['list.create', 'project.create', 'task.create']);
    expect([state(data).tasks, state(data).projects, state(data).lists].map((rows) => rows.length)).toEqual([0, 0, 0]);
    expect(screen.getByText('Rückgängig gemacht')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
  });

  it('nothing executed offers no undo; "Schließen" closes', async () => {
    const data = fakeData(NOW);
    const { onClose } = await withProposals(data, proposal('task.create', { title: 'X', project_id: 'kaputt' }));
    fireEvent.click(confirmButton());
    expect(screen.getByText('0 Aktionen ausgeführt.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Rückgängig' })).toBeNull();
    fireEvent.click(screen.getByText('Schließen', { selector: 'button' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('the report link opens a mail to the support address with CRLF line breaks, percent-encoded', async () => {
    const { openUrl } = await withProposals(fakeData(NOW), proposal('list.create', { name: 'X' }));
    fireEvent.click(screen.getByRole('button', { name: 'Problem mit dem Vorschlag melden' }));
    const url = openUrl.mock.calls[0]![0] as string;
    expect(url.startsWith('mailto:help@example.org?subject=KI-Vorschlag%20melden&body=Hallo%20Tovira-Team%2C%0D%0A%0D%0A')).toBe(true);
    expect(url).not.toMatch(/[\s\n]|%0A(?<!%0D%0A)/);
    const body = decodeURIComponent(new URL(url).searchParams.get('body') ?? '');
    expect(body.split('\r\n')[0]).toBe('Hallo Tovira-Team,');
    expect(body).toContain('nicht automatisch mitgeschickt');
  });
});
