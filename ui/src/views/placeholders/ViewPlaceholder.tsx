import { useTexts } from '../../texts/TextProvider';

/** Stand-in body for a view that is not built yet: the panel's placeholder text. */
export function ViewPlaceholder({ view }: { view: string }) {
  const { t } = useTexts();
  return (
    <p data-testid="view-placeholder" data-view={view}>
      {t('panel.placeholder')}
    </p>
  );
}
