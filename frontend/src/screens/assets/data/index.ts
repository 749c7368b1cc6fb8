export * from './artifactEvents';
export * from './loadAssets';
export * from './quietReload';
export * from './storyboardUsage';
