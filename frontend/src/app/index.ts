export { App } from './App';
export { createQueryClient, watchWindowFocus } from './queryClient';
export { readView, type View } from './routes';
export { prepareWindow, showConfigLoadError } from './startup';
