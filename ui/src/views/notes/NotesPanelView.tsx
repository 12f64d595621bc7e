/** Mounts the notes view inside the panel shell. This module is loaded on
 *  first use (see `LazyNotesView`), together with the notes texts, which are
 *  added to the catalogue where the main catalogue has no text of its own. */
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { NavigationRequest } from '../../shell/panelRoute';
import type { DataLike } from '../../shell/services';
import { browserTimers } from '../../shell/timers';
import type { TextCatalogue } from '../../texts/catalogue';
import { useTexts } from '../../texts/TextProvider';
import { TasksEnvProvider } from '../../tasks/env';
import { NotesView } from './NotesView';
import '../../styles/notes.css';
import de from './texts/de.json';
import en from './texts/en.json';
import { usePanelTasksEnv } from '../../tasks/panel/panelTasksEnv';

const added = new WeakSet<TextCatalogue>();
function addNotesTexts(catalogue: TextCatalogue): void {
  if (added.has(catalogue)) return;
  added.add(catalogue);
  catalogue.addMissing('de', de);
  catalogue.addMissing('en', en);
}

export interface NotesPanelViewProps {
  readonly navigation: NavigationRequest | null;
  readonly panel: PanelViewState;
  readonly bridge: HostBridge;
  readonly data: DataLike;
}

export default function NotesPanelView({ navigation, panel, bridge, data }: NotesPanelViewProps) {
  const { catalogue } = useTexts();
  addNotesTexts(catalogue);
  const env = usePanelTasksEnv(panel, bridge, data, { sound: false });
  return (
    <TasksEnvProvider env={env}>
      <NotesView {...(navigation?.noteId ? { noteId: navigation.noteId } : {})} visible={panel.visible} timers={browserTimers} />
    </TasksEnvProvider>
  );
}
