import { useId, type ReactNode } from 'react';
import { Switch } from '../../kit/Switch';
import { useTexts } from '../../texts/TextProvider';
import './settings.css';

/** One titled section of the settings screen. */
export function Section({ title, note, children, testId }: { title: string; note?: string; children: ReactNode; testId?: string }) {
  const id = useId();
  return (
    <section className="tk-settings-section" aria-labelledby={id} data-testid={testId}>
      <h3 id={id}>{title}</h3>
      {note && <p className="tk-hint">{note}</p>}
      <div className="tk-settings-body">{children}</div>
    </section>
  );
}

/** A switch with its hints below it, the hints describing the switch. */
export function SwitchRow({
  label, checked, onChange, hints = [], disabled,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  hints?: string[];
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="tk-settings-row">
      <Switch label={label} checked={checked} onChange={onChange} disabled={disabled} aria-describedby={hints.length ? id : undefined} />
      {hints.length > 0 && (
        <div id={id} className="tk-settings-hints">
          {hints.map((h) => <p key={h} className="tk-hint">{h}</p>)}
        </div>
      )}
    </div>
  );
}

/** Sections that need the server: disabled while offline, with the note. */
export function OfflineGroup({ online, children }: { online: boolean; children: ReactNode }) {
  const { t } = useTexts();
  return (
    <div className="tk-settings-online" data-offline={online ? undefined : 'true'}>
      {!online && <p className="tk-hint" role="note">{t('offline.unavailable')}</p>}
      <fieldset disabled={!online} aria-disabled={!online || undefined}>{children}</fieldset>
    </div>
  );
}
