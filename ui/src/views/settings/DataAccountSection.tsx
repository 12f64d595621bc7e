import { useEffect, useRef, useState } from 'react';
import { Button } from '../../kit/Button';
import { Dialog } from '../../kit/Dialog';
import { dateInZone, formatLongDate } from '../../texts/format';
import { useTexts } from '../../texts/TextProvider';
import type { AccountDataOps } from './accountData';
import { Section } from './Section';

export interface DataAccountSectionProps {
  ops: AccountDataOps;
  /** Saves the export file; answers the full path it was written to. */
  save: (fileName: string, contents: string) => Promise<unknown>;
  /** The profile's time zone, for the deletion date. */
  timeZone: string;
}

/** Data and account: the data export, and the deletion of the account with
 * its 7-day grace period. The pending deletion is read once when shown; a
 * request shows it only when the server answers "scheduled". */
export function DataAccountSection({ ops, save, timeZone }: DataAccountSectionProps) {
  const { t, language } = useTexts();
  const [exporting, setExporting] = useState(false);
  const [exportResult, setExportResult] = useState<{ path: string } | 'failed' | null>(null);
  const [dueAt, setDueAt] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    ops.pendingDeletion().then(
      (due) => alive.current && setDueAt(due),
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, [ops]);

  const runExport = async () => {
    setExporting(true);
    setExportResult(null);
    try {
      const file = await ops.exportFile();
      const path = await save(file.fileName, file.text);
      if (alive.current) setExportResult(typeof path === 'string' ? { path } : 'failed');
    } catch {
      if (alive.current) setExportResult('failed');
    } finally {
      if (alive.current) setExporting(false);
    }
  };

  const deletion = async (action: 'request' | 'cancel') => {
    setBusy(true);
    setFailed(false);
    try {
      const answer = action === 'request' ? await ops.requestDeletion() : await ops.cancelDeletion();
      if (!alive.current) return;
      setDueAt(answer.status === 'scheduled' ? answer.dueAt : null);
      setConfirming(false);
    } catch {
      if (alive.current) setFailed(true);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const dueDate = dueAt ? new Date(dueAt).getTime() : NaN;
  return (
    <Section title={t('settings.data.title')} testId="settings-data">
      <div className="tk-settings-row">
        <p className="tk-hint" id="tk-settings-export-hint">{t('settings.data.exportHint')}</p>
        <div className="tk-settings-actions">
          <Button variant="secondary" onClick={() => void runExport()} disabled={exporting} aria-describedby="tk-settings-export-hint">
            {exporting ? t('settings.data.exporting') : t('settings.data.export')}
          </Button>
        </div>
        <div role="status">
          {exportResult === 'failed' && <p className="tk-hint">{t('settings.data.failed')}</p>}
          {exportResult && exportResult !== 'failed' && <p className="tk-hint">{t('settings.data.saved', { path: exportResult.path })}</p>}
        </div>
      </div>
      <div className="tk-settings-row">
        {dueAt && Number.isFinite(dueDate) ? (
          <>
            <p>{t('settings.data.scheduled', { date: formatLongDate(dateInZone(dueDate, timeZone), language) })}</p>
            <div className="tk-settings-actions">
              <Button variant="secondary" onClick={() => void deletion('cancel')} disabled={busy}>{t('settings.data.cancelDeletion')}</Button>
            </div>
          </>
        ) : (
          <div className="tk-settings-actions">
            <Button variant="ghost" onClick={() => { setFailed(false); setConfirming(true); }}>{t('settings.data.delete')}</Button>
          </div>
        )}
        {failed && !confirming && <p className="tk-hint" role="alert">{t('settings.data.failed')}</p>}
      </div>
      <Dialog
        open={confirming}
        onOpenChange={(open) => !busy && setConfirming(open)}
        title={t('settings.data.dialogTitle')}
        description={t('settings.data.dialogText')}
        footer={
          <>
            <Button variant="secondary" onClick={() => setConfirming(false)} disabled={busy}>{t('settings.data.dialogCancel')}</Button>
            <Button variant="primary" onClick={() => void deletion('request')} disabled={busy}>{t('settings.data.dialogConfirm')}</Button>
          </>
        }
      >
        <ul>
          <li>{t('settings.data.dialogShared')}</li>
          <li>{t('settings.data.dialogExport')}</li>
        </ul>
        {failed && <p className="tk-hint" role="alert">{t('settings.data.failed')}</p>}
      </Dialog>
    </Section>
  );
}
