/** Errors of the data core.
 *
 * Every failure the core reports for bad input or misuse is either an
 * `ActionInputError` (schema issues of an action's input) or one of the
 * `CoreError` subclasses below, each with its fixed German message. Callers can
 * therefore tell "the change did not happen" from a programming fault. */

/** Base class of the core's named errors. */
export class CoreError extends Error {
  constructor(message: string) {
    super(message);
    this.name = new.target.name;
  }
}

/** One issue of a failed input check: where (`path`) and what (`message`). */
export interface InputIssue {
  readonly path: ReadonlyArray<PropertyKey>;
  readonly message: string;
  readonly code?: string;
}

/** The input of an action does not match its schema. Carries the action name
 *  and the schema's issues; nothing was applied or queued. */
export class ActionInputError extends CoreError {
  readonly action: string;
  readonly issues: readonly InputIssue[];
  constructor(action: string, issues: readonly InputIssue[]) {
    super(`Ungültige Eingabe für ${action}`);
    this.action = action;
    this.issues = issues;
  }
}

/** The action name is not in the catalogue. */
export class UnknownActionError extends CoreError {
  readonly action: string;
  constructor(action: string) {
    super(`Unbekannte Aktion ${action}`);
    this.action = action;
  }
}

/** A plan step refused the change (for example a subtask of a subtask). */
export class PlanError extends CoreError {}

/** A sort key is invalid, out of order or cannot be made. */
export class SortKeyError extends CoreError {}

/** A clock was given a node id outside 1 to 16 characters of 0-9 and a-z. */
export class NodeIdError extends CoreError {
  constructor() {
    super('ungültige Geräte-ID');
  }
}

/** The clock has no later valid stamp left (its milliseconds reached the
 *  13-digit limit); the action is refused rather than stamped wrongly. */
export class ClockExhaustedError extends CoreError {
  constructor() {
    super('Uhr erschöpft');
  }
}

/** Dispatch or undo on an engine that has been closed. */
export class SessionEndedError extends CoreError {
  constructor() {
    super('Sitzung beendet');
  }
}

/** An online-only action was dispatched into the outbox. */
export class OnlineOnlyError extends CoreError {
  readonly action: string;
  constructor(action: string) {
    super(`${action} geht nur online (runOnline)`);
    this.action = action;
  }
}

/** A local action was sent through the online path. */
export class NotOnlineActionError extends CoreError {
  readonly action: string;
  constructor(action: string) {
    super(`${action} ist keine Online-Aktion`);
    this.action = action;
  }
}

/** The host's local database answered with an error text or a malformed value. */
export class LocalDbError extends CoreError {}
