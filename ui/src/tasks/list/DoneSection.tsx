/** The collapsed done section below a list: "Erledigt ({{count}})" opens
 *  the done rows. */
import { ChevronRight } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTasksEnv } from '../env';

export function DoneSection({ count, children }: { count: number; children: ReactNode }) {
  const { t } = useTasksEnv();
  const [open, setOpen] = useState(false);
  return (
    <section className="tk-disclosure">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        <ChevronRight size={16} aria-hidden style={{ transform: open ? 'rotate(90deg)' : undefined }} />
        {t('tasks.doneSection', { count })}
      </button>
      {open && children}
    </section>
  );
}
