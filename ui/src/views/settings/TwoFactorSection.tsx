import { useEffect, useRef, useState, type FormEvent } from 'react';
import { AuthError } from '../../account/authApi';
import { Button } from '../../kit/Button';
import { Chip } from '../../kit/Chip';
import { Input } from '../../kit/Input';
import { useTexts } from '../../texts/TextProvider';
import { Section } from './Section';
import type { TwoFactorEnrolment, TwoFactorOps } from './twoFactor';

type View =
  | { kind: 'loading' }
  | { kind: 'off' }
  | { kind: 'on'; factorId: string }
  | { kind: 'enrolling'; enrolment: TwoFactorEnrolment };

/** Two-factor sign-in: read once when shown; set up with a QR code or the
 * key and a first code; switched off by removing the factor. A failed step
 * keeps the previous state and says so. */
export function TwoFactorSection({ ops }: { ops: TwoFactorOps }) {
  const { t } = useTexts();
  const [view, setView] = useState<View>({ kind: 'loading' });
  const [error, setError] = useState<'code' | 'failed' | null>(null);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    ops.status().then(
      (s) => alive.current && setView(s.on && s.factorId ? { kind: 'on', factorId: s.factorId } : { kind: 'off' }),
      () => alive.current && setView({ kind: 'off' }),
    );
    return () => {
      alive.current = false;
    };
  }, [ops]);

  const run = async (step: () => Promise<void>, onError: (e: unknown) => void = () => setError('failed')) => {
    setBusy(true);
    setError(null);
    try {
      await step();
    } catch (e) {
      if (alive.current) onError(e);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const enable = () =>
    run(async () => {
      const enrolment = await ops.enable();
      if (!alive.current) return;
      setCode('');
      setView({ kind: 'enrolling', enrolment });
    });

  const activate = (e: FormEvent, enrolment: TwoFactorEnrolment) => {
    e.preventDefault();
    void run(
      async () => {
        const result = await ops.confirm(enrolment.id, code);
        if (!alive.current) return;
        if (result === 'invalid') setError('code');
        else setView({ kind: 'on', factorId: enrolment.id });
      },
      // A refused code keeps the enrolment for another try.
      (err) => setError(err instanceof AuthError && err.code === 'invalid_code' ? 'code' : 'failed'),
    );
  };

  const disable = (factorId: string) =>
    run(async () => {
      await ops.disable(factorId);
      if (alive.current) setView({ kind: 'off' });
    });

  if (view.kind === 'loading') return null;
  const errorText = error && (
    <p className="tk-settings-error" role="alert">
      {error === 'code' ? t('settings.twoFactor.invalidCode') : t('settings.twoFactor.failed')}
    </p>
  );
  return (
    <Section title={t('settings.twoFactor.title')} testId="settings-two-factor">
      {view.kind === 'on' && (
        <div className="tk-settings-twofactor-on">
          <Chip tone="success">{t('settings.twoFactor.active')}</Chip>
          <Button variant="secondary" disabled={busy} onClick={() => void disable(view.factorId)}>{t('settings.twoFactor.disable')}</Button>
        </div>
      )}
      {view.kind === 'off' && (
        <>
          <p className="tk-hint tk-settings-flush">{t('settings.twoFactor.hint')}</p>
          <div className="tk-settings-actions">
            <Button variant="secondary" disabled={busy} onClick={() => void enable()}>{t('settings.twoFactor.enable')}</Button>
          </div>
        </>
      )}
      {view.kind === 'enrolling' && (
        <form className="tk-settings-twofactor" onSubmit={(e) => activate(e, view.enrolment)}>
          <p className="tk-settings-flush">{t('settings.twoFactor.scan')}</p>
          <img src={view.enrolment.image} width={160} height={160} alt={t('settings.twoFactor.qrAlt')} className="tk-settings-qr" />
          <p className="tk-hint tk-settings-flush">{t('settings.twoFactor.keyIntro')}</p>
          <code className="tk-settings-key" data-testid="two-factor-key">{view.enrolment.secret}</code>
          <label className="tk-field">
            <span className="tk-field-label">{t('settings.twoFactor.code')}</span>
            <Input
              value={code}
              onChange={(e) => setCode(e.target.value)}
              inputMode="numeric"
              autoComplete="one-time-code"
              maxLength={7}
              invalid={error === 'code'}
            />
          </label>
          {errorText}
          <div className="tk-settings-actions">
            <Button type="submit" disabled={busy}>{t('settings.twoFactor.activate')}</Button>
            <Button variant="ghost" onClick={() => { setError(null); setView({ kind: 'off' }); }}>{t('common.cancel')}</Button>
          </div>
        </form>
      )}
      {view.kind !== 'enrolling' && errorText}
    </Section>
  );
}
