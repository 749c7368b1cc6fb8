export * from './scriptFiles';
export * from './scriptSource';
