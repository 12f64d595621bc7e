import { useEffect, useState } from 'react';
import { Button } from '../../kit/Button';
import './UpdatesCard.css';
import { useTexts } from '../../texts/TextProvider';
import { useUpdateState, type UpdateCheckerLike } from './UpdatesSection';

/** Whether the focus sits where the user types: a text field, a select
 * box or an editable element. */
export function focusInTypingPlace(doc: Document = document): boolean {
  const el = doc.activeElement as HTMLElement | null;
  if (!el || el === doc.body) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  if (el.tagName === 'INPUT') {
    const type = (el as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type);
  }
  const role = el.getAttribute('role');
  return role === 'textbox' || role === 'combobox' || role === 'listbox' || role === 'searchbox';
}

/** The panel's update card. It first appears only while the user is not
 * typing; once visible it stays until it is no longer wanted. */
export function UpdatesCard({ checker }: { checker: UpdateCheckerLike }) {
  const { t } = useTexts();
  const s = useUpdateState(checker);
  const wanted = checker.cardWanted();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (!wanted) {
      setShown(false);
      return;
    }
    if (shown) return;
    const reveal = () => {
      if (!focusInTypingPlace()) setShown(true);
    };
    reveal();
    document.addEventListener('focusin', reveal);
    document.addEventListener('focusout', reveal);
    return () => {
      document.removeEventListener('focusin', reveal);
      document.removeEventListener('focusout', reveal);
    };
  }, [wanted, shown]);

  if (!wanted || !shown || !s.available) return null;
  const installing = s.activity === 'installing';
  const text = installing ? t('updateCard.installing')
    : s.activity === 'installError' ? t('updateCard.installError')
    : t('updateCard.text');
  return (
    <section className="tk-update-card" role="status" aria-live="polite" data-testid="update-card">
      <h3>{t('updateCard.title', { version: s.available })}</h3>
      <p>{text}</p>
      <div className="tk-settings-actions">
        <Button disabled={installing} onClick={() => void checker.install()}>{t('updateCard.install')}</Button>
        <Button variant="ghost" disabled={installing} onClick={() => checker.later()}>{t('updateCard.later')}</Button>
      </div>
    </section>
  );
}
