// The window kind, read once from the page's own URL.
export type View =
  | 'projects'
  | 'workspace'
  | 'video-player'
  | 'image-preview'
  | 'customer-service'
  | 'credits-detail'
  | 'recharge';

const views: readonly View[] = [
  'projects',
  'workspace',
  'video-player',
  'image-preview',
  'customer-service',
  'credits-detail',
  'recharge',
];

// An absent or unknown kind is the main window's.
export function readView(search: string): View {
  const view = new URLSearchParams(search).get('view');
  return views.includes(view as View) ? (view as View) : 'projects';
}
