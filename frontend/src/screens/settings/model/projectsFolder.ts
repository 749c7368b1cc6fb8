// Where new projects land for a chosen output directory: its "projects" folder, unless the
// chosen folder already is one (in any letter case), which is then used as it is. Trailing
// separators are dropped; the joining separator is "/" whatever the platform, as the native
// side accepts both.
export function projectsFolderPath(directory: string): string {
  const trimmed = directory.replace(/[\\/]+$/, '');
  const lastComponent = trimmed.split(/[\\/]/).pop() ?? '';
  return lastComponent.toLowerCase() === 'projects' ? trimmed : `${trimmed}/projects`;
}
