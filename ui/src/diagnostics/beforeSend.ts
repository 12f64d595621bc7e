/**
 * The gate every user-interface report passes: dropped without consent;
 * otherwise reduced to what carries no personal data, with every text
 * scrubbed. Reports use the crash-report service's event shape; only the
 * members named here are touched, all others pass unchanged.
 */
import { scrubText } from './scrub';

export type Report = Record<string, unknown>;

const KEPT_CONTEXTS = ['os', 'browser', 'app', 'device', 'runtime', 'culture'];
const TAG_VALUE = /^[A-Za-z0-9_.:@/[\]-]*$/;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function cleanFrames(holder: Record<string, unknown>) {
  const trace = holder.stacktrace;
  if (!isObject(trace) || !Array.isArray(trace.frames)) return;
  trace.frames = trace.frames.map((frame: unknown) => {
    if (!isObject(frame)) return frame;
    const { vars: _v, pre_context: _p, context_line: _c, post_context: _q, ...rest } = frame;
    if (typeof rest.filename === 'string') rest.filename = scrubText(rest.filename);
    if (typeof rest.abs_path === 'string') rest.abs_path = scrubText(rest.abs_path);
    return rest;
  });
}

export function beforeSend(input: Report, consent: boolean): Report | null {
  if (!consent) return null;
  const report: Report = structuredClone(input);
  delete report.user;
  delete report.extra;
  delete report.server_name;
  report.breadcrumbs = [];

  const request = report.request;
  if (isObject(request) && typeof request.url === 'string') {
    report.request = { url: scrubText(request.url.split(/[?#]/)[0] ?? '') };
  } else {
    delete report.request;
  }

  const message = report.message;
  if (typeof message === 'string') {
    report.message = scrubText(message);
  } else if (isObject(message)) {
    const text = typeof message.formatted === 'string' ? message.formatted : typeof message.message === 'string' ? message.message : '';
    report.message = scrubText(text);
  }

  const exception = report.exception;
  if (isObject(exception) && Array.isArray(exception.values)) {
    report.exception = {
      values: exception.values.map((value: unknown) => {
        if (!isObject(value)) return value;
        if (typeof value.value === 'string') value.value = scrubText(value.value);
        cleanFrames(value);
        return value;
      }),
    };
  } else {
    delete report.exception;
  }

  const contexts = report.contexts;
  if (isObject(contexts)) {
    const kept: Record<string, unknown> = {};
    for (const name of KEPT_CONTEXTS) {
      const ctx = contexts[name];
      if (!isObject(ctx)) continue;
      const { device_name: _d, hostname: _h, timezone: _t, locale: _l, ...rest } = ctx;
      if (name === 'device') {
        delete rest.name;
        delete rest.model_id;
      }
      kept[name] = rest;
    }
    report.contexts = kept;
  } else {
    delete report.contexts;
  }

  const tags = report.tags;
  if (isObject(tags)) {
    const kept: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(tags)) {
      if (typeof value === 'number' || typeof value === 'boolean') {
        kept[key] = value;
      } else if (typeof value === 'string') {
        const scrubbed = scrubText(value);
        if (scrubbed.length <= 64 && TAG_VALUE.test(scrubbed)) kept[key] = scrubbed;
      }
    }
    report.tags = kept;
  } else {
    delete report.tags;
  }

  if (typeof report.transaction === 'string' && report.transaction !== '') report.transaction = scrubText(report.transaction);
  return report;
}
