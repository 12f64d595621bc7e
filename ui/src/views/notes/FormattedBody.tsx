/** The formatted view of a note's body, built as elements (never from
 *  markup): blank lines as gaps, checklist lines as a checkbox that ticks
 *  the line plus the text, bullets and text as paragraphs; "**" pairs bold. */
import type { KeyboardEvent } from 'react';
import { useTasksEnv } from '../../tasks/env';
import { boldRuns, parseLine, plainText } from './logic/body';

function Runs({ text }: { text: string }) {
  return (
    <>
      {boldRuns(text).map((r, i) => (r.bold ? <strong key={i}>{r.text}</strong> : <span key={i}>{r.text}</span>))}
    </>
  );
}

export interface FormattedBodyProps {
  readonly body: string;
  /** Ticks or unticks the checklist line with this index. */
  readonly onTick: (index: number) => void;
  readonly onKeyDown?: (e: KeyboardEvent<HTMLDivElement>) => void;
}

export function FormattedBody({ body, onTick, onKeyDown }: FormattedBodyProps) {
  const { t } = useTasksEnv();
  const lines = body.split('\n');
  const empty = lines.every((l) => l.trim() === '');
  return (
    <div className="tk-note-formatted" data-testid="note-formatted" tabIndex={-1} onKeyDown={onKeyDown}>
      {empty ? (
        <p className="tk-note-formatted-empty">{t('notes.noText')}</p>
      ) : (
        lines.map((line, i) => {
          const p = parseLine(line);
          const indent = { ['--indent' as string]: p.indent.replace(/\t/g, '  ').length };
          switch (p.kind) {
            case 'blank':
              return <div key={i} className="tk-note-gap" aria-hidden />;
            case 'check':
              return (
                <label key={i} className="tk-checkbox tk-note-check" data-ticked={p.ticked || undefined} style={indent}>
                  <input
                    type="checkbox"
                    checked={p.ticked}
                    aria-label={t('notes.tickLabel', { text: plainText(line) })}
                    onChange={() => onTick(i)}
                  />
                  <span>
                    <Runs text={p.text} />
                  </span>
                </label>
              );
            case 'bullet':
              return (
                <p key={i} className="tk-note-bullet" style={indent}>
                  <Runs text={p.text} />
                </p>
              );
            default:
              return (
                <p key={i} className="tk-note-text" style={indent}>
                  <Runs text={p.text} />
                </p>
              );
          }
        })
      )}
    </div>
  );
}
