/** Development page (kit.html, served by the dev server only; not part of the
 *  built app): every kit control in its states, in the theme and language
 *  of the query (`?theme=light&lang=en`), for the design-system pictures and
 *  for checking a token change at a glance. */
import { CalendarDays, Folder, Plus, Settings } from 'lucide-react';
import { StrictMode, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { applyTheme, normaliseTheme } from '../shell/theme';
import { TextCatalogue, normaliseLanguage } from '../texts/catalogue';
import { TextProvider } from '../texts/TextProvider';
import '../styles/app.css';
import { Button, Checkbox, Chip, Disclosure, IconButton, Input, Pill, SelectBox, Switch, Tabs, Toast } from './index';

const params = new URLSearchParams(location.search);
const catalogue = new TextCatalogue(normaliseLanguage(params.get('lang') ?? 'de'));
document.documentElement.lang = catalogue.language;
applyTheme(normaliseTheme(params.get('theme')));
const en = catalogue.language === 'en';

function Row({ name, children }: { name: string; children: ReactNode }) {
  return (
    <section className="tk-sheet-row" data-control={name}>
      <h2 className="tk-sheet-name">{name}</h2>
      <div className="tk-sheet-items">{children}</div>
    </section>
  );
}

function Sheet() {
  const [checked, setChecked] = useState(true);
  const [on, setOn] = useState(true);
  const [tab, setTab] = useState('today');
  const [fruit, setFruit] = useState<string>('b');
  return (
    <main className="tk-sheet">
      <Row name="tk-button">
        <Button>{en ? 'Create' : 'Anlegen'}</Button>
        <Button variant="secondary" icon={<Plus size={16} />}>{en ? 'List' : 'Liste'}</Button>
        <Button variant="ghost">{en ? 'Cancel' : 'Abbrechen'}</Button>
        <Button size="sm">sm</Button>
        <Button disabled>{en ? 'Disabled' : 'Gesperrt'}</Button>
      </Row>
      <Row name="tk-icon-button">
        <IconButton label={en ? 'Settings' : 'Einstellungen'} icon={Settings} />
        <IconButton label={en ? 'Settings' : 'Einstellungen'} icon={Settings} aria-pressed={true} />
        <IconButton label="lg" icon={Settings} size="lg" />
      </Row>
      <Row name="tk-pill">
        <Pill><CalendarDays size={14} aria-hidden />{en ? 'Today' : 'Heute'}</Pill>
        <Pill active>{en ? 'High' : 'Hoch'}</Pill>
        <Pill color="#5CCB8A">Website</Pill>
        <Pill><Folder size={14} aria-hidden />{en ? 'No project' : 'Kein Projekt'}</Pill>
      </Row>
      <Row name="tk-chip">
        <Chip>neutral</Chip>
        <Chip tone="accent">{en ? 'New' : 'Neu'}</Chip>
        <Chip tone="success">success</Chip>
        <Chip tone="warning">warning</Chip>
        <Chip tone="danger">danger</Chip>
      </Row>
      <Row name="tk-checkbox · tk-switch">
        <Checkbox checked={checked} onChange={setChecked} label={en ? 'Checked' : 'Angehakt'} />
        <Checkbox checked={!checked} onChange={(c) => setChecked(!c)} label={en ? 'Open' : 'Offen'} />
        <Switch checked={on} onChange={setOn} label={en ? 'Pop sound' : 'Pop-Ton'} />
      </Row>
      <Row name="tk-input · tk-select">
        <Input aria-label="text" placeholder={en ? 'New task …' : 'Neue Task …'} />
        <Input aria-label="invalid" defaultValue="31.4." invalid />
        <SelectBox
          label={en ? 'Fruit' : 'Frucht'}
          value={fruit}
          onChange={setFruit}
          options={[{ value: 'a', label: en ? 'Apple' : 'Apfel' }, { value: 'b', label: en ? 'Pear' : 'Birne' }]}
        />
      </Row>
      <Row name="tk-tabs">
        <Tabs
          label="tabs"
          value={tab}
          onChange={setTab}
          items={[
            { id: 'today', label: en ? 'Today' : 'Heute', count: 4 },
            { id: 'week', label: en ? 'This week' : 'Diese Woche', count: 2 },
            { id: 'later', label: en ? 'Later' : 'Später', count: 0 },
          ]}
        />
      </Row>
      <Row name="tk-disclosure">
        <Disclosure title={en ? 'Done (2)' : 'Erledigt (2)'} defaultOpen>
          <p className="tk-hint">{en ? 'Section content' : 'Inhalt des Abschnitts'}</p>
        </Disclosure>
      </Row>
      <Row name="tk-toast">
        <div className="tk-sheet-toasts">
          <Toast message={en ? '“Call the dentist” done' : '„Zahnarzt anrufen“ erledigt'} onClose={() => {}} onUndo={() => {}} />
          <Toast tone="danger" message={en ? 'The server refused the change.' : 'Der Server hat die Änderung abgelehnt.'} onClose={() => {}} />
        </div>
      </Row>
      <Row name="tk-popover">
        <div className="tk-popover tk-sheet-static" role="menu" aria-label="menu">
          <button role="menuitem" type="button">{en ? 'Move up' : 'Nach oben'}</button>
          <button role="menuitem" type="button" disabled>{en ? 'Move down' : 'Nach unten'}</button>
        </div>
      </Row>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <TextProvider catalogue={catalogue}>
      <Sheet />
    </TextProvider>
  </StrictMode>,
);
