/** The one request helper every backend client uses.
 *
 * Each request carries `apikey` (the backend's publishable key, not a user
 * secret) and, for the user's data, `authorization: Bearer <access token>`;
 * bodies are JSON. Failures become errors carrying a numeric status:
 * 0 when no response arrived, the HTTP status of a failed response, and 502
 * when the answer does not have the shape the caller expects. */

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

export interface BackendConfig {
  /** Base URL of the backend, without a trailing "/". */
  readonly baseUrl: string;
  /** The publishable API key sent as `apikey`. */
  readonly apiKey: string;
  /** Injected transport; defaults to the global fetch. */
  readonly fetch?: FetchLike;
}

/** A backend failure with a status (0, HTTP status or 502). The message is
 *  the client's area prefix followed by the status ("sync_0", "read_404"). */
export class BackendError extends Error {
  readonly status: number;
  /** The parsed error answer, when the backend sent one. */
  readonly body: unknown;
  constructor(prefix: string, status: number, body?: unknown) {
    super(`${prefix}${status}`);
    this.name = new.target.name;
    this.status = status;
    this.body = body;
  }
}

/** Push and online actions. */
export class SyncError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('sync_', status, body);
  }
}
/** Pull, visibility, members and history. */
export class ReadError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('read_', status, body);
  }
}
/** The profile request. */
export class ProfileError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('profile_', status, body);
  }
}
/** Time totals. */
export class TimeApiError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('time_', status, body);
  }
}
/** Account data requests (export, deletion). */
export class AccountError extends BackendError {
  constructor(status: number, body?: unknown) {
    super('account_', status, body);
  }
}
/** The assistant's free-text request; `code` is the answer's `error` text. */
export class AiParseError extends BackendError {
  readonly code: string | null;
  constructor(status: number, body?: unknown) {
    super('ai_', status, body);
    const error = isRecord(body) ? body.error : undefined;
    this.code = typeof error === 'string' ? error : null;
  }
}

export type ErrorFactory = (status: number, body?: unknown) => Error;

export interface RequestOptions {
  readonly method?: 'GET' | 'POST' | 'PATCH' | 'DELETE';
  /** Path and query, starting with "/". */
  readonly path: string;
  /** Access token; adds `authorization`. */
  readonly token?: string | null;
  /** JSON body; adds `content-type`. */
  readonly body?: unknown;
  readonly headers?: Readonly<Record<string, string>>;
}

/** The raw outcome of a request that got a response. */
export interface RawAnswer {
  readonly status: number;
  readonly ok: boolean;
  /** Parsed JSON, null for an empty body, undefined for a body that is not JSON. */
  readonly json: unknown;
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export const isText = (v: unknown): v is string => typeof v === 'string';
/** Text, or absent, or null. */
export const optText = (v: unknown): boolean => v === undefined || v === null || typeof v === 'string';

/** A JSON array whose every item `item` accepts, as the items it made;
 *  undefined when `json` is no array or any item is refused (one bad row
 *  rejects the whole list). */
export function arrayOf<T>(json: unknown, item: (v: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(json)) return undefined;
  const out: T[] = [];
  for (const v of json) {
    const t = item(v);
    if (t === undefined) return undefined;
    out.push(t);
  }
  return out;
}

/** Sends one request. Resolves with the status and parsed body whenever a
 *  response arrived; rejects with `fail(0)` when none did. */
export async function send(config: BackendConfig, options: RequestOptions, fail: ErrorFactory): Promise<RawAnswer> {
  const headers: Record<string, string> = { apikey: config.apiKey, accept: 'application/json', ...options.headers };
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if (options.body !== undefined) {
    headers['content-type'] = 'application/json';
    init.body = JSON.stringify(options.body);
  }
  const doFetch: FetchLike = config.fetch ?? ((input, i) => globalThis.fetch(input, i));
  let response: Response;
  let text: string;
  try {
    response = await doFetch(config.baseUrl + options.path, init);
    text = await response.text();
  } catch {
    throw fail(0);
  }
  let json: unknown;
  if (text.trim() === '') json = null;
  else {
    try {
      json = JSON.parse(text);
    } catch {
      json = undefined;
    }
  }
  return { status: response.status, ok: response.ok, json };
}

/** Sends a request and checks the answer: a failed response rejects with its
 *  status, and an answer that `check` refuses (returns undefined) with 502. */
export async function request<T>(
  config: BackendConfig,
  options: RequestOptions,
  fail: ErrorFactory,
  check: (json: unknown) => T | undefined,
): Promise<T> {
  const answer = await send(config, options, fail);
  if (!answer.ok) throw fail(answer.status, answer.json);
  const value = answer.json === undefined ? undefined : check(answer.json);
  if (value === undefined) throw fail(502, answer.json);
  return value;
}

/** Status of an error from these clients, or null for any other error. */
export function statusOf(error: unknown): number | null {
  return error instanceof BackendError ? error.status : null;
}

/** An id placed into a query: 36 characters of hex digits and "-". */
export const QUERY_ID_RE = /^[0-9a-fA-F-]{36}$/;
