// Whether the page shows its English interface: the page's own language (`<html lang>`), which
// the interface language setting keeps current. For texts made where the text tables are not at
// hand (a service's own failure texts, the workspace's status texts). A module of its own, so that
// code running at start can ask without loading the workspace's status text list.
export function isEnglishInterface(): boolean {
  if (typeof document === 'undefined') return false;
  return document.documentElement.lang.trim().toLowerCase().startsWith('en');
}

// The text of the interface language, from a pair made where it is needed.
export const interfaceText = (zh: string, en: string) => (isEnglishInterface() ? en : zh);
