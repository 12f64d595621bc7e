import { Bot, CalendarDays, FolderKanban, Gamepad2, Home, ListChecks, NotebookPen, type LucideIcon } from 'lucide-react';
import type { View } from './views';

/** The dock icon of each view. */
export const VIEW_ICONS: Record<View, LucideIcon> = {
  home: Home,
  projects: FolderKanban,
  tasks: ListChecks,
  notes: NotebookPen,
  calendar: CalendarDays,
  agent: Bot,
  game: Gamepad2,
};
