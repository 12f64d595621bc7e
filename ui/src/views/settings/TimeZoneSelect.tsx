import { useMemo } from 'react';
import { SelectBox } from '../../kit/SelectBox';
import { useTexts } from '../../texts/TextProvider';
import './fields.css';
import { platformZones, zoneOptions } from './timeZones';

/** The large time zone choice shared by settings and onboarding. */
export function TimeZoneSelect({
  value, own, onChange, known,
}: {
  value: string;
  /** The profile's zone, listed even when the platform does not know it. */
  own: string | null;
  onChange: (zone: string) => void;
  known?: readonly string[];
}) {
  const { t } = useTexts();
  const options = useMemo(() => zoneOptions(known ?? platformZones(), [own, value]), [known, own, value]);
  return (
    <div className="tk-field">
      <span className="tk-field-label" aria-hidden="true">{t('settings.language.timezone')}</span>
      <SelectBox label={t('settings.language.timezone')} value={value} options={options} onChange={onChange} size="lg" />
    </div>
  );
}
