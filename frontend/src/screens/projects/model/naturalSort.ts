// File names in the order a person expects: runs of digits compare by value ("clip2" before
// "clip10"), letters without regard to case.
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

export function compareNatural(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

export function sortNatural(names: readonly string[]): string[] {
  return [...names].sort(compareNatural);
}
