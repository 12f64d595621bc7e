/** The notes view: the list screen and the editor screen. Search text,
 *  archive mode and the screen live only while the view is shown; a note
 *  can be opened directly by navigation (`noteId`). */
import { ArrowLeft } from 'lucide-react';
import { useState } from 'react';
import { uuidv7, type Note } from '../../core';
import { Button } from '../../kit';
import { useTasksEnv, useViewState } from '../../tasks/env';
import { NoteEditor } from './NoteEditor';
import { NoteList } from './NoteList';
import type { SaverTimers } from './logic/noteSaver';

type Screen =
  | { kind: 'list'; focusId: string | null }
  | { kind: 'editor'; noteId: string | null; newId: string; key: number };

export interface NotesViewProps {
  readonly noteId?: string;
  readonly visible: boolean;
  readonly timers: SaverTimers;
}

let editorKey = 0;

export function NotesView({ noteId, visible, timers }: NotesViewProps) {
  const env = useTasksEnv();
  const state = useViewState();
  const newId = () => uuidv7(() => env.now());
  const [screen, setScreen] = useState<Screen>(() =>
    noteId ? { kind: 'editor', noteId, newId: newId(), key: ++editorKey } : { kind: 'list', focusId: null },
  );
  const [query, setQuery] = useState('');
  const [archive, setArchive] = useState(false);
  if (state.status !== 'ready') return null;

  const open = (note: Note | null) => setScreen({ kind: 'editor', noteId: note?.id ?? null, newId: newId(), key: ++editorKey });
  const back = (id: string | null) => setScreen({ kind: 'list', focusId: id });

  if (screen.kind === 'list') {
    return (
      <div className="tk-notes" data-testid="notes-view">
        <NoteList state={state} query={query} archive={archive} onQuery={setQuery} onArchive={setArchive} onOpen={open} focusId={screen.focusId} />
      </div>
    );
  }
  const note = screen.noteId ? (state.notes.find((n) => n.id === screen.noteId && !n.deleted_at) ?? null) : null;
  if (screen.noteId && !note) {
    return (
      <div className="tk-notes" data-testid="notes-view">
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} aria-label={env.t('notes.backLabel')} onClick={() => back(null)}>
          {env.t('notes.back')}
        </Button>
        <p className="tk-notes-empty">{env.t('notes.empty')}</p>
      </div>
    );
  }
  return (
    <div className="tk-notes" data-testid="notes-view">
      <NoteEditor key={screen.key} state={state} note={note} newId={screen.newId} visible={visible} timers={timers} onBack={back} />
    </div>
  );
}
