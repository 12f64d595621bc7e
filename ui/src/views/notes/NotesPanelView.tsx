/** Mounts the notes view inside the panel shell. This module is loaded on
 *  first use (see `LazyNotesView`), together with the notes texts, which are
 *  added to the catalogue where the main catalogue has no text of its own. */
import { useMemo } from 'react';
import type { HostBridge } from '../../shell/hostBridge';
import type { PanelViewState } from '../../shell/PanelShell';
import type { NavigationRequest } from '../../shell/panelRoute';
import { useShell } from '../../shell/ShellContext';
import type { DataLike } from '../../shell/services';
import { browserTimers } from '../../shell/timers';
import type { TextCatalogue } from '../../texts/catalogue';
import { useTexts } from '../../texts/TextProvider';
import { TasksEnvProvider, type TasksEnv } from '../../tasks/env';
import { NotesView } from './NotesView';
import '../../styles/notes.css';
import de from './texts/de.json';
import en from './texts/en.json';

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
  const { t, language, catalogue } = useTexts();
  addNotesTexts(catalogue);
  const shell = useShell();
  const { visible, focusMode, setFocusMode } = panel;
  const env: TasksEnv = useMemo(
    () => ({
      controller: data,
      t: (key, values) => t(key, values as Record<string, string | number> | undefined),
      lang: language,
      now: () => Date.now(),
      hidePanel: () => void bridge.panelHide().catch(() => undefined),
      navigate: (request) => shell.navigate(request),
      openAi: (text) => shell.openCommand({ mode: 'ai', text }),
      playPop: () => undefined,
      panelVisible: () => visible,
      reducedMotion: () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches,
      focusMode,
      setFocusMode,
      gameRoundsToday: () => 0,
      toast: (record) => shell.toast(record),
      handleUndoKey: false,
    }),
    [data, t, language, bridge, shell, visible, focusMode, setFocusMode],
  );
  return (
    <TasksEnvProvider env={env}>
      <NotesView {...(navigation?.noteId ? { noteId: navigation.noteId } : {})} visible={visible} timers={browserTimers} />
    </TasksEnvProvider>
  );
}
