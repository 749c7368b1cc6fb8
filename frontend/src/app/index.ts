export { App, preloadWindow } from './App';
export { createQueryClient, watchWindowFocus } from './queryClient';
export { readRoute, type Route } from './route';
export { prepareWindow, showConfigLoadError } from './startup';
