/** What the sharing panels need from their surroundings: the DataController's
 *  sharing operations, the signed-in user, the connection state, the web
 *  site's address and the host's URL opener and clipboard. Without a
 *  provider (no network half) the panels render nothing. */
import { createContext, useContext, type ReactNode } from 'react';
import type { Invitation, Member, ShareLink, Target } from '../../core/sharing/model';
import type { InviteOutcome } from '../../core/sharing/operations';

export type ActionOutcome = { readonly ok: true } | { readonly ok: false; readonly reason: string; readonly code?: string | null };

export interface SharingServices {
  shareMembers(target: Target): Promise<readonly Member[] | null>;
  shareInvites(target: Target): Promise<readonly Invitation[] | null>;
  shareLinks(projectId: string): Promise<readonly ShareLink[] | null>;
  invite(input: Target & { email: string; role: string; locale: string }): Promise<InviteOutcome>;
  runOnline(action: string, input: unknown): Promise<ActionOutcome>;
  /** The web site's base URL (status pages live under it). */
  readonly siteUrl: string;
  openUrl(url: string): void;
  copy(text: string): Promise<void>;
}

const Ctx = createContext<SharingServices | null>(null);

export function SharingProvider({ services, children }: { services: SharingServices | null; children: ReactNode }) {
  return <Ctx.Provider value={services}>{children}</Ctx.Provider>;
}

export function useSharing(): SharingServices | null {
  return useContext(Ctx);
}

/** A timestamp in the medium date style of the language ("13.12.2026", "Dec 13, 2026"). */
export function mediumDate(iso: string, language: string): string {
  const d = new Date(iso);
  if (!Number.isFinite(d.getTime())) return '';
  return new Intl.DateTimeFormat(language === 'en' ? 'en-US' : 'de-AT', { dateStyle: 'medium' }).format(d);
}
