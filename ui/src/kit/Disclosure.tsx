import { useId, useState, type ReactNode } from 'react';
import { ChevronRight } from 'lucide-react';

export interface DisclosureProps {
  title: ReactNode;
  defaultOpen?: boolean;
  children: ReactNode;
}

/** A chevron button that shows or hides a section ("tk-disclosure"). */
export function Disclosure({ title, defaultOpen = false, children }: DisclosureProps) {
  const [open, setOpen] = useState(defaultOpen);
  const id = useId();
  return (
    <div className="tk-disclosure" data-open={open ? 'true' : 'false'}>
      <button type="button" aria-expanded={open} aria-controls={id} onClick={() => setOpen((o) => !o)}>
        <ChevronRight size={16} aria-hidden={true} className="tk-disclosure-chevron" />
        {title}
      </button>
      <div id={id} hidden={!open}>{open && children}</div>
    </div>
  );
}
