import { expect, it } from 'vitest';
import { taskFromNote } from './makeTask';

it.each([
  // A selection: its first non-blank line's plain text, the rest as notes.
  { title: 'Einkauf', body: '☐ Milch\n☐ Brot', sel: '\n☐ **Milch** kaufen\n  beim Bäcker\n', want: { title: 'Milch kaufen', notes: 'beim Bäcker' } },
  { title: 'Einkauf', body: '☐ Milch', sel: '☐ Milch', want: { title: 'Milch', notes: null } },
  // A whitespace-only selection counts as none.
  { title: 'Einkauf', body: 'a\nb', sel: ' \n ', want: { title: 'Einkauf', notes: 'a\nb' } },
  // No selection: the display title and the body.
  { title: ' Protokoll ', body: '\nPunkt 1\n', sel: '', want: { title: 'Protokoll', notes: 'Punkt 1' } },
  // The title came from the body: the body after that line.
  { title: '', body: '\n- **Anruf** Müller\nNummer 0123\n', sel: '', want: { title: 'Anruf Müller', notes: 'Nummer 0123' } },
  { title: '', body: '☐ \nRest', sel: '', want: { title: 'Ohne Titel', notes: 'Rest' } },
  { title: 'x'.repeat(600), body: '', sel: '', want: { title: 'x'.repeat(200), notes: null } },
  { title: 'T', body: '', sel: `${'y'.repeat(700)}\n${'n'.repeat(25000)}`, want: { title: 'y'.repeat(500), notes: 'n'.repeat(20000) } },
])('$title / $sel', ({ title, body, sel, want }) => {
  expect(taskFromNote({ title, body }, sel, 'Ohne Titel')).toEqual(want);
});
