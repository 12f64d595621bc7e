import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '../../kit/Button';
import { Input } from '../../kit/Input';
import { Switch } from '../../kit/Switch';
import type { HostBridge, HotkeyStatus } from '../../shell/hostBridge';
import type { DataLike } from '../../shell/services';
import { useShell } from '../../shell/ShellContext';
import { todayIn } from '../../texts/format';
import { useTexts } from '../../texts/TextProvider';
import { displayAccelerator } from '../settings/hotkeyKeys';
import { RadioGroup } from '../settings/RadioGroup';
import { systemZone as platformSystemZone } from '../settings/timeZones';
import { TimeZoneSelect } from '../settings/TimeZoneSelect';
import { finishPatch, startChoices, STEPS, type Choices, type ProfileStart, type Step } from './onboardingState';
import './onboarding.css';

const ignore = () => {};
export const TASK_TITLE_MAX = 500;

export interface OnboardingProps {
  profile: ProfileStart;
  data: Pick<DataLike, 'dispatch' | 'updateProfile'>;
  bridge: Pick<HostBridge, 'hotkeysGet' | 'dockSetSide' | 'dockModeGet'>;
  now?: () => number;
  systemZone?: () => string | null;
  /** Zones offered in the time zone choice; the platform's by default. */
  knownZones?: readonly string[];
}

/** The four-step introduction after the first sign-in (or when restarted
 * from settings). Language and dock side apply at once; everything else
 * reaches the profile only when it ends. */
export function Onboarding({ profile, data, bridge, now = Date.now, systemZone = platformSystemZone, knownZones }: OnboardingProps) {
  const { t, language, catalogue } = useTexts();
  const shell = useShell();
  const [step, setStep] = useState<Step>('language');
  const [choices, setChoices] = useState<Choices>(() => startChoices(profile, language, systemZone(), 'right'));
  const [hotkeys, setHotkeys] = useState<HotkeyStatus[]>([]);
  const [title, setTitle] = useState('');
  const titleRef = useRef<HTMLHeadingElement>(null);
  const index = STEPS.indexOf(step);

  useEffect(() => {
    let alive = true;
    bridge.hotkeysGet().then((list) => alive && Array.isArray(list) && setHotkeys(list), ignore);
    // Without a side in the profile the dock's current side is the start.
    if (profile.dock_side !== 'left' && profile.dock_side !== 'right') {
      bridge.dockModeGet().then((m) => alive && (m.side === 'left' || m.side === 'right') && setChoices((c) => ({ ...c, dockSide: m.side })), ignore);
    }
    return () => {
      alive = false;
    };
    // Read once when onboarding starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bridge]);
  // Each step starts with the focus on its title.
  useEffect(() => titleRef.current?.focus(), [step]);

  const accelerator = (action: string) => hotkeys.find((h) => h.action === action)?.accelerator || null;
  const panelKey = accelerator('panel');
  const captureKey = accelerator('capture');

  const finish = (c: Choices = choices) => {
    if (!data.updateProfile?.(finishPatch(c))) return;
    shell.onboardingFinished(panelKey);
  };

  const chooseLanguage = (l: Choices['language']) => {
    setChoices((c) => ({ ...c, language: l }));
    catalogue.setLanguage(l);
  };
  const chooseSide = (side: Choices['dockSide']) => {
    setChoices((c) => ({ ...c, dockSide: side }));
    bridge.dockSetSide(side).catch(ignore);
  };

  const submitTask = (e: FormEvent) => {
    e.preventDefault();
    const text = title.trim();
    if (text) {
      const created = data.dispatch('task.create', { title: text, due_date: todayIn(choices.timezone, now()) });
      if (!created) return;
    }
    finish();
  };

  return (
    <section className="tk-onboarding" aria-labelledby="tk-onboarding-title" data-step={step}>
      <p className="tk-onboarding-step">{t('onboarding.stepOf', { current: index + 1, total: STEPS.length })}</p>
      <ol className="tk-onboarding-progress" aria-hidden="true">
        {STEPS.map((s, i) => <li key={s} data-done={i <= index ? 'true' : undefined} />)}
      </ol>
      <h2 id="tk-onboarding-title" ref={titleRef} tabIndex={-1}>{t(`onboarding.${step}.title`)}</h2>
      <p className="tk-onboarding-text">{t(`onboarding.${step}.text`)}</p>

      {step === 'language' && (
        <div className="tk-onboarding-fields">
          <RadioGroup
            label={t('settings.language.language')}
            value={choices.language}
            choices={[{ value: 'de', label: t('settings.languages.de') }, { value: 'en', label: t('settings.languages.en') }]}
            onChange={chooseLanguage}
          />
          <TimeZoneSelect value={choices.timezone} own={profile.timezone} known={knownZones} onChange={(timezone) => setChoices((c) => ({ ...c, timezone }))} />
        </div>
      )}

      {step === 'tour' && (
        <div className="tk-onboarding-fields">
          <ul className="tk-onboarding-tips">
            <li>{t('onboarding.tour.tipDock')}</li>
            {panelKey && <li>{t('onboarding.tour.tipPanel', { hotkey: displayAccelerator(panelKey, language) })}</li>}
            {captureKey && <li>{t('onboarding.tour.tipCapture', { hotkey: displayAccelerator(captureKey, language) })}</li>}
            <li>{t('onboarding.tour.tipSettings')}</li>
          </ul>
          <RadioGroup
            label={t('onboarding.tour.dockSide')}
            value={choices.dockSide}
            choices={[{ value: 'right', label: t('settings.dock.sides.right') }, { value: 'left', label: t('settings.dock.sides.left') }]}
            onChange={chooseSide}
          />
        </div>
      )}

      {step === 'privacy' && (
        <div className="tk-onboarding-fields">
          <Switch
            checked={choices.analytics}
            onChange={(analytics) => setChoices((c) => ({ ...c, analytics }))}
            label={t('onboarding.privacy.analytics')}
            aria-describedby="tk-onboarding-analytics-hint"
          />
          <p className="tk-hint" id="tk-onboarding-analytics-hint">{t('onboarding.privacy.analyticsHint')}</p>
        </div>
      )}

      {step === 'task' ? (
        <form className="tk-onboarding-fields" onSubmit={submitTask}>
          <label className="tk-field">
            <span className="tk-field-label">{t('onboarding.task.field')}</span>
            <Input
              value={title}
              maxLength={TASK_TITLE_MAX}
              placeholder={t('onboarding.task.placeholder')}
              onChange={(e) => setTitle(e.target.value)}
            />
          </label>
          <div className="tk-onboarding-actions">
            <Button variant="ghost" onClick={() => setStep(STEPS[index - 1]!)}>{t('onboarding.back')}</Button>
            <Button type="submit">{title.trim() ? t('onboarding.task.submit') : t('onboarding.task.done')}</Button>
          </div>
        </form>
      ) : (
        <div className="tk-onboarding-actions">
          <Button variant="ghost" onClick={() => finish()}>{t('onboarding.skip')}</Button>
          <span className="tk-onboarding-spacer" />
          {index > 0 && <Button variant="secondary" onClick={() => setStep(STEPS[index - 1]!)}>{t('onboarding.back')}</Button>}
          <Button onClick={() => setStep(STEPS[index + 1]!)}>{t('onboarding.next')}</Button>
        </div>
      )}
    </section>
  );
}
