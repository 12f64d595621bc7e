/** The notes view, loaded when it is first opened: its code and texts come
 *  in a separate chunk; until they are there the panel shows "Lädt …". */
import { lazy, Suspense } from 'react';
import { useTexts } from '../../texts/TextProvider';
import type { NotesPanelViewProps } from './NotesPanelView';

const NotesPanelView = lazy(() => import('./NotesPanelView'));

function Loading() {
  const { t } = useTexts();
  return (
    <p className="tk-view-loading" data-testid="notes-loading">
      {t('common.loading')}
    </p>
  );
}

export function LazyNotesView(props: NotesPanelViewProps) {
  return (
    <Suspense fallback={<Loading />}>
      <NotesPanelView {...props} />
    </Suspense>
  );
}
