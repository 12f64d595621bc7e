import { useState, type KeyboardEvent } from 'react';
import { Button } from '../../kit/Button';
import type { HostBridge, HotkeyAction, HotkeyStatus } from '../../shell/hostBridge';
import { useTexts } from '../../texts/TextProvider';
import { hostChange, useHostValue } from './hostValue';
import { displayAccelerator, recordKey } from './hotkeyKeys';
import { Section } from './Section';

/** The global hotkeys of this machine: each row shows its combination in
 * display form; "Ändern" records a new one from the physical keys. */
export function HotkeysSection({ bridge }: { bridge: Pick<HostBridge, 'hotkeysGet' | 'hotkeysSet'> }) {
  const { t, language } = useTexts();
  const [rows, setRows] = useHostValue<HotkeyStatus[]>(() => bridge.hotkeysGet());
  const [recording, setRecording] = useState<HotkeyAction | null>(null);
  if (!rows) return null;

  const set = (action: HotkeyAction, accelerator: string) => {
    setRecording(null);
    void hostChange(() => bridge.hotkeysSet(action, accelerator), () => bridge.hotkeysGet()).then((list) => {
      if (Array.isArray(list)) setRows(list);
    });
  };

  const onRecorderKey = (action: HotkeyAction) => (e: KeyboardEvent<HTMLButtonElement>) => {
    // Every press belongs to the recorder: nothing reaches the panel or the field.
    e.preventDefault();
    e.stopPropagation();
    const result = recordKey(e);
    if (result.kind === 'cancel') setRecording(null);
    else if (result.kind === 'set') set(action, result.accelerator);
  };

  return (
    <Section title={t('settings.hotkeys.title')} note={t('settings.startup.thisDevice')} testId="settings-hotkeys">
      <ul className="tk-hotkeys">
        {rows.map((row) => {
          const name = t(`settings.hotkeys.${row.action}`);
          return (
            <li key={row.action} className="tk-hotkey" data-action={row.action}>
              <span className="tk-hotkey-name">{name}</span>
              {recording === row.action ? (
                <Button
                  variant="secondary"
                  className="tk-hotkey-recorder"
                  aria-label={t('settings.hotkeys.recordingLabel', { action: name })}
                  autoFocus
                  onKeyDown={onRecorderKey(row.action)}
                  onBlur={() => setRecording(null)}
                >
                  {t('settings.hotkeys.recording')}
                </Button>
              ) : (
                <>
                  <kbd>{displayAccelerator(row.accelerator, language)}</kbd>
                  <Button variant="ghost" size="sm" aria-label={t('settings.hotkeys.changeLabel', { action: name })} onClick={() => setRecording(row.action)}>
                    {t('settings.hotkeys.change')}
                  </Button>
                </>
              )}
              {row.problem && (
                <p className="tk-hotkey-problem" role="alert">
                  <span>{t(`settings.hotkeys.problem.${row.problem}`)}</span>
                  {row.suggestions.length > 0 && (
                    <>
                      <span className="tk-hotkey-free">{t('settings.hotkeys.suggestions')}</span>
                      {row.suggestions.map((s) => (
                        <Button key={s} variant="secondary" size="sm" onClick={() => set(row.action, s)}>
                          {displayAccelerator(s, language)}
                        </Button>
                      ))}
                    </>
                  )}
                </p>
              )}
            </li>
          );
        })}
      </ul>
    </Section>
  );
}
